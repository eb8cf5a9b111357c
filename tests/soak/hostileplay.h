// Plays a song through a player (the engine's render: the real replayer,
// block mixer and conversion) for a number of ticks, and checks what it
// produces on the way:
// every float of the mix finite, every PCM value the clamped, rounded float,
// and the song's position inside its order table and pattern after every
// tick. Shared by the play fuzz target, the fuzz regression replay and the
// soak tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <limits>
#include <memory>
#include <vector>

#include "audio/engine.h"
#include "platform/failure.h"
#include "tests/common/playerptr.h"

namespace hostile {

struct PlayReport {
    int64_t ticks = 0;
    int64_t frames = 0;
    float peak = 0.0f;        // largest magnitude in the float mix
    int64_t clippedValues = 0;
    std::string problem;      // empty when every check held
};

struct TickWatch {
    const Player* player = nullptr;
    int64_t ticks = 0;
    int32_t longestTick = 0;
    std::string problem;
};

// Where a tick left the song must be a place the next tick can read.
inline std::string checkPosition(const Player& player, const Module& song)
{
    const SongState& state = player.replayer.songState;
    if (song.songLength > 256) return "song longer than its order table";
    if (state.orderPosition < 0 || state.orderPosition >= song.songLength) return "order position outside the song";
    int slot = song.orderTable[state.orderPosition];
    if (slot >= song.patternSlotCount) return "order entry names no pattern";
    const Pattern& pattern = song.patterns[slot];
    if (state.row < 0 || state.row >= pattern.rowCount) return "row outside its pattern";
    if (state.nextOrder >= song.songLength) return "next order outside the song";
    if (state.samplesPerTick < 1) return "tick without samples";
    int count = song.channelCount < maxChannels ? song.channelCount : maxChannels;
    for (int c = 0; c < count; ++c) {
        const int32_t voice = player.replayer.channels[c].voice;
        if (voice != c && voice != c + 32) return "channel left its voice pair";
    }
    return {};
}

// Told of every tick, right after it ran.
inline void watchTick(const TickInfo& tick, void* context)
{
    auto& watch = *static_cast<TickWatch*>(context);
    ++watch.ticks;
    // The player is the test's own: shortening its tick here is what the
    // render then mixes.
    SongState& state = const_cast<Player*>(watch.player)->replayer.songState;
    if (watch.longestTick > 0 && state.samplesPerTick > watch.longestTick) state.samplesPerTick = watch.longestTick;
    if (watch.problem.empty()) {
        std::string problem = checkPosition(*watch.player, *tick.song);
        if (!problem.empty()) watch.problem = problem + " after tick " + std::to_string(watch.ticks);
    }
}

// Checks one mixed block: the floats before conversion and the PCM after.
inline void checkBlock(const float* mix, const int16_t* pcm, int32_t blockFrames, PlayReport& report)
{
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
    void (*afterBlock)(const Player& player, void* context) = nullptr;
    void* context = nullptr;
};

// The longest tick a song can ask for (a header tempo of 1) spans 125 blocks;
// far more blocks than that without a tick means the ticks stopped coming.
constexpr int64_t tickGapLimit = 200;

// Plays the player's song from its start, whole blocks at a time, at
// 44100 Hz, on and on past its end.
inline PlayReport playSong(Player& player, const PlayLength& length)
{
    PlayReport report;
    TickWatch watch{&player, 0, length.longestTick, {}};
    RenderPlan plan;
    plan.limitFrames = std::numeric_limits<int64_t>::max();
    plan.endAtRepeat = false;
    plan.observer = watchTick;
    plan.context = &watch;
    if (!startRender(&player, plan)) {
        report.problem = std::string("the render did not start: ") + failureReason();
        return report;
    }
    const int32_t blockFrames = renderBlockFrames(&player);
    std::vector<float> floatStore(2 * size_t(blockFrames) + 4);
    float* mix = alignMixBlock(floatStore.data());
    std::vector<int16_t> pcm(2 * size_t(blockFrames));
    int64_t blocksSinceTick = 0;
    while (watch.ticks < length.ticks || report.frames < length.frames) {
        int64_t ticksBefore = watch.ticks;
        std::fill(mix, mix + 2 * size_t(blockFrames), 0.0f);
        if (renderBlockFloats(&player, mix) != blockFrames && report.problem.empty())
            report.problem = "the render ended";
        convertToPcm16(pcm.data(), mix, blockFrames);
        report.frames += blockFrames;
        checkBlock(mix, pcm.data(), blockFrames, report);
        if (length.afterBlock) length.afterBlock(player, length.context);
        blocksSinceTick = watch.ticks == ticksBefore ? blocksSinceTick + 1 : 0;
        if (blocksSinceTick > tickGapLimit && report.problem.empty()) report.problem = "ticks stopped coming";
        if (!watch.problem.empty() && report.problem.empty()) report.problem = watch.problem;
        if (!report.problem.empty()) break;
    }
    report.ticks = watch.ticks;
    endRender(&player);
    return report;
}

// Loads bytes into a player of its own and, when they load, plays them.
// `loaded` tells which.
inline PlayReport loadAndPlay(const uint8_t* data, size_t size, const PlayLength& length, bool* loaded = nullptr)
{
    PlayerPtr player = makePlayer();
    const bool accepted = openSong(player.get(), data, size);
    if (loaded) *loaded = accepted;
    if (!accepted) return {};
    return playSong(*player, length);
}

}  // namespace hostile
