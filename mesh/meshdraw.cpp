#include <algorithm>
#include <cmath>

#include "mesh/mesh.h"
#include "platform/gl.h"
#include "platform/random.h"
#include "platform/showclock.h"

void drawMesh(Mesh& mesh)
{
    if (mesh.texture != -1) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(mesh.texture));
        glEnable(GL_TEXTURE_2D);
        // The eye planes keep their defaults, so s and t follow the eye-space
        // x and y: the logo is projected onto the mesh from the viewer.
        glTexGenf(GL_S, GL_TEXTURE_GEN_MODE, static_cast<GLfloat>(GL_EYE_LINEAR));
        glTexGenf(GL_T, GL_TEXTURE_GEN_MODE, static_cast<GLfloat>(GL_EYE_LINEAR));
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        // The scroll stays in the texture matrix after the draw: the floor,
        // the panels and the rings drawn later in the frame scroll with it.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glTranslatef(static_cast<GLfloat>(std::sin(8.0 * sceneTime)),
                     static_cast<GLfloat>(static_cast<double>(0.2f) * sceneTime), 0.0f);
        glMatrixMode(GL_MODELVIEW);
    }

    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh.vertices.data());
    glColorPointer(3, GL_UNSIGNED_BYTE, 0, mesh.colours.data());
    glEnable(GL_CULL_FACE);

    // Never hand GL more vertices or indices than the arrays hold.
    const size_t vertexCount = std::min({static_cast<size_t>(std::max(mesh.vertexCount, 0)),
                                         mesh.vertices.size() / 3, mesh.colours.size() / 3});
    const size_t indexCount = std::min(3 * static_cast<size_t>(std::max(mesh.triangleCount, 0)),
                                       mesh.indices.size() / 3 * 3);
    if (vertexCount > 0 && indexCount > 0) {
        lockArrays(0, static_cast<GLsizei>(vertexCount));
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), GL_UNSIGNED_INT, mesh.indices.data());
        unlockArrays();
    }

    glDisable(GL_CULL_FACE);
    glDisableClientState(GL_COLOR_ARRAY);
    mesh.texture = -1;
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_2D);
}

void drawMorphingMesh(MeshSet& set, float position)
{
    if (!morphScratchMesh(set, position))
        return;
    if (wireframeFlicker(position, sharedRandom))
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    drawMesh(set.meshes[static_cast<size_t>(set.shapeCount) + 1]);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}
