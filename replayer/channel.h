// Per-channel replayer state, the sample look-up and the instrument reset.
#pragma once
#include <cstdint>

#include "replayer/voice.h"
#include "module/song.h"

// Requests collected in Channel::updateFlags for updateVoice.
constexpr uint8_t UpdateFrequency = 1;
constexpr uint8_t UpdateVolume = 2;
constexpr uint8_t UpdatePanning = 4;
constexpr uint8_t TriggerVoice = 8;
constexpr uint8_t RewindVoice = 32;

struct Channel {
    uint8_t note;              // 0-based, 0..95
    uint8_t updateFlags;
    int32_t voice;             // index of its voice in the replayer's: i or i + 32
    int32_t period;
    int32_t volume;            // 0..64, effect C up to 255
    int32_t panning;           // 0..255, volume-column slides may leave it
    int32_t volumeOffset;
    int32_t periodOffset;
    int32_t volumeEnvelopeTick;
    int32_t volumeEnvelopePoint;
    int32_t volumeEnvelopeValue;   // 16.16
    int32_t volumeEnvelopeOutput;  // 0..64
    int32_t volumeEnvelopeSlope;   // 16.16
    uint8_t volumeEnvelopeDone;
    int32_t panningEnvelopeTick;
    int32_t panningEnvelopePoint;
    int32_t panningEnvelopeValue;
    int32_t panningEnvelopeOutput; // 0..64, 32 = centre
    int32_t panningEnvelopeSlope;
    uint8_t panningEnvelopeDone;
    int32_t fadeoutVolume;         // 65536 down to 0
    int32_t autoVibratoPosition;   // 0..255
    int32_t autoVibratoSweepCounter;
    uint8_t keyOff;
    uint8_t instrument;            // 0-based
    uint8_t realNote;
    int32_t notePeriod;
    uint8_t lastEffect;
    int32_t sampleOffsetMemory;
    uint8_t portaDownMemory, portaUpMemory;
    uint8_t extraFinePortaDownMemory, extraFinePortaUpMemory;
    uint8_t volumeSlideMemory;
    uint8_t panningSlideMemory;
    uint8_t retrigVolumeMode, retrigInterval;
    int32_t portaTarget;
    uint8_t portaSpeed;
    int8_t vibratoPosition;        // -32..31
    uint8_t vibratoSpeed, vibratoDepth;
    int8_t tremoloPosition;        // -32..31
    uint8_t tremoloSpeed, tremoloDepth;
    uint8_t tremorCounter, tremorOnTicks, tremorOffTicks;
    int32_t loopStartRow, loopCount;
    uint8_t waveControl;           // low nibble vibrato, high nibble tremolo waveform
    uint8_t fineVolumeSlideMemory;
    uint8_t finePortaUpMemory, finePortaDownMemory;
};

struct SampleLookUp {
    const Instrument* instrument;
    const Sample* sample;
    int8_t* finetune;    // the sample's in the replayer, which E5x sets; null for the placeholder
};

struct Replayer;
SampleLookUp lookUpSample(Replayer* replayer, const Module* module, const Channel* channel);
inline int8_t finetuneOf(const SampleLookUp& found) { return found.finetune ? *found.finetune : 0; }
void resetInstrument(Channel* channel, const Sample* sample);
