// The engine every program but the show plays songs through: open a song,
// scan it once, render it offline or play it on the sound device, from any
// order position, with a look at every tick on the way. Renders and playback
// hand out the same PCM the show's output stream makes, block by block.
//
// Where a song ends: at the first row start that comes back to an order
// position and row already played (other than by a pattern loop), or at the
// frame limit the caller gives. The replayer itself never stops (after its
// last order it goes on at the restart position), so the end is decided here
// once, and the scan, the render and the playback agree on it to the frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/output.h"
#include "module/song.h"

// The show's rate: every playback runs at it, and so does a render unless
// its plan names another. At another rate a tick lasts its length at this
// one, scaled (see scaledTickFrames), so a song lasts as long at every rate.
constexpr int32_t engineRate = 44100;
constexpr int32_t lowestRenderRate = 8000;
constexpr int32_t highestRenderRate = 192000;

// Loads an XM song from bytes in memory (read during the call only); null
// when it is refused, with the reason in failureReason().
Module* openSong(const uint8_t* bytes, size_t size);
// The show's own song, through the resource stream, as the show loads it.
Module* openShowSong();
// Stops whatever plays the song and releases it; null is ignored.
void closeSong(Module* song);

struct RowStart {
    int64_t frame;
    int32_t order;
    int32_t row;
};

// The song as it plays from one order position, found by running its ticks
// without mixing.
struct SongScan {
    int32_t startOrder = 0;
    int64_t frames = 0;                // to the end: the repeat, or the limit
    bool repeats = false;              // ended by a repeat, not by the limit
    int32_t repeatOrder = -1;          // the row start that came back
    int32_t repeatRow = -1;
    std::vector<int64_t> orderStarts;  // per order position: first frame, -1 when never reached
    std::vector<RowStart> rows;        // every row start before the end, in play order
};

// Runs the song's ticks from `startOrder` until it ends, at most `limitFrames`
// frames. Not while the song plays: it runs the replayer's own state. An
// order outside the song gives an empty scan (no frames, no order starts).
SongScan scanSong(Module* song, int32_t startOrder, int64_t limitFrames, int32_t rate = engineRate);

// What a tick observer is told, right after the tick ran.
struct TickInfo {
    const Module* song;
    int64_t frame;     // the tick's first frame, from the start of the render
    int32_t tick;      // within its row, 0 for the row's first
    int32_t order;
    int32_t pattern;
    int32_t row;
};
// Called for every tick before the end: offline on the rendering thread,
// live on the streaming thread (and on the caller's during the pre-mix).
using TickObserver = void (*)(const TickInfo& tick, void* context);

struct RenderPlan {
    int32_t startOrder = 0;            // row 0 of this order position
    int64_t limitFrames = 0;           // at most this many frames
    bool endAtRepeat = true;           // false: play to the limit
    // A jump inside a song that was scanned: the rows the scan played before
    // it first reached startOrder count as played, so the song ends where it
    // would have ended had it played through. Null: a start of its own.
    const SongScan* playedBefore = nullptr;
    TickObserver observer = nullptr;
    void* context = nullptr;
    int32_t rate = engineRate;         // offline only: frames per second
};

// What a channel shows at the last tick: for tracing and meters.
struct ChannelView {
    int32_t note;          // 0-based
    int32_t instrument;    // 1-based, as the pattern names it
    int32_t volume;
    int32_t period;
    int32_t panning;
};
ChannelView channelView(int32_t channel);
// A rough level of what a channel sends out, 0..255: the loudest sample just
// ahead of each of its voices times the voice's gain.
uint8_t channelLevel(int32_t channel);

// --- offline --------------------------------------------------------------
// One render at a time. startRender resets everything that plays (the play
// state, the channels, the voices) and the song starts at the plan's order.
bool startRender(Module* song, const RenderPlan& plan);
// Frames in every block a render hands out.
int32_t renderBlockFrames();
// Adds the next block's mix into `floats` (renderBlockFrames() stereo frames,
// cleared by the caller) and returns how many of its frames belong to the
// song: renderBlockFrames() until the last block, 0 once it has ended.
int32_t renderBlockFloats(float* floats);
// The same as 16-bit PCM, as the output stream converts it.
int32_t renderBlock(int16_t* pcm);
void endRender();

// --- live, through the output stream ---------------------------------------
// Opens the sound device at the engine's rate for playSong; false with the
// reason in failureReason().
bool openPlaybackDevice();
void closePlaybackDevice();
// Stops what played, resets everything as startRender does and starts the
// output stream with the song; from the end on the device gets silence.
bool playSong(Module* song, const RenderPlan& plan);
// The frame of the playback at which the song ended, -1 while it plays on.
int64_t playbackEndFrame();
// Stops the output stream (the device keeps looping the last ring: hold it
// with pauseAudio first where that must not be heard).
void stopSong(Module* song);
