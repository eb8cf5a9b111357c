// Plays a song through the real replayer and block mixer for a number of
// ticks, as the output stream would, and checks what it produces on the way:
// every float of the mix finite, every PCM value the clamped, rounded float,
// and the song's position inside its order table and pattern after every
// tick. Shared by the play fuzz target, the fuzz regression replay and the
// soak tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/ring.h"
#include "replayer/state.h"
#include "audio/voice.h"
#include "module/memorystream.h"
#include "module/xmloader.h"
#include "replayer/channel.h"
#include "replayer/sequencer.h"

namespace hostile {

struct PlayReport {
    int64_t ticks = 0;
    int64_t frames = 0;
    float peak = 0.0f;        // largest magnitude in the float mix
    int64_t clippedValues = 0;
    std::string problem;      // empty when every check held
};

struct TickWatch {
    Module* song = nullptr;
    int64_t ticks = 0;
    int32_t longestTick = 0;
    std::string problem;
};

inline TickWatch tickWatch;

// Where a tick left the song must be a place the next tick can read.
inline std::string checkPosition(const Module& song)
{
    if (song.songLength > 256) return "song longer than its order table";
    if (song.orderPosition < 0 || song.orderPosition >= song.songLength) return "order position outside the song";
    int slot = song.orderTable[song.orderPosition];
    if (slot >= song.patternSlotCount) return "order entry names no pattern";
    const Pattern& pattern = song.patterns[slot];
    if (song.row < 0 || song.row >= pattern.rowCount) return "row outside its pattern";
    if (song.nextOrder >= song.songLength) return "next order outside the song";
    if (song.samplesPerTick < 1) return "tick without samples";
    int count = song.channelCount < maxChannels ? song.channelCount : maxChannels;
    for (int c = 0; c < count; ++c) {
        const Voice* voice = channels[c].voice;
        if (voice != &voices[c] && voice != &voices[c + 32]) return "channel left its voice pair";
    }
    return {};
}

inline void watchedTick(Module* song)
{
    playerTick(song);
    ++tickWatch.ticks;
    if (tickWatch.longestTick > 0 && song->samplesPerTick > tickWatch.longestTick)
        song->samplesPerTick = tickWatch.longestTick;
    if (tickWatch.problem.empty()) {
        std::string problem = checkPosition(*song);
        if (!problem.empty())
            tickWatch.problem = problem + " after tick " + std::to_string(tickWatch.ticks);
    }
}

// Checks one mixed block: the floats before conversion and the PCM after.
inline void checkBlock(int32_t block, PlayReport& report)
{
    const float* mix = mixRing + 2 * size_t(block) * size_t(blockFrames);
    const int16_t* pcm = pcmRing + 2 * size_t(block) * size_t(blockFrames);
    for (int32_t i = 0; i < 2 * blockFrames; ++i) {
        float value = mix[i];
        if (!std::isfinite(value)) {
            if (report.problem.empty())
                report.problem = "non-finite mix value in block " + std::to_string(report.frames / blockFrames);
            return;
        }
        float magnitude = std::fabs(value);
        if (magnitude > report.peak) report.peak = magnitude;
        long expected = std::lrint(value);
        if (expected > 32767 || expected < -32768) ++report.clippedValues;
        expected = expected > 32767 ? 32767 : expected < -32768 ? -32768 : expected;
        if (pcm[i] != expected) {
            if (report.problem.empty()) report.problem = "PCM value is not the clamped mix value";
            return;
        }
    }
}

// How long to play: at least `ticks` ticks and `frames` frames. `afterBlock`,
// when set, looks at the voices after every block.
struct PlayLength {
    int64_t ticks = 0;
    int64_t frames = 0;
    // Frames a tick may last at most, 0 for the song's own tempo: the fuzz
    // target shortens ticks to try many more inputs a second, while every
    // row, effect and tick boundary still goes through the same code.
    int32_t longestTick = 0;
    void (*afterBlock)(void* context) = nullptr;
    void* context = nullptr;
};

// The longest tick a song can ask for (a header tempo of 1) spans 125 blocks;
// far more blocks than that without a tick means the ticks stopped coming.
constexpr int64_t tickGapLimit = 200;

// Plays a loaded song from its start, whole blocks at a time, at 44100 Hz.
// The song is left stopped but not freed.
inline PlayReport playSong(Module* song, const PlayLength& length)
{
    PlayReport report;
    configureOutput(44100);
    resetPlayState(song);
    if (!allocateRings()) {
        report.problem = "no rings";
        return report;
    }
    song->tickHandler = watchedTick;
    tickWatch = TickWatch{song, 0, length.longestTick, {}};
    playingSong = song;
    nextBlock = 0;
    int64_t blocksSinceTick = 0;
    while (tickWatch.ticks < length.ticks || report.frames < length.frames) {
        int64_t ticksBefore = tickWatch.ticks;
        int32_t block = nextBlock;
        mixBlock();
        report.frames += blockFrames;
        checkBlock(block, report);
        if (length.afterBlock) length.afterBlock(length.context);
        blocksSinceTick = tickWatch.ticks == ticksBefore ? blocksSinceTick + 1 : 0;
        if (blocksSinceTick > tickGapLimit && report.problem.empty()) report.problem = "ticks stopped coming";
        if (!tickWatch.problem.empty() && report.problem.empty()) report.problem = tickWatch.problem;
        if (!report.problem.empty()) break;
    }
    report.ticks = tickWatch.ticks;
    playingSong = nullptr;
    song->tickHandler = playerTick;
    releaseMixRing();
    return report;
}

// Loads bytes and, when they load, plays them. `loaded` tells which.
inline PlayReport loadAndPlay(const uint8_t* data, size_t size, const PlayLength& length, bool* loaded = nullptr)
{
    Module* song = loadModuleFromMemory(data, size);
    if (loaded) *loaded = song != nullptr;
    if (!song) return {};
    PlayReport report = playSong(song, length);
    freeModule(song);
    return report;
}

}  // namespace hostile
