// The in-memory form of a loaded XM song. Once loaded it is only read: what
// changes while it plays lives in the replayer of the player that plays it
// (replayer/state.h), so one song can be played, scanned and sought at once.
#pragma once
#include <cstdint>

struct PatternCell {
    uint8_t note;          // 0 none, 1..96 a note, 255 key-off (the file's 97)
    uint8_t instrument;    // 0 none, 1..128
    uint8_t volumeColumn;
    uint8_t effectType;
    uint8_t effectParam;
};

struct Pattern {
    int32_t rowCount;
    PatternCell* cells;    // rowCount * channelCount, row-major
};

struct EnvelopePoint {
    uint16_t tick;
    uint16_t value;        // 0..64 in a well-formed song
};

struct Sample {
    int16_t* data;         // length + 8 frames, or null when length is 0; see allocateSampleFrames
    uint32_t length;       // frames
    uint32_t loopStart;    // frames
    uint32_t loopLength;   // frames; loopStart + loopLength <= length after loading
    uint8_t volume;        // 0..64
    int8_t finetune;
    int32_t panning;       // 0..255, 128 = centre
    uint8_t bits;          // 16 after loading
    uint8_t loopMode;      // 1 none, 2 forward, 4 ping-pong
    int8_t relativeNote;
    char name[22];         // as the file holds it, not cleaned nor ended by a zero
};

constexpr int maxSamplesPerInstrument = 16;
constexpr int instrumentSlots = 128;   // the highest number a cell can name
constexpr int storedEnvelopePoints = 20;

struct Instrument {
    int32_t sampleCount;                        // 0..16
    Sample* samples[maxSamplesPerInstrument];   // never null in a loaded instrument
    uint8_t noteSampleMap[96];
    EnvelopePoint volumeEnvelope[storedEnvelopePoints];
    EnvelopePoint panningEnvelope[storedEnvelopePoints];
    uint8_t volumePointCount, panningPointCount;
    uint8_t volumeSustain, volumeLoopStart, volumeLoopEnd;
    uint8_t panningSustain, panningLoopStart, panningLoopEnd;
    uint8_t volumeEnvelopeFlags, panningEnvelopeFlags;  // bit 0 on, bit 1 sustain, bit 2 loop
    uint8_t vibratoType, vibratoSweep, vibratoDepth, vibratoRate;
    uint16_t fadeout;                           // twice the file's value, 16-bit wrap
    char name[22];                              // as the file holds it, not cleaned nor ended by a zero
};

constexpr uint8_t EnvelopeOn = 1;
constexpr uint8_t EnvelopeSustain = 2;
constexpr uint8_t EnvelopeLoop = 4;

constexpr uint8_t LoopNone = 1;
constexpr uint8_t LoopForward = 2;
constexpr uint8_t LoopPingPong = 4;

constexpr int maxChannels = 32;

struct Module {
    Pattern* patterns;             // patternSlotCount entries
    Instrument* instruments;       // instrumentCount entries, instrument number - 1
    uint16_t songLength;
    uint16_t restartPosition;
    uint16_t channelCount;
    int32_t referencedPatternCount;
    int32_t patternSlotCount;
    uint16_t instrumentCount;
    uint16_t flags;                // bit 0: linear frequency table
    uint16_t defaultSpeed;
    uint16_t defaultBpm;
    uint8_t orderTable[256];
    uint8_t initialGlobalVolume;   // always 64
};

constexpr uint16_t LinearFrequencies = 1;

extern Sample silentSample;
extern Instrument emptyInstrument;

// Sample frames live in one block with a zero frame in front of the first
// frame and eight frames behind the last: the mixer's interpolation may touch
// the frame just before loopStart 0 (with a weight below 2^-24) and the two
// frames at the loop end. `data` points at frame 0 of the block.
int16_t* allocateSampleFrames(uint32_t length);
void releaseSampleFrames(int16_t* data);
