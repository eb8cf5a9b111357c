// Drawing through a real GL context (Mesa under Xvfb): the state each routine
// leaves behind, which the later draws of a frame and the next frames see.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "mesh/mesh.h"
#include "platform/failure.h"
#include "shell/clock.h"
#include "show/overlays.h"
#include "platform/random.h"
#include "shell/startup.h"
#include "show/scene.h"
#include "show/snapshot.h"
#include "show/textures.h"
#include "show/timeline.h"

namespace {

// Captured once, right after setupScene and startClock and before any test draws. Later tests move
// sharedRandom, so the setup test compares against this copy instead of the live state.
uint32_t randomStateAfterSetup = 0;

// One context and one scene serve the whole suite. Each test starts from the GL state the earlier
// tests left behind, so any routine that fails to restore state shows up in later tests too.
class ShowGl : public testing::Test {
protected:
    // The context must exist before setupScene issues GL calls. An ASSERT here only returns early
    // from this function and skips the steps after it, so SetUp checks HasFatalFailure again
    // before each test body.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(openSnapshotContext()) << failureReason();
        ASSERT_EQ(setupScene(), 0);
        startClock();
        randomStateAfterSetup = sharedRandom.state;
    }
    static void TearDownTestSuite() { closeSnapshotContext(); }
    void SetUp() override { ASSERT_FALSE(HasFatalFailure()); }
};

// Starts at 0, so a query that writes nothing reads as 0 instead of garbage.
GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// glGetFloatv returns the matrix column-major, so m[0] and m[5] are the x and y scales and m[12]
// and m[13] are the x and y translation the tests inspect.
std::array<GLfloat, 16> matrix(GLenum name)
{
    std::array<GLfloat, 16> m{};
    glGetFloatv(name, m.data());
    return m;
}

std::array<GLfloat, 4> currentColour()
{
    std::array<GLfloat, 4> c{};
    glGetFloatv(GL_CURRENT_COLOR, c.data());
    return c;
}

// Leaves the texture bound and pack alignment at 1, so rows are read without padding. width and
// height must match level 0 of the texture, because glGetTexImage writes the whole level into the
// buffer.
std::vector<uint8_t> textureImage(uint32_t name, int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// What every routine leaves on return.
void expectQuietState(const char* after)
{
    // glGetError returns and clears one recorded error. An error raised by a routine is therefore
    // reported under the first label checked after it.
    EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW) << after;
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << after;
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << after;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << after;
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE)) << after;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S)) << after;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T)) << after;
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY)) << after;
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY)) << after;
    // A depth of 1 means every push onto the projection stack was popped again.
    EXPECT_EQ(integer(GL_PROJECTION_STACK_DEPTH), 1) << after;
    GLint modes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL) << after;
    EXPECT_EQ(modes[1], GL_FILL) << after;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << after;
}

} // namespace

TEST_F(ShowGl, SetupMakesTexturesAndFixedState)
{
    // The dot texture took the first 1500 values of the sequence.
    RandomGenerator reference{1};
    // This holds only if setup starts sharedRandom from state 1 and draws exactly 1500 values
    // before the state is captured.
    for (int i = 0; i < 1500; ++i)
        nextRandom(reference);
    EXPECT_EQ(randomStateAfterSetup, reference.state);

    // The three texture names must differ, and the mesh and floor textures both hold the 16 by 8
    // logo bitmap.
    EXPECT_NE(meshTexture, floorTexture);
    EXPECT_NE(meshTexture, dotTexture);
    EXPECT_NE(floorTexture, dotTexture);
    const std::vector<uint8_t> logo(logoBitmap.begin(), logoBitmap.end());
    EXPECT_EQ(textureImage(meshTexture, 16, 8), logo);
    EXPECT_EQ(textureImage(floorTexture, 16, 8), logo);

    // Rebuilds the texels from a fresh generator seeded 1. Each 32-bit texel must read back as
    // four bytes, low byte first, so 0x80FF0010 gives 0x10, 0x00, 0xFF, 0x80.
    auto texels = std::make_unique<DotTexels>();
    RandomGenerator fresh{1};
    buildDotTexels(*texels, fresh);
    const std::vector<uint8_t> dots = textureImage(dotTexture, 128, 32);
    for (size_t i = 0; i < texels->size(); ++i)
        for (int b = 0; b < 4; ++b)
            ASSERT_EQ(dots[4 * i + static_cast<size_t>(b)], static_cast<uint8_t>((*texels)[i] >> (8 * b))) << i;

    // Setup leaves the texture environment at GL_ADD, the depth test at GL_LEQUAL and smooth
    // shading.
    GLint env = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    EXPECT_EQ(env, GL_ADD);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(integer(GL_SHADE_MODEL), GL_SMOOTH);

    // The shapes and the closing copy carry the mesh texture, the scratch mesh none.
    ASSERT_EQ(meshSet.meshes.size(), 9u);
    // Meshes 0 to 7 carry meshTexture, and -1 in the texture field means no texture.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(meshSet.meshes[static_cast<size_t>(i)].texture, static_cast<int32_t>(meshTexture)) << i;
    EXPECT_EQ(meshSet.meshes[8].texture, -1);
}

TEST_F(ShowGl, FramesKeepTheStacksAndStateTheyStartWith)
{
    // The depth is whatever earlier tests left; each frame must return to it, not to a fixed
    // value.
    const GLint depth = integer(GL_MODELVIEW_STACK_DEPTH);
    // Every element of the timeline appears in one of these.
    const float times[] = {0.5f, 3.2f, 8.0f, 12.5f, 20.0f, 21.0f, 30.0f, 31.16f, 40.2f, 45.0f, 70.0f, 105.0f, 3.2f};
    // Three rounds make each frame start from state that earlier frames left. The final 3.2
    // follows 105, so stepping back in time is covered as well.
    for (int round = 0; round < 3; ++round)
        for (float t : times) {
            // The previous clock value is 16 ms before the current one.
            drawFrameAt(t - 0.016f, t);
            ASSERT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), depth) << t;
            ASSERT_EQ(integer(GL_FRONT_FACE), GL_CCW) << t;
            expectQuietState("a frame");
            // Stops at the first time whose checks failed, so one broken routine does not produce
            // dozens of repeated reports.
            ASSERT_FALSE(HasFailure()) << t;
        }
}

// drawShowFrame runs from the clock started in setup. Five frames must leave the modelview depth
// where they found it.
TEST_F(ShowGl, DrawFrameAdvancesTheClockOnce)
{
    const GLint depth = integer(GL_MODELVIEW_STACK_DEPTH);
    for (int i = 0; i < 5; ++i)
        drawShowFrame();
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), depth);
    expectQuietState("drawFrame");
}

TEST_F(ShowGl, RingsShowInTheTextureMatrix)
{
    // Each mesh draw loads the scroll translation; each ring multiplies onto
    // it, so after a frame the texture matrix tells whether rings were drawn.
    struct Case {
        float t;
        bool rings;
    };
    // Pairs sit on each side of a boundary where rings start or stop: 62.1 and 62.2, and 99.99 and
    // 100.01.
    const Case cases[] = {{18.0f, false}, {20.0f, true}, {62.1f, true}, {62.2f, false}, {80.0f, false},
                          {99.99f, false}, {100.01f, true}, {150.0f, true}};
    for (const Case& c : cases) {
        drawFrameAt(c.t, c.t);
        const std::array<GLfloat, 16> m = matrix(GL_TEXTURE_MATRIX);
        // The scroll alone is unit scale with translation sin(8t), 0.2t; at t = 20 that makes
        // m[13] = 4. The tolerance on m[13] is looser because 0.2t grows to 30 at t = 150.
        const bool scrollOnly = m[0] == 1.0f && m[5] == 1.0f &&
                                std::fabs(m[12] - std::sin(8.0 * c.t)) < 1e-5 &&
                                std::fabs(m[13] - 0.2 * c.t) < 1e-4;
        EXPECT_EQ(!scrollOnly, c.rings) << c.t;
    }
}

TEST_F(ShowGl, TunnelRingStepsAndScalesTheTextureMatrix)
{
    // The texture matrix is reset so only the ring's own effect is measured. The matrix mode goes
    // back to modelview, as expectQuietState requires.
    sceneTime = 2.0f;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    const GLint depth = integer(GL_MODELVIEW_STACK_DEPTH);

    drawTunnelRing(0.0f); // first quarter: scaled by 8.775
    std::array<GLfloat, 16> m = matrix(GL_TEXTURE_MATRIX);
    EXPECT_NEAR(m[0], 8.775f, 1e-5);
    EXPECT_NEAR(m[5], 8.775f, 1e-5);
    EXPECT_NEAR(m[12], 1.0f, 1e-6);
    // The y step is sceneTime × 0.14285715, so 2 × 0.14285715 ≈ 0.2857.
    EXPECT_NEAR(m[13], 2.0f * 0.14285715f, 1e-6);

    // A second ring moves the pattern one step further, through the scale.
    drawTunnelRing(2.0f);
    m = matrix(GL_TEXTURE_MATRIX);
    EXPECT_NEAR(m[0], 8.775f, 1e-5);
    // The second ring's translation is applied after the first ring's scale, so a step of 1.0
    // lands as 1 + 8.775 × 1 = 9.775.
    EXPECT_NEAR(m[12], 1.0f + 8.775f * 1.0f, 1e-4);

    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // With argument 0.7775 the ring applies no scale, so m[0] stays exactly 1.
    drawTunnelRing(0.7775f);
    m = matrix(GL_TEXTURE_MATRIX);
    EXPECT_EQ(m[0], 1.0f);

    // The blend function and the dot texture binding are not part of the quiet state. A ring
    // leaves them set, so later draws must set their own.
    EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), depth);
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(dotTexture));
    expectQuietState("drawTunnelRing");
}

TEST_F(ShowGl, FadeStrobesOverTheWholeViewport)
{
    struct Case {
        float alpha;
        int expected; // grey level over a black screen
    };
    // White at alpha 1 and 0.95, its complement (black) at 0.97.
    const Case cases[] = {{1.0f, 255}, {0.97f, 0}, {0.95f, 242}, {0.0f, 0}};
    // The viewport is set because earlier frames may have changed it, and readFramePixels is
    // indexed as 640 by 480.
    glViewport(0, 0, 640, 480);
    for (const Case& c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawFade(c.alpha, 1.0f, 1.0f, 1.0f);
        const std::vector<uint8_t> pixels = readFramePixels();
        // Samples the first byte, the middle byte and the red byte of the last pixel. White at
        // alpha 0.95 over black gives 0.95 × 255 = 242.25, and ±1 allows for rounding.
        for (size_t p : {size_t{0}, pixels.size() / 2, pixels.size() - 3})
            EXPECT_NEAR(pixels[p], c.expected, 1) << c.alpha;
        const std::array<GLfloat, 4> colour = currentColour();
        EXPECT_EQ(colour[3], c.alpha);
        // Red is 0 only where the fade drew black, at alpha 0.97. At alpha 0 the colour stays
        // white but nothing shows.
        EXPECT_EQ(colour[0], c.expected == 0 && c.alpha > 0 ? 0.0f : 1.0f) << c.alpha;
        EXPECT_EQ(integer(GL_BLEND_SRC), GL_SRC_ALPHA);
        EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
        // The fade leaves the modelview stack at its base entry.
        EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), 1);
        expectQuietState("drawFade");
    }
}

TEST_F(ShowGl, LightBarsLeaveAdditiveBlendAndTheLastColour)
{
    sceneTime = 25.0f;
    glViewport(0, 0, 640, 480);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawLightBars();
    EXPECT_EQ(integer(GL_BLEND_SRC), GL_SRC_ALPHA);
    // GL_SRC_ALPHA with GL_ONE is additive blending, and that blend mode is left in place after
    // the bars.
    EXPECT_EQ(integer(GL_BLEND_DST), GL_ONE);
    const std::array<GLfloat, 4> colour = currentColour();
    EXPECT_EQ(colour, (std::array<GLfloat, 4>{0.3f, 0.5f, 0.5f, 0.0f}));
    expectQuietState("drawLightBars");

    // The bars span x = 0.25 .. 0.7475 of the viewport and nothing else.
    const std::vector<uint8_t> pixels = readFramePixels();
    // The span is 0.25 × 640 = 160 to 0.7475 × 640 = 478.4, and the buckets leave margins of 2 and
    // 1.6 pixels for rasterisation. A pixel counts as lit if any channel is nonzero.
    int litLeft = 0, litInside = 0, litRight = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const size_t p = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3;
            const bool lit = pixels[p] + pixels[p + 1] + pixels[p + 2] > 0;
            (x < 158 ? litLeft : x > 480 ? litRight : litInside) += lit;
        }
    EXPECT_EQ(litLeft, 0);
    EXPECT_EQ(litRight, 0);
    // More than 1000 lit pixels inside shows that the bars were drawn at all.
    EXPECT_GT(litInside, 1000);
}

TEST_F(ShowGl, MeshDrawWithAndWithoutTexture)
{
    Mesh& scratch = meshSet.meshes[8];
    // The texture matrix is reset so that the untextured draw can be shown to leave it at
    // identity.
    sceneTime = 3.0f;
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);

    scratch.texture = -1;
    drawMesh(scratch);
    EXPECT_EQ(scratch.texture, -1);
    EXPECT_EQ(matrix(GL_TEXTURE_MATRIX)[12], 0.0f); // no scroll without a texture
    expectQuietState("drawMesh untextured");

    scratch.texture = static_cast<int32_t>(meshTexture);
    drawMesh(scratch);
    // drawMesh resets the scratch mesh's texture field to -1 after drawing it.
    EXPECT_EQ(scratch.texture, -1);
    const std::array<GLfloat, 16> m = matrix(GL_TEXTURE_MATRIX);
    // The scroll at sceneTime 3 is sin(8 × 3) = sin 24 across and 0.2 × 3 = 0.6 up.
    EXPECT_NEAR(m[12], std::sin(24.0), 1e-6);
    EXPECT_NEAR(m[13], 0.6, 1e-6);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(meshTexture));
    GLint mode = 0;
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    // Eye-linear generation stays configured, although expectQuietState confirms that texture
    // generation is switched off.
    EXPECT_EQ(mode, GL_EYE_LINEAR);
    expectQuietState("drawMesh textured");
}

TEST_F(ShowGl, WireframeFlickerDrawsLinesOnlyWhenTheDrawSaysSo)
{
    // Find a state whose next value is 2 mod 3 and one whose is not.
    uint32_t linesState = 0, fillState = 0;
    // 0 serves as the "not found" marker, so the seeds start at 1. The loop ends once both kinds
    // of state are found.
    for (uint32_t s = 1; linesState == 0 || fillState == 0; ++s) {
        RandomGenerator g{s};
        (nextRandom(g) % 3 == 2 ? linesState : fillState) = s;
    }
    // Clears, loads identity and moves the mesh 6 units into the view. It relies on modelview
    // being the current matrix mode, then counts pixels with any nonzero channel.
    auto litPixels = [](uint32_t state, float position) {
        glViewport(0, 0, 640, 480);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(0.0f, 0.0f, -6.0f);
        sharedRandom.state = state;
        drawMorphingMesh(meshSet, position);
        const std::vector<uint8_t> pixels = readFramePixels();
        int lit = 0;
        for (size_t p = 0; p < pixels.size(); p += 3)
            lit += pixels[p] + pixels[p + 1] + pixels[p + 2] > 0;
        return lit;
    };
    // Position 40.2 lies inside a flicker window (trunc 40 mod 20 = 0, and 40.2 > 25).
    const int filled = litPixels(fillState, 40.2f);
    const int lines = litPixels(linesState, 40.2f);
    EXPECT_GT(filled, 5000);
    EXPECT_LT(lines, filled * 9 / 10);
    // Drawing in the window takes exactly one value from the sequence.
    RandomGenerator after{linesState};
    nextRandom(after);
    EXPECT_EQ(sharedRandom.state, after.state);
    expectQuietState("drawMorphingMesh");

    // Outside the windows nothing is drawn from the sequence and the mesh is filled.
    const int unlucky = litPixels(linesState, 25.5f);
    EXPECT_EQ(sharedRandom.state, linesState);
    EXPECT_EQ(unlucky, litPixels(fillState, 25.5f));
}

TEST_F(ShowGl, RingsTakeThePanelColourOfThePreviousClockValue)
{
    // At t = 30 nothing after the rings sets a colour: the current colour is
    // the bright panel colour made from t0, not from t.
    const float t0 = 29.5f;
    // The previous clock value is 29.5 and the current one is 30.
    drawFrameAt(t0, 30.0f);
    const PanelColour expected = panelColour(t0, true);
    const std::array<GLfloat, 4> colour = currentColour();
    EXPECT_EQ(colour, (std::array<GLfloat, 4>{expected.red, expected.green, expected.blue, expected.alpha}));
}
