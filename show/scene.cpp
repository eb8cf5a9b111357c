#include "show/scene.h"

#include <cmath>

#include "mesh/mesh.h"
#include "platform/gl.h"
#include "platform/showclock.h"
#include "show/overlays.h"
#include "show/textures.h"
#include "show/timeline.h"

MeshSet meshSet;

int setupScene()
{
    glViewport(0, 0, 640, 480);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-2.0, 2.0, -1.5, 1.5, 3.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);

    // The dot texture comes last: it takes the first values of the shared
    // random sequence, before the mesh flicker draws any.
    meshTexture = makeLogoTexture();
    floorTexture = makeLogoTexture();
    dotTexture = makeDotTexture();

    meshSet = createMeshSet(shapeTableSize, shapeTable);
    // Every shape and the closing copy, not the scratch mesh: a morph hands
    // the target's texture on to the scratch mesh.
    for (int32_t i = 0; i <= meshSet.shapeCount && i < static_cast<int32_t>(meshSet.meshes.size()); ++i)
        meshSet.meshes[static_cast<size_t>(i)].texture = static_cast<int32_t>(meshTexture);
    return 0;
}

namespace {

GLfloat f(double value)
{
    return static_cast<GLfloat>(value);
}

// Where the mesh floats: shared by the mesh and its mirror image.
void placeMesh(double t)
{
    glTranslatef(0.0f, 5.0f, -7.0f);
    glRotatef(f(64.0 * t), 0.0f, 1.0f, 0.0f);
}

void wobbleMesh(double t)
{
    glTranslatef(f(std::sin(6.0 * t)), f(std::cos(16.0 * t)), f(2.0 * std::sin(8.0 * t)));
}

void drawFloor(double t)
{
    // Needs GL 1.4: colour factors on both sides.
    glBlendFunc(GL_SRC_COLOR, GL_DST_COLOR);
    const double s = std::sin(4.0 * t);
    glColor4f(f(s), 0.4f, f(std::cos(4.0 * t)), f(s + 0.5));
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(100.0f, 0.0f, 100.0f);
    glTexCoord2f(-100.0f, 0.0f);
    glVertex3f(-100.0f, 0.0f, 100.0f);
    glTexCoord2f(-100.0f, 100.0f);
    glVertex3f(-100.0f, 0.0f, -100.0f);
    glTexCoord2f(0.0f, 100.0f);
    glVertex3f(100.0f, 0.0f, -100.0f);
    glEnd();
}

void drawPanels(double t, const PanelColour& c)
{
    const GLfloat angle = f(std::sin(0.5 * t));
    const GLfloat axisY = f(std::sin(t));
    // Each rotation adds to the ones before: panel n is turned n times. The
    // rings drawn after the panels inherit all 56.
    for (int z = -8; z <= 47; ++z) {
        glRotatef(angle, 1.0f, axisY, 1.0f);
        const GLfloat zf = static_cast<GLfloat>(z);
        glColor4f(c.red, c.green, c.blue, c.alpha);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(0.0f, 0.0f, zf);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(4.0f, 0.0f, zf);
        glTexCoord2f(1.0f, -1.0f);
        glVertex3f(4.0f, 2.0f, zf);
        glTexCoord2f(0.0f, -1.0f);
        glVertex3f(0.0f, 2.0f, zf);
        glEnd();
    }
}

void drawRings(double t, float phase)
{
    for (int k = 0; k < 4; ++k) {
        const double w = 2.0 * std::sin(t + k) + 3.0;
        const double x = 2.0 * std::sin(t / (k + 1));
        const double y = 3.0 * std::sin((k + 1) * t * static_cast<double>(0.1f));
        glPushMatrix();
        glTranslatef(f(x), f(y), 0.0f);
        glScalef(f(w), f(w), f(w));
        drawTunnelRing(phase);
        glPopMatrix();
    }
}

} // namespace

void drawFrame(float previousTime)
{
    const float time = sceneTime;
    const double t = time;
    const FramePlan plan = planFrame(time);
    const PanelColour panel = panelColour(previousTime, plan.brightPanels);

    // The strip the shifted viewport uncovers keeps the clear colour: the
    // clear ignores the viewport. The overlays are drawn in the shifted
    // viewport too.
    glViewport(plan.viewportX, plan.viewportY, 640, 480);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Camera.
    glLoadIdentity();
    glTranslatef(f(std::sin(64.0 * t)), f(std::cos(18.0 * t)), f(2.0 * std::sin(t)));
    glRotatef(f(58.0 - 4.0 * std::sin(t)), 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, -12.0f, 0.0f);
    glRotatef(time, 0.0f, 1.0f, 0.0f);
    // The level below keeps the camera; each part below starts from it with
    // a pop and a push.
    glPushMatrix();

    // The mesh, blended over itself.
    placeMesh(t);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    wobbleMesh(t);
    drawMorphingMesh(meshSet, 4.0f * time);
    glDisable(GL_BLEND);

    // Its mirror image below the floor: mirroring flips the winding, so the
    // front faces turn clockwise until the panels are done.
    glPopMatrix();
    glPushMatrix();
    glScalef(1.0f, -1.0f, 1.0f);
    placeMesh(t);
    wobbleMesh(t);
    glFrontFace(GL_CW);
    drawMorphingMesh(meshSet, 4.0f * time);
    if (plan.thirdMesh) {
        glPushMatrix();
        glTranslatef(0.0f, 5.0f, 0.0f);
        drawMorphingMesh(meshSet, 2.0f * time);
        glPopMatrix();
    }

    // Floor and panels, textured through the scroll the mesh draw left in
    // the texture matrix.
    glBindTexture(GL_TEXTURE_2D, floorTexture);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    glPopMatrix();
    glPushMatrix();
    glRotatef(f(90.0 * t), 0.0f, 1.0f, 0.0f);
    glTranslatef(0.0f, 4.0f, -8.0f);
    // The panels blend with whatever factors are in force: the floor's
    // colour factors in a frame that drew it.
    if (plan.floor)
        drawFloor(t);
    drawPanels(t, panel);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glFrontFace(GL_CCW);

    // The rings sit in the frame the panels left and take the panel colour,
    // the current colour, since they set none.
    if (plan.rings)
        drawRings(t, plan.phase);

    glPopMatrix();

    if (plan.lightBars)
        drawLightBars();
    if (plan.whiteFade)
        drawFade(plan.whiteFadeAlpha, 1.0f, 1.0f, 1.0f);
    if (plan.tintFade)
        drawFade(plan.tintFadeAlpha, 0.2f, 0.3f, 0.4f);
}
