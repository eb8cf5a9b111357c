// The test page's frames, linked into build-web/fernhollow-test.html in place
// of shell/web/frames.cpp (tests/web/stage.sh builds it; the page that ships
// has none of this). With ?freeze=T1,T2,... in its URL each frame draws the
// next of those show times, every one from the random state the set-up left
// (or the one ?random=N gives), and posts its pixels and its line and fill
// draws to the test server (through the tests' script, tests/web/hooks.js,
// which the server adds to a page asked for with ?test); without ?freeze the
// show runs as on the page that ships.
#include <GL/gl.h>
#include <emscripten.h>

#include <cstdint>
#include <vector>

#include "platform/gl_web.h"
#include "platform/random.h"
#include "shell/startup.h"
#include "shell/web/frames.h"

namespace {

std::vector<float> frozenTimes;
size_t nextFrozen = 0;
uint32_t frozenRandom = 0;
std::vector<uint8_t> pixels;

// Reads ?freeze and sets the page up to post each time's frame once, named by
// the time as the URL gave it (the program has it in single precision), and
// "frozen-done", with the errors seen, once every frame has been taken.
// Returns the count.
EM_JS(int, readFrozenTimes, (), {
    const params = new URLSearchParams(location.search);
    if (!params.has('freeze')) return 0;
    const times = params.get('freeze').split(',').map(Number);
    Module.fhFrozenTimes = times;
    const sent = new Set();
    let taken = 0;
    Module.fhOnFrozenFrame = (time, rgba, lineDraws, fillDraws) => {
        if (sent.has(time) || !Module.fhTestPost) return;
        sent.add(time);
        const given = times.find((t) => Math.fround(t) == time);
        Module.fhTestPost('frame-' + given + '-lines' + lineDraws + '-fills' + fillDraws, rgba).then(() => {
            if (++taken == times.length) Module.fhTestPost('frozen-done', JSON.stringify({errors: Module.fhTestErrors}));
        });
    };
    return times.length;
});
EM_JS(float, frozenTimeAt, (int i), { return Module.fhFrozenTimes[i]; });
EM_JS(double, frozenRandomState, (), {
    const params = new URLSearchParams(location.search);
    return params.has('random') ? Number(params.get('random')) : -1;
});

EM_JS(void, handOverFrame, (float time, const uint8_t* rgba, int width, int height, int lineDraws, int fillDraws), {
    Module.fhOnFrozenFrame(time, HEAPU8.slice(rgba, rgba + width * height * 4), lineDraws, fillDraws);
});

}  // namespace

void startPageFrames()
{
    // The set-up drew the dot texture's values; nothing since has drawn any.
    frozenRandom = sharedRandom.state;
    if (const double state = frozenRandomState(); state >= 0) frozenRandom = uint32_t(state);
    for (int i = 0, n = readFrozenTimes(); i < n; ++i) frozenTimes.push_back(frozenTimeAt(i));
}

void drawPageFrame()
{
    if (frozenTimes.empty()) {
        drawShowFrame();
        return;
    }
    const float time = frozenTimes[nextFrozen];
    sharedRandom.state = frozenRandom;
    const WebDrawCounts before = webDrawCounts;
    drawFrameAt(time, time);
    pixels.resize(640 * 480 * 4);
    glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    handOverFrame(time, pixels.data(), 640, 480, webDrawCounts.lineDraws - before.lineDraws,
                  webDrawCounts.fillDraws - before.fillDraws);
    nextFrozen = (nextFrozen + 1) % frozenTimes.size();
}
