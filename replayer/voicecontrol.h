// Envelopes, fadeout, auto-vibrato, the two period scales, and the update
// that turns a channel's state into its voice's parameters.
#pragma once
#include <cstdint>

#include "replayer/channel.h"

// An XM instrument header holds 12 points per envelope; the loader keeps
// the rest of the stored points zero.
constexpr int fileEnvelopePoints = 12;

// One envelope of an instrument, as the envelope step reads it. The point
// count is already limited to the points a file can hold.
struct EnvelopeShape {
    const EnvelopePoint* points;
    int32_t pointCount;
    uint8_t flags;                 // EnvelopeOn, EnvelopeSustain, EnvelopeLoop
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
};

// The channel's six fields of one envelope.
struct EnvelopeState {
    int32_t* tick;
    int32_t* point;                // next point the envelope is heading for
    int32_t* value;                // 16.16
    int32_t* output;
    int32_t* slope;                // 16.16 per tick
    uint8_t* done;
};

EnvelopeShape volumeEnvelopeOf(const Instrument* instrument);
EnvelopeShape panningEnvelopeOf(const Instrument* instrument);
EnvelopeState volumeEnvelopeState(Channel* channel);
EnvelopeState panningEnvelopeState(Channel* channel);

void advanceEnvelopes(Channel* channel, const Instrument* instrument, bool firstTickOfRow);
void stepEnvelope(Channel* channel, const EnvelopeShape& envelope, const EnvelopeState& state,
                  uint8_t updateBit);
void stepAutoVibrato(Channel* channel, const Instrument* instrument);
int32_t linearPeriod(int32_t realNote, int32_t finetune);
int32_t amigaPeriod(int32_t realNote, int32_t finetune);
struct Replayer;
void updateVoice(Replayer* replayer, Channel* channel, const Sample* sample, const Module* module);
