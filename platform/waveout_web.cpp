// The wave output on Web Audio: a script processor node pulls blocks of
// frames from the looping ring in the program's memory, as a sound card's
// DMA would, and counts the bytes it has taken. After each block the
// installed audioPulledHandler refills what was played (the page has no
// streaming thread).
#include "platform/waveout.h"

#include <emscripten.h>

#include "platform/web.h"

namespace {

// Frames per pull: 2048 at 44100 Hz is 46 ms, well inside the ring's second
// and long enough that a busy page does not starve the node.
EM_JS(int, webAudioOpen, (int rate), {
    try {
        // The page may already hold a context made (and allowed to sound) in
        // the click that started the show.
        let context = Module.fhAudioContext;
        if (!context || context.sampleRate != rate || context.state == 'closed') {
            context = new (window.AudioContext || window.webkitAudioContext)({sampleRate: rate});
        }
        if (context.sampleRate != rate) { context.close(); return 0; }
        Module.fhAudioContext = context;
        Module.fhAudio = {context: context, node: null, ring: 0, frames: 0, position: 0, played: 0, paused: false};
        return 1;
    } catch (error) {
        console.warn('no Web Audio: ' + error);
        return 0;
    }
});

EM_JS(void, webAudioPlay, (const int16_t* frames, int32_t byteCount), {
    const audio = Module.fhAudio;
    if (!audio) return;
    audio.ring = frames;
    audio.frames = byteCount >> 2;
    audio.position = 0;
    if (audio.node) return;
    const node = audio.context.createScriptProcessor(2048, 0, 2);
    node.onaudioprocess = (event) => {
        const left = event.outputBuffer.getChannelData(0);
        const right = event.outputBuffer.getChannelData(1);
        const count = left.length;
        if (!audio.ring || audio.paused || audio.frames == 0) {
            left.fill(0);
            right.fill(0);
        } else {
            // HEAP16 is looked up on every pull: it is replaced when memory grows.
            const heap = HEAP16;
            const base = audio.ring >> 1;
            let position = audio.position;
            for (let i = 0; i < count; ++i) {
                left[i] = heap[base + 2 * position] / 32768;
                right[i] = heap[base + 2 * position + 1] / 32768;
                if (++position == audio.frames) position = 0;
            }
            audio.position = position;
            audio.played = (audio.played + 4 * count) >>> 0;
        }
        if (Module.fhOnAudio) Module.fhOnAudio(left, right);
        Module._webAudioPulled();
    };
    node.connect(audio.context.destination);
    audio.node = node;
    audio.context.resume();
});

EM_JS(uint32_t, webAudioBytesPlayed, (), {
    return Module.fhAudio ? Module.fhAudio.played : 0;
});

EM_JS(void, webAudioPause, (int paused), {
    if (Module.fhAudio) Module.fhAudio.paused = !!paused;
});

EM_JS(void, webAudioReset, (), {
    const audio = Module.fhAudio;
    if (!audio) return;
    if (audio.node) {
        audio.node.onaudioprocess = null;
        audio.node.disconnect();
        audio.node = null;
    }
    audio.ring = 0;
    audio.frames = 0;
    audio.position = 0;
    audio.played = 0;
});

EM_JS(void, webAudioClose, (), {
    const audio = Module.fhAudio;
    if (!audio) return;
    audio.context.close();
    Module.fhAudio = null;
    Module.fhAudioContext = null;
});

bool openDevice(int32_t rate)
{
    return webAudioOpen(rate) != 0;
}

void playLooping(const int16_t* frames, int32_t byteCount)
{
    webAudioPlay(frames, byteCount);
}

uint32_t bytesPlayed()
{
    return webAudioBytesPlayed();
}

void pauseDevice(bool paused)
{
    webAudioPause(paused ? 1 : 0);
}

}  // namespace

// Called by the node after each pull.
extern "C" EMSCRIPTEN_KEEPALIVE void webAudioPulled()
{
    if (audioPulledHandler) audioPulledHandler();
}

WaveOutDevice webWaveOut()
{
    WaveOutDevice device{};
    device.open = openDevice;
    device.playLooping = playLooping;
    device.bytesPlayed = bytesPlayed;
    // The node reads the ring straight from memory on every pull.
    device.ringWritten = nullptr;
    device.reset = webAudioReset;
    device.close = webAudioClose;
    device.pause = pauseDevice;
    return device;
}
