// The GL calls the page's fixed-function emulation lacks, done by hand for
// the one draw that needs them: the mesh, drawn from client arrays with
// glDrawElements. Everything else passes straight through.
#include "platform/gl_web.h"

// The web build includes the header before this file too: here the names
// are the browser's own functions again.
#undef glTexGenf
#undef glShadeModel
#undef glEnable
#undef glDisable
#undef glPolygonMode
#undef glFrontFace
#undef glCullFace
#undef glVertexPointer
#undef glColorPointer
#undef glDrawElements
#undef glTexImage2D

#include <emscripten.h>

#include <cstdint>
#include <vector>

WebDrawCounts webDrawCounts{};

namespace {
bool generateS = false;
bool generateT = false;
bool cullOn = false;
GLenum polygonMode = GL_FILL;
GLenum frontFace = GL_CCW;
GLenum culledFaces = GL_BACK;

struct ClientArray {
    GLint size;
    GLenum type;
    GLsizei stride;
    const void* pointer;
};
ClientArray vertexArray{4, GL_FLOAT, 0, nullptr};

// Kept between draws so that a frame allocates nothing once warm.
std::vector<GLfloat> texCoords;
std::vector<GLushort> drawIndices;
std::vector<GLfloat> clipPositions;

const GLfloat* vertexAt(GLuint index)
{
    const GLsizei stride = vertexArray.stride ? vertexArray.stride : GLsizei(vertexArray.size * sizeof(GLfloat));
    return reinterpret_cast<const GLfloat*>(static_cast<const uint8_t*>(vertexArray.pointer) + size_t(index) * size_t(stride));
}

GLuint indexAt(GLenum type, const void* indices, GLsizei i)
{
    switch (type) {
    case GL_UNSIGNED_BYTE: return static_cast<const GLubyte*>(indices)[i];
    case GL_UNSIGNED_SHORT: return static_cast<const GLushort*>(indices)[i];
    default: return static_cast<const GLuint*>(indices)[i];
    }
}

// out = m * (x, y, z, 1) for a column-major 4x4 matrix.
void transform(const GLfloat* m, const GLfloat* v, GLfloat* out)
{
    for (int row = 0; row < 4; ++row)
        out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row];
}

// Whether the GL would cull this triangle, from the winding of its projected
// corners. A triangle reaching behind the eye is kept: the clipper decides.
bool culled(const GLfloat* a, const GLfloat* b, const GLfloat* c)
{
    if (!cullOn) return false;
    if (culledFaces == GL_FRONT_AND_BACK) return true;
    if (!(a[3] > 0.0f && b[3] > 0.0f && c[3] > 0.0f)) return false;
    const float ax = a[0] / a[3], ay = a[1] / a[3];
    const float bx = b[0] / b[3], by = b[1] / b[3];
    const float cx = c[0] / c[3], cy = c[1] / c[3];
    const float area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    const bool front = frontFace == GL_CCW ? area > 0.0f : area < 0.0f;
    return culledFaces == GL_BACK ? !front : front;
}
}  // namespace

void webTexGenf(GLenum, GLenum, GLfloat)
{
    // Only eye-linear generation on the default planes is ever asked for.
}

void webShadeModel(GLenum)
{
    // The emulation interpolates colours in any case, which is what the show
    // asks for; flat shading is never asked for.
}

void webEnable(GLenum capability)
{
    if (capability == GL_TEXTURE_GEN_S) generateS = true;
    else if (capability == GL_TEXTURE_GEN_T) generateT = true;
    else {
        if (capability == GL_CULL_FACE) cullOn = true;
        glEnable(capability);
    }
}

void webDisable(GLenum capability)
{
    if (capability == GL_TEXTURE_GEN_S) generateS = false;
    else if (capability == GL_TEXTURE_GEN_T) generateT = false;
    else {
        if (capability == GL_CULL_FACE) cullOn = false;
        glDisable(capability);
    }
}

void webPolygonMode(GLenum, GLenum mode)
{
    polygonMode = mode;
}

void webFrontFace(GLenum mode)
{
    frontFace = mode;
    glFrontFace(mode);
}

void webCullFace(GLenum mode)
{
    culledFaces = mode;
    glCullFace(mode);
}

void webVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    vertexArray = {size, type, stride, pointer};
    glVertexPointer(size, type, stride, pointer);
}

void webColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer)
{
    glColorPointer(size, type, stride, pointer);
}

void webDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    const bool generating = generateS || generateT;
    const bool lines = polygonMode == GL_LINE && mode == GL_TRIANGLES;
    if ((!generating && !lines) || vertexArray.type != GL_FLOAT || vertexArray.size < 3 || count <= 0) {
        if (mode == GL_TRIANGLES) ++webDrawCounts.fillDraws;
        glDrawElements(mode, count, type, indices);
        return;
    }

    GLuint vertexCount = 0;
    for (GLsizei i = 0; i < count; ++i) {
        const GLuint index = indexAt(type, indices, i);
        if (index + 1 > vertexCount) vertexCount = index + 1;
    }
    // The page's GL takes 16-bit indices everywhere; the show's meshes fit.
    if (vertexCount > 65536) return;

    GLfloat modelView[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);

    if (generating) {
        // Eye-linear on the default planes: s is the eye-space x, t the
        // eye-space y. Handed over as coordinates, they go through the
        // texture matrix as generated ones would; r and q stay 0 and 1.
        texCoords.resize(size_t(vertexCount) * 2);
        for (GLuint v = 0; v < vertexCount; ++v) {
            GLfloat eye[4];
            transform(modelView, vertexAt(v), eye);
            texCoords[2 * v] = generateS ? eye[0] : 0.0f;
            texCoords[2 * v + 1] = generateT ? eye[1] : 0.0f;
        }
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
    }

    drawIndices.clear();
    if (lines) {
        // Each triangle the GL would keep, as its three edges.
        GLfloat projection[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        clipPositions.resize(size_t(vertexCount) * 4);
        for (GLuint v = 0; v < vertexCount; ++v) {
            GLfloat eye[4];
            transform(modelView, vertexAt(v), eye);
            for (int row = 0; row < 4; ++row)
                clipPositions[4 * v + row] = projection[row] * eye[0] + projection[4 + row] * eye[1] +
                                             projection[8 + row] * eye[2] + projection[12 + row] * eye[3];
        }
        for (GLsizei i = 0; i + 2 < count; i += 3) {
            const GLuint a = indexAt(type, indices, i), b = indexAt(type, indices, i + 1),
                         c = indexAt(type, indices, i + 2);
            if (culled(&clipPositions[4 * a], &clipPositions[4 * b], &clipPositions[4 * c])) continue;
            const GLushort edges[6] = {GLushort(a), GLushort(b), GLushort(b), GLushort(c), GLushort(c), GLushort(a)};
            drawIndices.insert(drawIndices.end(), edges, edges + 6);
        }
        if (!drawIndices.empty())
            glDrawElements(GL_LINES, GLsizei(drawIndices.size()), GL_UNSIGNED_SHORT, drawIndices.data());
        ++webDrawCounts.lineDraws;
    } else {
        for (GLsizei i = 0; i < count; ++i) drawIndices.push_back(GLushort(indexAt(type, indices, i)));
        glDrawElements(mode, count, GL_UNSIGNED_SHORT, drawIndices.data());
        ++webDrawCounts.fillDraws;
    }

    if (generating) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void webTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                   GLint border, GLenum format, GLenum type, const void* pixels)
{
    // The old way of naming a format by its count of components.
    static const GLint byComponents[] = {GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    if (internalFormat >= 1 && internalFormat <= 4) internalFormat = byComponents[internalFormat - 1];
    glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

// The emulation writes its fragment shaders with mediump floats. Where the
// fragment stage has true half precision (WebKit, and many phones), that is a
// 10-bit mantissa: texture coordinates interpolated across the far tunnel
// then pick visibly wrong texels of the dot texture, and colours lose
// levels. The desktop GL the show was made for computes in full single
// precision, so every shader the context compiles asks for highp, where the
// fragment stage offers it (GL_FRAGMENT_PRECISION_HIGH), and keeps mediump
// where it does not.
namespace {
EM_JS(void, askForHighPrecision, (), {
    const gl = Module.ctx;
    if (!gl || gl.fhHighPrecision) return;
    gl.fhHighPrecision = true;
    const shaderSource = gl.shaderSource;
    const asked = 'precision mediump float;';
    const wanted = '\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n#endif\n';
    gl.shaderSource = function (shader, source) {
        return shaderSource.call(this, shader, source.split(asked).join(wanted));
    };
});
}  // namespace

void webUseHighPrecision()
{
    askForHighPrecision();
}
