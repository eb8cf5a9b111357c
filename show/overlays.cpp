/*
 * Draws the show's overlays in fixed-function GL: a textured tunnel ring, a fade over the whole
 * viewport and a comb of light bars. The arithmetic behind them sits in small functions that
 * return values without drawing. Each drawing function turns depth testing back on and blending
 * off on its way out, and the fade and the bars draw in a 0..1 orthographic square pushed onto
 * both matrix stacks and popped again.
 */
#include "show/overlays.h"

#include <cmath>

#include "platform/gl.h"
#include "platform/showclock.h"
#include "show/textures.h"

std::optional<float> tunnelRingScale(float phase)
{
    // Written as a negated less-than so that a NaN phase also gets no scale. For example, phase 0
    // gives 8.775 and phase 1.55 gives 8.725.
    if (!(phase < 1.555f))
        return std::nullopt;
    // From 8.775 at the start of the period down to 1 at its eighth and back up.
    return static_cast<float>(std::fabs(static_cast<double>(phase) - 0.7775f) * 10.0 + 1.0);
}

void drawTunnelRing(float phase)
{
    const double t = sceneTime;
    glDisable(GL_DEPTH_TEST);
    // Multiplied onto whatever the texture matrix holds, so each ring of a
    // frame sees the pattern one step further than the ring before.
    glMatrixMode(GL_TEXTURE);
    glTranslatef(static_cast<GLfloat>(t * 0.5), static_cast<GLfloat>(t * static_cast<double>(0.14285715f)), 0.0f);
    if (const auto d = tunnelRingScale(phase))
        glScalef(*d, *d, *d);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, dotTexture);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // 21 quads of 0.3 radians; the last overlaps the first slightly.
    float a = 0.0f;
    // Each quad is a strip of the unit cylinder's wall from z -100 to 100 between angles a and a +
    // 0.3, with texture s running along z and t around the ring.
    do {
        const float a1 = a + 0.3f;
        const GLfloat c0 = static_cast<GLfloat>(std::cos(a)), s0 = static_cast<GLfloat>(std::sin(a));
        const GLfloat c1 = static_cast<GLfloat>(std::cos(a1)), s1 = static_cast<GLfloat>(std::sin(a1));
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(c0, s0, -100.0f);
        glTexCoord2f(0.0f, 1.0f);
        glVertex3f(c0, s0, 100.0f);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(c1, s1, 100.0f);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(c1, s1, -100.0f);
        glEnd();
        a = a1;
    } while (a < 6.283f);

    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

Colour4 fadeColour(float alpha, float red, float green, float blue)
{
    // Kept in floating point so that no alpha, however large, overflows an integer.
    const double steps = std::trunc(static_cast<double>(alpha) * 30.0);
    // Odd step counts invert the colour. Alpha 0.02 gives 0 steps and the colour as given, while
    // alpha 0.05 gives 1 step and its inverse; fabs treats negative alphas alike.
    if (std::fmod(std::fabs(steps), 2.0) == 0.0)
        return {red, green, blue, alpha};
    return {1.0f - red, 1.0f - green, 1.0f - blue, alpha};
}

namespace {

// An orthographic 0..1 square over the viewport, on top of both stacks.
void pushOverlayMatrices()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void popOverlayMatrices()
{
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

void drawFade(float alpha, float red, float green, float blue)
{
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    pushOverlayMatrices();
    const Colour4 c = fadeColour(alpha, red, green, blue);
    glColor4f(c.red, c.green, c.blue, c.alpha);
    glBegin(GL_QUADS);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    popOverlayMatrices();
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

LightBarLevels lightBarLevels(float t)
{
    const double td = t;
    LightBarLevels levels{};
    // The three sines sum to between -4.3 and 4.3, so adding 3 and dividing by 6 keeps a between
    // about -0.22 and 1.22. At t = 0, a is 0.5, h is 1.25 and glow is 0.15.
    levels.a = static_cast<float>((1.3 * std::sin(td * 0.25) + 2.0 * std::sin(td * 0.5) +
                                   std::sin(td * static_cast<double>(0.33333334f)) + 3.0) *
                                  (1.0 / 6.0));
    levels.h = static_cast<float>(levels.a * 0.5 + 1.0);
    levels.glow = static_cast<float>(levels.h * std::sin(2.0 * td) + static_cast<double>(0.15f));
    if (levels.a > 0.7f)
        levels.glow = static_cast<float>(levels.glow + static_cast<double>(0.2f));
    return levels;
}

// The bar offsets are integer divisions and change only in whole steps: bars 0 to 4 share all
// three terms, and bar 5 first differs, by 1 in the third.
LightBarTerms lightBarTerms(float t, int bar)
{
    const double td = t;
    return {std::sin((bar / 20) + 3.0 * td), std::sin(2.0 * td + (bar / 15)), std::sin(td + ((2 * bar) / 10))};
}

// The mean of the three sines, in -1..1, is mapped to 0..1 and taken from 0.9, so the centre lies
// between about -0.1 and 0.9.
float lightBarCentre(const LightBarTerms& terms)
{
    return static_cast<float>(static_cast<double>(0.9f) - ((terms.s1 + terms.s2 + terms.s3) * (1.0 / 3.0) + 1.0) * 0.5);
}

void drawLightBars()
{
    glDisable(GL_DEPTH_TEST);
    pushOverlayMatrices();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);

    const float t = sceneTime;
    const LightBarLevels levels = lightBarLevels(t);
    const double glow = levels.glow;
    for (int j = 0; j < lightBarCount; ++j) {
        const GLfloat x = static_cast<GLfloat>(j * static_cast<double>(0.0025f) + static_cast<double>(0.25f));
        const double y = lightBarCentre(lightBarTerms(t, j));
        // A dim tinted glow fading in towards a white core and out again.
        glBegin(GL_LINE_STRIP);
        glColor4f(0.3f, 0.5f, 0.5f, 0.0f);
        glVertex2f(x, 0.0f);
        glColor4f(0.3f, 0.5f, 0.5f, 0.3f);
        // Each height goes through (v + 0.5) * 0.5. With centre 0.4 and glow 0.15, the core sits
        // at 0.45 and the tinted points at 0.375 and 0.525.
        glVertex2f(x, static_cast<GLfloat>((y - glow - 0.5 + 1.0) * 0.5));
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glVertex2f(x, static_cast<GLfloat>((y - 0.5 + 1.0) * 0.5));
        glColor4f(0.3f, 0.5f, 0.5f, 0.3f);
        glVertex2f(x, static_cast<GLfloat>((y + glow - 0.5 + 1.0) * 0.5));
        glColor4f(0.3f, 0.5f, 0.5f, 0.0f);
        glVertex2f(x, 0.75f);
        glEnd();
    }

    glDisable(GL_BLEND);
    popOverlayMatrices();
    glEnable(GL_DEPTH_TEST);
}
