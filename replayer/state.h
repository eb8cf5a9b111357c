// Everything that changes while one song plays: the song's place and tempo
// (SongState), the channels, the voices they write, the finetunes E5x set,
// the rows played, the output rate and the ramp settings. The song itself
// (module/song.h) is only read. A copy of this record is a copy of the play
// state: restoring it carries a render on exactly as it went.
#pragma once
#include <cstddef>
#include <cstdint>

#include "module/song.h"
#include "replayer/channel.h"
#include "replayer/effects.h"

// Where the song is and how fast it goes, as a new start and the effects set it.
struct SongState {
    int32_t samplesLeftInTick;
    int32_t samplesPerTick;
    int32_t globalVolume;          // 0..64
    uint8_t globalVolumeSlideMemory;
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    int32_t row;
    int32_t orderPosition;
    int32_t patternDelayTicks;
    int32_t nextRow;               // -1 for none
    int32_t nextOrder;             // -1 for none
};

// One flag for each order position and row: a song has at most 256 of each.
// Bits in the record itself, so that a player allocates nothing for them and
// a copy of the play state copies them.
struct RowsPlayed {
    uint64_t bits[256 * 256 / 64];

    static size_t flag(int32_t order, int32_t row) { return size_t(order) * 256 + size_t(row); }
    static bool inRange(int32_t order, int32_t row) { return order >= 0 && order <= 255 && row >= 0 && row <= 255; }
    bool played(int32_t order, int32_t row) const
    {
        return inRange(order, row) && (bits[flag(order, row) / 64] >> (flag(order, row) % 64) & 1) != 0;
    }
    void mark(int32_t order, int32_t row)
    {
        if (inRange(order, row)) bits[flag(order, row) / 64] |= uint64_t(1) << (flag(order, row) % 64);
    }
    void unmark(int32_t order, int32_t row)
    {
        if (inRange(order, row)) bits[flag(order, row) / 64] &= ~(uint64_t(1) << (flag(order, row) % 64));
    }
};

// One per player: nothing here is shared between two songs playing at once.
struct Replayer {
    SongState songState;
    Channel channels[maxChannels];
    Voice voices[voiceCount];
    // E5x sets a sample's finetune for the rest of the playback: the song's
    // own value stays, and each start takes it afresh.
    int8_t finetunes[instrumentSlots][maxSamplesPerInstrument];
    // The rate every pitch step and tick length is worked out for, and the
    // length of the volume ramps; set when a device opens or a render starts.
    int32_t outputRate = 0;
    int32_t rampLength = 0;
    float rampScale = 0.0f;
    // Decided by the row now playing; read when the row ends.
    RowJumps rowJumps{false, -1};

    // The engine's run of the song (audio/engine.cpp), kept here so that a
    // copy of this record holds it too: every row start played, whether the
    // run began and ended, the frame its next tick falls on, and at another
    // rate than the show's the remainder carried from tick to tick, and how
    // many times the run still plays on through its repeat.
    RowsPlayed rowsPlayed;
    int32_t repeatsLeft = 0;
    bool runStarted = false;
    bool runOver = false;
    int64_t nextTickFrame = 0;
    int64_t tickCarry = 0;
};

// Tempo and the tick length it gives at the replayer's output rate.
void setBpm(Replayer* replayer, int32_t bpm);
// Frames in one tick at that tempo and rate, truncated as the replayer has
// always truncated them.
int32_t tickFrames(int32_t bpm, int32_t rate);
// Play state, tempo, finetunes, and the song's channels with their voices, as
// a fresh start has them; the voices themselves are left as they are.
void resetPlayState(Replayer* replayer, const Module* song);
// Every voice silent and at rest, each knowing its own number: what opening
// a device and every fresh start give.
void resetVoices(Replayer* replayer);
