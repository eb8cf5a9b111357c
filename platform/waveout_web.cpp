// The wave output on Web Audio. The looping ring in the program's memory is
// read as a sound card's DMA would read it, and the count of bytes taken from
// it is the device's play position; after each take the installed
// audioPulledHandler refills what was taken (the page has no streaming
// thread).
//
// The sound reaches the device through an AudioWorklet, which plays on the
// browser's audio thread from a queue of chunks. The page's thread keeps that
// queue about a second ahead, taking from the ring each time the worklet says
// how much it has played. So a frame that holds the page's thread for a while
// is covered by what is already queued: the worklet never waits for the page.
// The worklet's code comes from a Blob URL, so the page works as one file
// opened from the disk and needs no cross-origin isolation. Where there is
// no AudioWorklet (an old browser, or a page served over plain http from
// another machine, which is no secure context), a ScriptProcessor node takes
// from the ring on the page's thread instead, 2048 frames a pull.
// Module.fhOnAudio, where something outside the program sets it, is handed
// the sound the page hands the device, block by block as the device plays
// it (through the worklet without the silence it plays while it waits for
// sound: that is counted as starved); the page leaves it unset, and the
// worklet then sends back only its counts.
#include "platform/waveout.h"

#include <emscripten.h>

#include "platform/web.h"

namespace {

EM_JS(int, webAudioOpen, (int rate), {
    try {
        // The page may already hold a context made (and allowed to sound) in
        // the click that started the show.
        let context = Module.fhAudioContext;
        if (!context || context.sampleRate != rate || context.state == 'closed') {
            context = new (window.AudioContext || window.webkitAudioContext)({sampleRate: rate, latencyHint: 'playback'});
        }
        if (context.sampleRate != rate) { context.close(); return 0; }
        Module.fhAudioContext = context;
        Module.fhAudio = {
            context: context, node: null, kind: "", ring: 0, frames: 0, position: 0, played: 0, paused: false,
            // Frames handed to the worklet and not yet played, and how many to keep there.
            queued: 0, ahead: rate, starved: 0,
        };
        Module.fhAudio.worklet = Module.fhLoadWorklet(context);
        return 1;
    } catch (error) {
        console.warn('no Web Audio: ' + error);
        return 0;
    }
});

// Resolves to whether the worklet's processor can be made on this context.
EM_JS(void, webAudioDefineLoader, (), {
    if (Module.fhLoadWorklet) return;
    // Runs in the worklet's own scope, which sees nothing of the page: only
    // its source travels, through the Blob.
    const processorScope = () => {
        class Output extends AudioWorkletProcessor {
            constructor(options) {
                super();
                this.chunks = [];
                this.offset = 0;
                this.played = 0;
                this.starved = 0;
                this.begun = false;
                this.sinceReport = 0;
                this.reportFrames = options.processorOptions.reportFrames;
                this.echo = options.processorOptions.echo;
                this.echoLeft = [];
                this.echoRight = [];
                this.paused = false;
                this.stopped = false;
                this.port.onmessage = (event) => {
                    const message = event.data;
                    if (message == 'stop') this.stopped = true;
                    else if (message == 'pause') this.paused = true;
                    else if (message == 'go') this.paused = false;
                    else this.chunks.push(message);
                };
            }
            process(inputs, outputs) {
                if (this.stopped) return false;
                const left = outputs[0][0];
                const right = outputs[0][1] || left;
                const count = left.length;
                let i = 0;
                while (!this.paused && i < count && this.chunks.length > 0) {
                    const chunk = this.chunks[0];
                    const frames = chunk.length >> 1;
                    let at = this.offset;
                    const n = Math.min(count - i, frames - at);
                    for (const end = i + n; i < end; ++i, ++at) {
                        left[i] = chunk[2 * at] / 32768;
                        right[i] = chunk[2 * at + 1] / 32768;
                    }
                    this.played += n;
                    this.begun = true;
                    if (at == frames) {
                        this.chunks.shift();
                        this.offset = 0;
                    } else {
                        this.offset = at;
                    }
                }
                // Nothing queued in time: silence, counted once sound has begun.
                if (i < count && !this.paused && this.begun) this.starved += count - i;
                left.fill(0, i);
                right.fill(0, i);
                // What the page handed over, without the silence of a wait.
                if (this.echo && i > 0) {
                    this.echoLeft.push(left.slice(0, i));
                    this.echoRight.push(right.slice(0, i));
                }
                this.sinceReport += count;
                if (this.sinceReport >= this.reportFrames) {
                    const report = {played: this.played, starved: this.starved};
                    if (this.echo) {
                        report.left = this.echoLeft;
                        report.right = this.echoRight;
                        this.echoLeft = [];
                        this.echoRight = [];
                    }
                    this.port.postMessage(report);
                    this.played = 0;
                    this.starved = 0;
                    this.sinceReport = 0;
                }
                return true;
            }
        }
        registerProcessor('fernhollow-output', Output);
    };
    Module.fhLoadWorklet = (context) => {
        if (!context.audioWorklet || typeof AudioWorkletNode == 'undefined')
            return Promise.resolve(false);
        const url = URL.createObjectURL(new Blob(['(' + processorScope.toString() + ')();'],
                                                 {type: 'application/javascript'}));
        return context.audioWorklet.addModule(url).then(() => true, (error) => {
            console.warn('no AudioWorklet: ' + error);
            return false;
        }).finally(() => URL.revokeObjectURL(url));
    };
});

// Takes `count` frames from the ring at the play position as one chunk for
// the worklet, and moves the position and the byte count on.
EM_JS(void, webAudioDefineQueue, (), {
    if (Module.fhTopUp) return;
    Module.fhTopUp = (audio) => {
        if (audio.paused || !audio.ring || audio.frames == 0 || !audio.node) return;
        // A top-up smaller than a block would only post more messages.
        const count = Math.min(audio.ahead - audio.queued, audio.frames);
        if (count < 1024) return;
        const chunk = new Int16Array(2 * count);
        // HEAP16 is looked up on every take: it is replaced when memory grows.
        const heap = HEAP16;
        const base = audio.ring >> 1;
        let position = audio.position;
        for (let done = 0; done < count;) {
            const n = Math.min(count - done, audio.frames - position);
            chunk.set(heap.subarray(base + 2 * position, base + 2 * (position + n)), 2 * done);
            done += n;
            position += n;
            if (position == audio.frames) position = 0;
        }
        audio.position = position;
        audio.queued += count;
        audio.played = (audio.played + 4 * count) >>> 0;
        audio.node.port.postMessage(chunk, [chunk.buffer]);
        Module._webAudioPulled();
    };
});

EM_JS(void, webAudioPlay, (const int16_t* frames, int32_t byteCount), {
    const audio = Module.fhAudio;
    if (!audio) return;
    audio.ring = frames;
    audio.frames = byteCount >> 2;
    audio.position = 0;
    if (audio.node || audio.kind) return;
    audio.kind = 'pending';
    audio.worklet.then((ready) => {
        // The show may have ended while the worklet loaded.
        if (Module.fhAudio !== audio) return;
        if (ready) {
            const node = new AudioWorkletNode(audio.context, 'fernhollow-output', {
                numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
                // About 23 ms between reports: the queue is topped up that often.
                processorOptions: {reportFrames: 1024, echo: !!Module.fhOnAudio},
            });
            node.port.onmessage = (event) => {
                const report = event.data;
                audio.queued -= report.played;
                audio.starved += report.starved;
                if (report.left && Module.fhOnAudio) {
                    for (let i = 0; i < report.left.length; ++i) Module.fhOnAudio(report.left[i], report.right[i]);
                }
                Module.fhTopUp(audio);
            };
            node.connect(audio.context.destination);
            audio.node = node;
            audio.kind = 'worklet';
            Module.fhTopUp(audio);
        } else {
            const node = audio.context.createScriptProcessor(2048, 0, 2);
            node.onaudioprocess = (event) => {
                const left = event.outputBuffer.getChannelData(0);
                const right = event.outputBuffer.getChannelData(1);
                const count = left.length;
                if (!audio.ring || audio.paused || audio.frames == 0) {
                    left.fill(0);
                    right.fill(0);
                } else {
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
            audio.kind = 'script';
        }
        audio.context.resume();
    });
});

EM_JS(uint32_t, webAudioBytesPlayed, (), {
    return Module.fhAudio ? Module.fhAudio.played : 0;
});

EM_JS(void, webAudioPause, (int paused), {
    const audio = Module.fhAudio;
    if (!audio) return;
    audio.paused = !!paused;
    if (audio.kind == 'worklet') {
        audio.node.port.postMessage(paused ? 'pause' : 'go');
        if (!paused) Module.fhTopUp(audio);
    }
});

EM_JS(void, webAudioReset, (), {
    const audio = Module.fhAudio;
    if (!audio) return;
    if (audio.node) {
        if (audio.kind == 'worklet') {
            audio.node.port.onmessage = null;
            audio.node.port.postMessage('stop');
        } else {
            audio.node.onaudioprocess = null;
        }
        audio.node.disconnect();
        audio.node = null;
    }
    audio.kind = "";
    audio.ring = 0;
    audio.frames = 0;
    audio.position = 0;
    audio.played = 0;
    audio.queued = 0;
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
    webAudioDefineLoader();
    webAudioDefineQueue();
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

// Called after each take from the ring.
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
    // What is taken from the ring is read from memory at the time of taking.
    device.ringWritten = nullptr;
    device.reset = webAudioReset;
    device.close = webAudioClose;
    device.pause = pauseDevice;
    return device;
}
