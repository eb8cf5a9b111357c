// The player: one record that owns everything that plays one song. The song
// and the stream table it was read through, the replayer (all of the play
// state: the song's place and tempo, channels, voices, the rows played,
// output rate and ramp settings), the mixer's cache, the
// output stream's rings, cursors, device and thread flags, and the engine's
// render state. Every replayer, mixer and output-stream function takes it, or
// the part of it it needs, first; two players never share anything but the
// read-only tables the README lists, so two songs can play at once, one per
// thread.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/voice.h"
#include "module/song.h"
#include "module/stream.h"
#include "platform/thread.h"
#include "platform/waveout.h"
#include "replayer/state.h"

// Every playback of the engine runs at the show's rate, and every render
// unless its player's rate is another: then a tick lasts its length at the
// show's rate, scaled (scaledTickFrames, audio/engine.cpp), so a song lasts
// as long at every rate.
constexpr int32_t engineRate = 44100;

struct RowStart {
    int64_t frame;
    int32_t order;
    int32_t row;
};

// The play state at a frame of a render from the scan's start, as that
// render holds it there: the frame is the first of one of its blocks, so
// restoring it and rendering on gives the render's very blocks.
struct Checkpoint {
    int64_t frame;
    Replayer replayer;
};

// The song as it plays from one order position, found by running its ticks
// and moving its voices on as the mixer would, without mixing.
struct SongScan {
    int32_t startOrder = 0;
    int64_t frames = 0;                // to the end: the repeat, or the limit
    bool repeats = false;              // ended by a repeat, not by the limit
    int32_t repeatOrder = -1;          // the row start that came back
    int32_t repeatRow = -1;
    std::vector<int64_t> orderStarts;  // per order position: first frame, -1 when never reached
    std::vector<RowStart> rows;        // every row start before the end, in play order
    std::vector<Checkpoint> checkpoints;   // in frame order, the first at frame 0
};

// What a tick observer is told, right after the tick ran.
struct TickInfo {
    const Module* song;
    const SongState* state;   // the replayer's, as the tick left it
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
    int32_t repeatCount = 0;           // with endAtRepeat: times through the repeat before the end
    TickObserver observer = nullptr;
    void* context = nullptr;
};

// The engine's render or playback under way. Its tick writes the replayer
// (where the run's own progress lives too: the rows played, the next tick's
// frame): on the rendering thread offline; live on the main thread during
// the pre-mix and on the streaming thread after it. endFrame is read by the
// main thread while the streaming thread runs; everything else only between
// runs.
struct Run {
    bool active = false;          // the engine decides the ticks, and the end
    // The engine's tick, set with active: through the run, so the output
    // stream links without the engine (the Windows show has no engine).
    void (*tick)(Player* player, const Module* song) = nullptr;
    RenderPlan plan;
    std::atomic<int64_t> endFrame{-1};
    int64_t renderedFrames = 0;   // offline: frames handed out so far
};

// What runs a tick of the song outside the engine's runs: the replayer's.
using TickHandler = void (*)(Replayer* replayer, const Module* song);

// Where the device plays in the ring, carried from one refill pass to the
// next. Everything the pass needs is fixed while playback runs; copying it
// keeps the pass free of locks, allocation and function-local statics.
struct RingFollower {
    WaveOutDevice device;
    int32_t frames;
    uint64_t ringBytes;
    // The device's count is 32 bits and wraps after about 6.8 hours; 2^32 is
    // no multiple of the ring, so the ring position is carried forward by the
    // difference of successive counts rather than taken from the count.
    uint32_t lastBytes;
    uint64_t ringPosition;   // byte offset of the play position in the ring
};

// What the output stream asks of the system, as entry points a test may
// replace to play a refusal: the rings' memory (zeroed, released with
// std::free) and the streaming thread.
void* allocateRingMemory(size_t count, size_t size);
struct OutputSeams {
    void* (*allocate)(size_t count, size_t size) = allocateRingMemory;
    PlatformThread* (*startThread)(int (*entry)(void*), void* argument, ThreadPriority priority) = ::startThread;
};

// What the listener sets over the song (the C library's controls): which
// channels are heard and how loud, and the gain and stereo width of the
// mix. It lives beside the replayer, not in it, so that every start and any
// restore of the play state leave it as set. The defaults change no bit.
constexpr int32_t evenChannelPercent = 100;
constexpr std::array<int32_t, maxChannels> evenChannelPercents()
{
    std::array<int32_t, maxChannels> percents{};
    for (int32_t& percent : percents) percent = evenChannelPercent;
    return percents;
}
struct MixControls {
    bool shaped = false;                          // a channel muted or not at 100 %
    bool muted[maxChannels]{};
    std::array<int32_t, maxChannels> channelPercent = evenChannelPercents();   // 0..200
    int32_t gainMillibel = 0;                     // -10000..1200
    int32_t separationPercent = 100;              // 0 (mono)..200
    // The gain and width the last block ended with: a change glides from
    // them over one ramp, as the voices' gains do.
    float heardGain = 1.0f;
    float heardWidth = 1.0f;
};

struct Player {
    Replayer replayer;
    // The divisor of each voice's last step: a voice keeps its step over
    // many calls, which spares the division in most of them. Only the thread
    // that mixes uses it.
    StepDivisor lastDivisors[voiceCount]{};

    // The song the player owns (openModule, openSong), the table it was read
    // through, and the song the output stream mixes (usually the same).
    StreamCallbacks streams{};
    Module* song = nullptr;
    Module* playingSong = nullptr;

    // The output stream: two rings of blockFrames-frame blocks, the cursor
    // of the next block to mix, and the device and thread it plays through.
    int32_t bufferMilliseconds = 1000;
    int32_t blockFrames = 0;         // 884 at 44100 Hz, 0 until a device opened
    int32_t ringFrames = 0;          // 88400 at 44100 Hz, 0 until a device opened
    int16_t* pcmRing = nullptr;      // ringFrames stereo frames
    int32_t pcmRingCapacity = 0;     // frames pcmRing was made for
    float* mixRing = nullptr;        // ringFrames * 2 floats, 16-byte aligned
    void* mixRingAllocation = nullptr;
    int32_t nextBlock = 0;
    // The three flags the main and the streaming thread share, and no lock.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> mixing{false};
    std::atomic<bool> threadFinished{false};
    bool deviceOpen = false;
    // The device loops pcmRing from the moment it is handed over until a reset.
    bool ringHandedOver = false;
    PlatformThread* streamThreadHandle = nullptr;
    // The device's byte count when it started at the ring's first byte.
    uint32_t bytesAtRingStart = 0;
    // Playback started without a streaming thread: refillOutput does its work.
    bool polledPlayback = false;
    RingFollower polledFollower{};
    OutputSeams seams;

    // The tick the output stream runs when no run of the engine decides it;
    // null for the replayer's own, playerTick.
    TickHandler tickHandler = nullptr;

    // The engine: the rate its renders run at, the run under way, and the
    // float block renderBlock mixes into.
    int32_t rate = engineRate;
    Run run;
    std::vector<float> renderFloats;

    MixControls controls;
};

// A player with nothing loaded and no device; null when out of memory.
Player* createPlayer();
// Stops what plays, closes its device, releases its song and rings and the
// player itself; null is ignored.
void destroyPlayer(Player* player);

// The first 16-byte boundary at or after `start`: the float blocks the mixer
// writes begin there, so that it takes the same paths wherever they live.
float* alignMixBlock(void* start);
