// The volume column and the effect column: what a cell does on the first
// tick of its row and on the ticks after it.
#pragma once
#include <cstdint>

#include "replayer/channel.h"

// Effect numbers as the file stores them: 0-9, then A = 10 through Z = 35.
enum EffectType : uint8_t {
    EffectArpeggio = 0,
    EffectPortaUp = 1,
    EffectPortaDown = 2,
    EffectTonePorta = 3,
    EffectVibrato = 4,
    EffectTonePortaVolumeSlide = 5,
    EffectVibratoVolumeSlide = 6,
    EffectTremolo = 7,
    EffectSetPanning = 8,
    EffectSampleOffset = 9,
    EffectVolumeSlide = 10,       // A
    EffectPositionJump = 11,      // B
    EffectSetVolume = 12,         // C
    EffectPatternBreak = 13,      // D
    EffectExtended = 14,          // E
    EffectSpeedTempo = 15,        // F
    EffectGlobalVolume = 16,      // G
    EffectGlobalVolumeSlide = 17, // H
    EffectKeyOff = 20,            // K
    EffectEnvelopePosition = 21,  // L
    EffectPanningSlide = 25,      // P
    EffectMultiRetrig = 27,       // R
    EffectTremor = 29,            // T
    EffectExtraFinePorta = 33,    // X
};

// The sub-effects of E, by the parameter's high nibble.
enum ExtendedEffect : uint8_t {
    ExtendedFinePortaUp = 1,
    ExtendedFinePortaDown = 2,
    ExtendedVibratoWaveform = 4,
    ExtendedSetFinetune = 5,
    ExtendedPatternLoop = 6,
    ExtendedTremoloWaveform = 7,
    ExtendedSetPanning = 8,
    ExtendedRetrigger = 9,
    ExtendedFineVolumeUp = 10,
    ExtendedFineVolumeDown = 11,
    ExtendedNoteCut = 12,
    ExtendedNoteDelay = 13,
    ExtendedPatternDelay = 14,
};

// Period, volume and panning as they stood before the row touched the channel;
// the note delay puts them back so the old note sounds on unchanged.
struct RememberedLevels {
    int32_t period;
    int32_t volume;
    int32_t panning;
};

// What the effects of one row decided about where the song goes next.
struct RowJumps {
    bool positionJumpSeen;   // a B in this row, so a later D keeps its order
    int32_t loopTargetRow;   // row a pattern loop jumps back to, -1 for none
};

struct Replayer;

void applyVolumeColumn(Channel* channel, uint8_t byte);
void applyFirstTickEffect(Replayer* replayer, const Module* module, Channel* channel, const PatternCell& cell,
                          const SampleLookUp& found, const RememberedLevels& remembered, RowJumps* jumps);

void applyLaterVolumeColumn(Channel* channel, uint8_t byte);
void applyLaterTickEffect(Replayer* replayer, const Module* module, Channel* channel, const PatternCell& cell,
                          const SampleLookUp& found);

void applyVolumeSlide(Channel* channel);
int32_t multiRetrigVolume(int32_t volume, uint8_t mode);
