// A small song built in code, loaded, and played one tick at a time, with
// helpers to read the per-tick state back as a table.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "replayer/state.h"
#include "audio/voice.h"
#include "module/memorystream.h"
#include "module/xmloader.h"
#include "replayer/channel.h"
#include "replayer/sequencer.h"
#include "tests/common/xmbuilder.h"
#include "tests/common/testplayer.h"

namespace playback {

// Note bytes as the file stores them: C-4 is 49 and plays at period 4608
// in the linear scale (0-based note 48).
constexpr uint8_t C4 = 49;
constexpr uint8_t KeyOff = 97;

inline XmCell cell(uint8_t note, uint8_t instrument = 0, uint8_t volume = 0, uint8_t effect = 0,
                   uint8_t param = 0)
{
    return XmCell{note, instrument, volume, effect, param};
}

inline XmCell fx(uint8_t effect, uint8_t param) { return cell(0, 0, 0, effect, param); }

// A one-sample instrument: a looped wave of 1024 frames at the given volume.
inline XmInstrumentSpec toneInstrument(uint8_t volume = 64, uint8_t panning = 128, uint32_t frames = 1024)
{
    XmSampleSpec sample = loopedSample(frames);
    sample.volume = volume;
    sample.panning = panning;
    return simpleInstrument(sample);
}

// A song of `patterns` patterns of `rows` rows, one per order position, with
// one tone instrument.
inline SongDraft makeSong(int channels = 2, int rows = 16, int patterns = 1, uint16_t speed = 6)
{
    SongDraft song;
    song.channels = uint16_t(channels);
    song.speed = speed;
    song.patterns.clear();
    song.orders.clear();
    for (int p = 0; p < patterns; ++p) {
        XmPatternSpec pattern;
        pattern.rows = rows;
        song.patterns.push_back(pattern);
        song.orders.push_back(uint8_t(p));
    }
    song.instruments.push_back(toneInstrument());
    return song;
}

inline void put(SongDraft& song, int pattern, int row, int channel, XmCell value)
{
    cellAt(song.patterns[size_t(pattern)], row, channel, song.channels) = value;
}

struct SongPlayer {
    std::vector<uint8_t> bytes;
    Module* song = nullptr;
    SongState* state = &testReplayer.songState;

    explicit SongPlayer(const SongDraft& draft) : bytes(buildXm(draft))
    {
        song = loadModuleFromMemory(bytes.data(), bytes.size());
        if (!song) ADD_FAILURE() << "the test song did not load";
        // Tick lengths follow the output rate; the voices start at rest.
        testReplayer.outputRate = 44100;
        resetVoices(&testReplayer);
        if (song) resetPlayState(&testReplayer, song);
    }
    ~SongPlayer() { releaseTestSong(song); }
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    bool loaded() const { return song != nullptr; }
    void tick() { playerTick(&testReplayer, song); }
    void ticks(int n) { for (int i = 0; i < n; ++i) tick(); }
    Channel& channel(int c) { return channels[c]; }

    // Plays n ticks and returns what `read` gives after each of them.
    std::vector<int> observe(int n, const std::function<int()>& read)
    {
        std::vector<int> values;
        for (int i = 0; i < n; ++i) {
            tick();
            values.push_back(read());
        }
        return values;
    }

    // The (order, row) played by each of the next n ticks.
    std::vector<std::pair<int, int>> positions(int n)
    {
        std::vector<std::pair<int, int>> values;
        for (int i = 0; i < n; ++i) {
            tick();
            values.emplace_back(state->orderPosition, state->row);
        }
        return values;
    }

    // The (order, row) of each of the next n row starts.
    std::vector<std::pair<int, int>> rowStarts(int n, int tickLimit = 100000)
    {
        std::vector<std::pair<int, int>> values;
        for (int i = 0; i < tickLimit && int(values.size()) < n; ++i) {
            bool starts = state->tick == 0;
            tick();
            if (starts) values.emplace_back(state->orderPosition, state->row);
        }
        return values;
    }
};

using Positions = std::vector<std::pair<int, int>>;
using Values = std::vector<int>;

}  // namespace playback
