/*
 * Applies the effect and volume-column commands of a pattern cell to one channel. The first-tick
 * functions store parameters in the channel's memories, and the later-tick functions read those
 * memories back. Song flow goes through SongState and RowJumps: order, row, speed, global volume
 * and loop targets. What the voice must do next goes through bits in updateFlags, which effects
 * both set and clear. One effect can therefore cancel another's request on the same tick.
 */
#include "replayer/effects.h"

#include <algorithm>

#include "replayer/oscillators.h"
#include "replayer/state.h"
#include "replayer/voicecontrol.h"

namespace {

// Ceiling for slides, the volume column's 0x50 and global volume; effect C is not held to it.
constexpr int32_t maxVolume = 64;
// Floor for porta up only; porta down has no ceiling.
constexpr int32_t lowestPortaPeriod = 56;
// Break rows above 63 land on row 0.
constexpr int32_t highestBreakRow = 63;
constexpr int32_t lastSpeedParameter = 31;   // F20 and above set the tempo

// Nibble split, e.g. 0xA3 gives high 10 and low 3.
uint8_t high(uint8_t value) { return uint8_t(value >> 4); }
uint8_t low(uint8_t value) { return uint8_t(value & 0x0F); }

// Clamps at 64, e.g. volume 60 slid up by 8 gives 64.
void slideVolumeUp(Channel* channel, int32_t amount)
{
    channel->volume = std::min(channel->volume + amount, maxVolume);
    channel->updateFlags |= UpdateVolume;
}

// Clamps at 0, e.g. volume 3 slid down by 5 gives 0.
void slideVolumeDown(Channel* channel, int32_t amount)
{
    channel->volume = std::max(channel->volume - amount, 0);
    channel->updateFlags |= UpdateVolume;
}

// The volume column's panning slides are not clamped here; updateVoice clamps
// what it passes on to the voice.
void slidePanning(Channel* channel, int32_t amount)
{
    channel->panning += amount;
    channel->updateFlags |= UpdatePanning;
}

void setSampleOffset(Replayer* replayer, Channel* channel, const Sample* sample, uint8_t param)
{
    // A zero parameter reuses the last offset, so 9xx with 00 repeats it.
    if (param) channel->sampleOffsetMemory = param;
    // Offsets move in steps of 256, e.g. 0x10 gives 4096.
    uint32_t offset = uint32_t(channel->sampleOffsetMemory) * 256u;
    // Unsigned, as the mixer sees it: for a sample without loop this is its length.
    uint32_t end = sample->loopStart + sample->loopLength;
    // With loopStart + loopLength of 3000, an offset of 4096 fails this test and takes the rewind
    // path below.
    if (offset < end) {
        replayer->voices[channel->voice].startOffset = offset;
        return;
    }
    // An offset past the end does not start the note; the sounding voice restarts instead.
    channel->updateFlags &= uint8_t(~TriggerVoice);
    channel->updateFlags |= RewindVoice;
}

void jumpToPosition(SongState* state, const Module* module, uint8_t param, RowJumps* jumps)
{
    // Orders at or past songLength wrap to 0.
    state->nextOrder = param >= module->songLength ? 0 : param;
    state->nextRow = 0;
    // Lets a pattern break on the same row set only the row and keep this order.
    jumps->positionJumpSeen = true;
}

void breakPattern(SongState* state, const Module* module, uint8_t param, const RowJumps* jumps)
{
    // The parameter is read as two decimal digits: 0x25 gives row 25, not 37, and 0x99 gives 99,
    // which becomes row 0.
    int32_t row = 10 * high(param) + low(param);
    state->nextRow = row > highestBreakRow ? 0 : row;
    if (jumps->positionJumpSeen) return;
    int32_t order = state->orderPosition + 1;
    // A break on the last position starts the song over, not at the restart position.
    state->nextOrder = order >= module->songLength ? 0 : order;
}

void patternLoop(const SongState* state, Channel* channel, uint8_t count, RowJumps* jumps)
{
    // Zero marks the loop's start at the current row.
    if (count == 0) {
        channel->loopStartRow = state->row;
        return;
    }
    // E62 traced from loopCount 0: set to 2 and jump, then 1 and jump, then 0 and no jump. The
    // section plays three times, and the count ends at 0 ready for the next loop.
    channel->loopCount = channel->loopCount == 0 ? count : channel->loopCount - 1;
    if (channel->loopCount != 0) jumps->loopTargetRow = channel->loopStartRow;
}

// Lxx: moves the volume envelope to tick p. Point counts come from the file
// unchecked; points beyond the stored ones read as tick 0, like the zero
// padding behind a short envelope.
void setEnvelopePosition(Channel* channel, const Instrument* instrument, uint8_t p)
{
    // Only an enabled volume envelope is moved.
    if (!(instrument->volumeEnvelopeFlags & EnvelopeOn)) return;
    const EnvelopePoint* points = instrument->volumeEnvelope;
    // A file's point count is capped at the stored array, so a count of 0 ends here.
    int32_t count = std::min<int32_t>(instrument->volumePointCount, storedEnvelopePoints);
    if (count == 0) return;
    auto tickAt = [&](int32_t k) -> int32_t { return k < storedEnvelopePoints ? points[k].tick : 0; };

    int32_t j = 0;
    while (j < count && p > tickAt(j + 1)) ++j;
    channel->volumeEnvelopePoint = j;
    // At or past the last point the envelope holds that point's value and is marked done.
    if (j >= count - 1) {
        channel->volumeEnvelopeOutput = points[count - 1].value;
        channel->volumeEnvelopeDone = 1;
        return;
    }
    const EnvelopePoint& from = points[j];
    const EnvelopePoint& to = points[j + 1];
    // 32-bit slope as the envelope step keeps it; the wide arithmetic only
    // keeps out-of-range file values from overflowing.
    int32_t slope = 0;
    // Two points on the same tick give a flat slope instead of a division by zero.
    if (to.tick != from.tick) {
        int32_t rise = int32_t(int64_t(to.value) * 65536 - int64_t(from.value) * 65536);
        // Continuing the example: slope = (value2 − value1) × 65536 / 10.
        slope = int32_t(int64_t(rise) / (int32_t(to.tick) - int32_t(from.tick)));
    }
    channel->volumeEnvelopeDone = 0;
    channel->volumeEnvelopeTick = p;
    channel->volumeEnvelopeSlope = slope;
    // Value at p: value1 × 65536 + 5 × slope, still 16.16.
    channel->volumeEnvelopeValue = int32_t(int64_t(from.value) * 65536 + (int64_t(p) - from.tick) * slope);
    // Records the point being approached, not the one just passed.
    channel->volumeEnvelopePoint = j + 1;
    // Output is the integer part of the 16.16 value.
    channel->volumeEnvelopeOutput = channel->volumeEnvelopeValue >> 16;
}

void applyFirstTickExtended(SongState* state, Channel* channel, const SampleLookUp& found,
                            const RememberedLevels& remembered, uint8_t param, RowJumps* jumps)
{
    uint8_t y = low(param);
    switch (high(param)) {
    case ExtendedFinePortaUp:
        if (y) channel->finePortaUpMemory = y;
        // Fine slides step 4 period units per count, once: E13 lowers the period by 12.
        channel->period -= 4 * channel->finePortaUpMemory;
        break;
    case ExtendedFinePortaDown:
        if (y) channel->finePortaDownMemory = y;
        channel->period += 4 * channel->finePortaDownMemory;
        break;
    case ExtendedVibratoWaveform:
        // Keeps the tremolo nibble and replaces the vibrato waveform.
        channel->waveControl = uint8_t((channel->waveControl & 0xF0) | y);
        break;
    case ExtendedSetFinetune:
        // For all later notes of the sample, in this playback; the song's
        // own value stays for the next start. The silent placeholder has none.
        if (found.finetune) *found.finetune = int8_t(y);
        break;
    case ExtendedPatternLoop:
        patternLoop(state, channel, y, jumps);
        break;
    case ExtendedTremoloWaveform:
        // Keeps the vibrato nibble and puts the tremolo waveform in the high nibble.
        channel->waveControl = uint8_t((channel->waveControl & 0x0F) | (y << 4));
        break;
    case ExtendedSetPanning:
        // 16 × y tops out at 240, so this command never reaches 255.
        channel->panning = 16 * y;
        channel->updateFlags |= UpdatePanning;
        break;
    case ExtendedFineVolumeUp:
        if (y) channel->fineVolumeSlideMemory = y;
        slideVolumeUp(channel, channel->fineVolumeSlideMemory);
        break;
    case ExtendedFineVolumeDown:
        if (y) channel->fineVolumeSlideMemory = y;
        slideVolumeDown(channel, channel->fineVolumeSlideMemory);
        break;
    case ExtendedNoteDelay:
        // The old note sounds on at its old levels until the delay runs out.
        channel->period = remembered.period;
        channel->volume = remembered.volume;
        channel->panning = remembered.panning;
        // The new note's trigger and levels wait for applyLaterExtended to reach tick y.
        channel->updateFlags &= uint8_t(~(UpdateVolume | UpdatePanning | TriggerVoice));
        break;
    case ExtendedPatternDelay:
        // Counted in ticks, e.g. EE2 at speed 6 holds the row for 12 extra ticks.
        state->patternDelayTicks = y * state->speed;
        break;
    default:   // E0y, E3y, E9y, ECy, EFy: nothing on the first tick
        break;
    }
}

void applyLaterExtended(const SongState* state, Channel* channel, const PatternCell& cell, const Sample* sample)
{
    uint8_t y = low(cell.effectParam);
    switch (high(cell.effectParam)) {
    case ExtendedRetrigger:
        // Fires on every tick divisible by y, e.g. ticks 3 and 6 for E93; E90 never fires.
        if (y && state->tick % y == 0) channel->updateFlags |= TriggerVoice | UpdateVolume | UpdateFrequency;
        break;
    case ExtendedNoteCut:
        // The note keeps playing at volume 0 from tick y.
        if (state->tick == y) {
            channel->volume = 0;
            channel->updateFlags |= UpdateVolume;
        }
        break;
    case ExtendedNoteDelay:
        if (state->tick == y) {
            // At tick y the delayed note starts: the instrument resets, the note's period returns,
            // and the cell's volume column applies now instead of on the first tick.
            resetInstrument(channel, sample);
            channel->period = channel->notePeriod;
            channel->updateFlags |= UpdateFrequency;
            if (cell.volumeColumn) applyVolumeColumn(channel, cell.volumeColumn);
            channel->updateFlags |= TriggerVoice;
        } else {
            // Before and after the delayed start the voice keeps its levels.
            channel->updateFlags &= uint8_t(~(UpdateVolume | UpdatePanning | TriggerVoice));
        }
        break;
    default:
        break;
    }
}

void arpeggio(const SongState* state, const Module* module, Channel* channel, uint8_t param, int8_t finetune)
{
    if (param == 0) return;
    // Ticks cycle base note, +x, +y: 037 plays +0, +3, +7 semitones on ticks 0, 1, 2.
    int32_t phase = state->tick % 3;
    int32_t k = phase == 0 ? 0 : phase == 1 ? high(param) : low(param);
    if (module->flags & LinearFrequencies) {
        // Linear frequencies use 64 period units per semitone.
        channel->periodOffset = 64 * k;
    } else {
        // The raised note is not wrapped: realNote + k may pass 255.
        channel->periodOffset = amigaPeriod(channel->realNote + k, finetune) -
                                amigaPeriod(channel->realNote, finetune);
    }
    channel->updateFlags |= UpdateFrequency;
}

void globalVolumeSlide(SongState* state)
{
    uint8_t m = state->globalVolumeSlideMemory;
    // The high nibble wins when both are set; H21 raises global volume by 2 per tick.
    if (high(m))
        state->globalVolume = std::min(state->globalVolume + high(m), maxVolume);
    else if (low(m))
        state->globalVolume = std::max(state->globalVolume - low(m), 0);
}

void panningSlide(Channel* channel)
{
    uint8_t m = channel->panningSlideMemory;
    // Same rule as the global slide, clamped to 0..255 to mend the volume column's unclamped
    // slides.
    if (high(m))
        channel->panning = std::min(channel->panning + high(m), 255);
    else if (low(m))
        channel->panning = std::max(channel->panning - low(m), 0);
    channel->updateFlags |= UpdatePanning;
}

void multiRetrig(const SongState* state, Channel* channel)
{
    // An interval of 0 never retriggers.
    if (channel->retrigInterval == 0 || state->tick % channel->retrigInterval != 0) return;
    if (channel->retrigVolumeMode != 0) {
        // Clamped after the mode's change, e.g. mode 15 on volume 40 gives 80, held to 64.
        channel->volume = std::clamp(multiRetrigVolume(channel->volume, channel->retrigVolumeMode), 0, maxVolume);
        channel->updateFlags |= UpdateVolume;
    }
    channel->updateFlags |= TriggerVoice;
}

}  // namespace

void applyVolumeSlide(Channel* channel)
{
    uint8_t m = channel->volumeSlideMemory;
    // The high nibble wins when both are set: memory 0x44 slides up by 4 per tick.
    if (high(m))
        channel->volume = std::min(channel->volume + high(m), maxVolume);
    else if (low(m))
        channel->volume = std::max(channel->volume - low(m), 0);
    channel->updateFlags |= UpdateVolume;
}

int32_t multiRetrigVolume(int32_t volume, uint8_t mode)
{
    switch (mode) {
    case 1: return volume - 1;
    case 2: return volume - 2;
    case 3: return volume - 4;
    case 4: return volume - 8;
    case 5: return volume - 16;
    // Integer division truncates: volume 10 gives 20 / 3 = 6.
    case 6: return 2 * volume / 3;
    case 7: return volume / 2;
    case 9: return volume + 1;
    case 10: return volume + 2;
    case 11: return volume + 4;
    case 12: return volume + 8;
    case 13: return volume + 16;
    case 14: return 3 * volume / 2;
    case 15: return 2 * volume;
    default: return volume;   // 0 and 8
    }
}

void applyVolumeColumn(Channel* channel, uint8_t byte)
{
    uint8_t y = low(byte);
    switch (high(byte)) {
    case 0x1: case 0x2: case 0x3: case 0x4:
        // 0x10..0x4F set volume 0..63, e.g. 0x40 gives 48; 64 is reached only through 0x50.
        channel->volume = byte - 0x10;
        channel->updateFlags |= UpdateVolume;
        break;
    case 0x5:
        // 0x51..0x5F do nothing.
        if (byte == 0x50) {
            channel->volume = maxVolume;
            channel->updateFlags |= UpdateVolume;
        }
        break;
    // 0x6/0x7 slide here and again on every later tick; 0x8/0x9 act on this tick only, as fine
    // slides.
    case 0x6: case 0x8: slideVolumeDown(channel, y); break;
    case 0x7: case 0x9: slideVolumeUp(channel, y); break;
    case 0xA: channel->vibratoSpeed = y; break;
    case 0xB: channel->vibratoDepth = y; break;
    case 0xC:
        channel->panning = 16 * y;
        channel->updateFlags |= UpdatePanning;
        break;
    case 0xD: slidePanning(channel, -y); break;
    case 0xE: slidePanning(channel, y); break;
    case 0xF:
        // Speed is 16 × y, e.g. F4 gives 64; F0 keeps the last speed.
        if (y) channel->portaSpeed = uint8_t(16 * y);
        channel->portaTarget = channel->notePeriod;
        // The note slides to its new pitch and is not restarted.
        channel->updateFlags &= uint8_t(~TriggerVoice);
        break;
    default:   // 0x01-0x0F
        break;
    }
}

void applyLaterVolumeColumn(Channel* channel, uint8_t byte)
{
    uint8_t y = low(byte);
    switch (high(byte)) {
    case 0x6: slideVolumeDown(channel, y); break;
    case 0x7: slideVolumeUp(channel, y); break;
    case 0xB:
        channel->vibratoDepth = y;
        // On later ticks only the depth changes, and the vibrato runs at the speed already stored.
        applyVibrato(channel);
        moveVibratoPosition(channel);
        break;
    case 0xD: slidePanning(channel, -y); break;
    case 0xE: slidePanning(channel, y); break;
    case 0xF: stepTonePortamento(channel); break;
    default:   // set volume, fine slides, vibrato speed, set panning: first tick only
        break;
    }
}

void applyFirstTickEffect(Replayer* replayer, const Module* module, Channel* channel, const PatternCell& cell,
                          const SampleLookUp& found, const RememberedLevels& remembered, RowJumps* jumps)
{
    SongState* state = &replayer->songState;
    const Instrument* instrument = found.instrument;
    uint8_t p = cell.effectParam;
    uint8_t x = high(p), y = low(p);
    switch (cell.effectType) {
    case EffectPortaUp:
        // Kept for the slides on later ticks; 00 repeats the last value.
        if (p) channel->portaUpMemory = p;
        break;
    case EffectPortaDown:
        if (p) channel->portaDownMemory = p;
        break;
    case EffectTonePorta:
        if (p) channel->portaSpeed = p;
        // Slides toward the row's note period at the stored speed.
        channel->portaTarget = channel->notePeriod;
        channel->updateFlags &= uint8_t(~TriggerVoice);   // the note slides, it does not restart
        break;
    case EffectVibrato:
        if (x) channel->vibratoSpeed = x;
        if (y) channel->vibratoDepth = y;
        applyVibrato(channel);
        break;
    case EffectTonePortaVolumeSlide:
        channel->portaTarget = channel->notePeriod;
        // Shares the volume slide's memory with effect A and effect 6.
        if (p) channel->volumeSlideMemory = p;
        channel->updateFlags &= uint8_t(~TriggerVoice);
        break;
    case EffectVibratoVolumeSlide:
        if (p) channel->volumeSlideMemory = p;
        applyVibrato(channel);
        break;
    case EffectTremolo:
        if (x) channel->tremoloSpeed = x;
        if (y) channel->tremoloDepth = y;
        break;
    case EffectSetPanning:
        // Full 0..255 range, with no scaling.
        channel->panning = p;
        channel->updateFlags |= UpdatePanning;
        break;
    case EffectSampleOffset:
        setSampleOffset(replayer, channel, found.sample, p);
        break;
    case EffectVolumeSlide:
        if (p) channel->volumeSlideMemory = p;
        break;
    case EffectPositionJump:
        jumpToPosition(state, module, p, jumps);
        break;
    case EffectSetVolume:
        channel->volume = p;   // no upper limit: C80 really sets 128
        channel->updateFlags |= UpdateVolume;
        break;
    case EffectPatternBreak:
        breakPattern(state, module, p, jumps);
        break;
    case EffectExtended:
        applyFirstTickExtended(state, channel, found, remembered, p, jumps);
        break;
    case EffectSpeedTempo:
        // F00..F1F set ticks per row; F20 and up go to setBpm as a tempo.
        if (p <= lastSpeedParameter)
            state->speed = p;
        else
            setBpm(replayer, p);
        break;
    case EffectGlobalVolume:
        // Capped at 64; the UpdateVolume flag makes this channel pass the new level on.
        state->globalVolume = std::min<int32_t>(p, maxVolume);
        channel->updateFlags |= UpdateVolume;
        break;
    case EffectGlobalVolumeSlide:
        if (p) state->globalVolumeSlideMemory = p;
        break;
    case EffectEnvelopePosition:
        setEnvelopePosition(channel, instrument, p);
        break;
    case EffectPanningSlide:
        // P00 neither changes the memory nor flags the channel.
        if (p) {
            channel->panningSlideMemory = p;
            channel->updateFlags |= UpdatePanning;
        }
        break;
    case EffectMultiRetrig:
        if (p) {
            // R00 keeps both the old mode and the old interval.
            channel->retrigVolumeMode = x;
            channel->retrigInterval = y;
        }
        break;
    case EffectTremor:
        if (p) {
            // Each nibble counts one tick more than written: T21 plays 3 ticks on and 2 off; T00
            // keeps the last pair.
            channel->tremorOnTicks = uint8_t(x + 1);
            channel->tremorOffTicks = uint8_t(y + 1);
        }
        applyTremor(channel);
        break;
    case EffectExtraFinePorta:
        // X1y/X2y move the period by y unscaled, a quarter of an E1y/E2y step; any other x does
        // nothing.
        if (x == 1) {
            if (y) channel->extraFinePortaUpMemory = y;
            channel->period -= channel->extraFinePortaUpMemory;
        } else if (x == 2) {
            if (y) channel->extraFinePortaDownMemory = y;
            channel->period += channel->extraFinePortaDownMemory;
        }
        break;
    default:   // arpeggio, key off and the unused letters: nothing on the first tick
        break;
    }
}

void applyLaterTickEffect(Replayer* replayer, const Module* module, Channel* channel, const PatternCell& cell,
                          const SampleLookUp& found)
{
    SongState* state = &replayer->songState;
    switch (cell.effectType) {
    case EffectArpeggio:
        arpeggio(state, module, channel, cell.effectParam, finetuneOf(found));
        break;
    case EffectPortaUp:
        // Held at period 56, e.g. period 60 with memory 2 gives max(52, 56) = 56.
        channel->period = std::max(channel->period - 4 * channel->portaUpMemory, lowestPortaPeriod);
        // Drops the offset an arpeggio may have left, so the slide starts from the plain period.
        channel->periodOffset = 0;
        channel->updateFlags |= UpdateFrequency;
        break;
    case EffectPortaDown:
        channel->period += 4 * channel->portaDownMemory;
        channel->periodOffset = 0;
        channel->updateFlags |= UpdateFrequency;
        break;
    case EffectTonePorta:
        channel->periodOffset = 0;
        stepTonePortamento(channel);
        break;
    case EffectVibrato:
        applyVibrato(channel);
        moveVibratoPosition(channel);
        break;
    case EffectTonePortaVolumeSlide:
        channel->periodOffset = 0;
        stepTonePortamento(channel);
        applyVolumeSlide(channel);
        break;
    case EffectVibratoVolumeSlide:
        applyVibrato(channel);
        moveVibratoPosition(channel);
        applyVolumeSlide(channel);
        break;
    case EffectTremolo:
        applyTremolo(channel);
        break;
    case EffectVolumeSlide:
        applyVolumeSlide(channel);
        break;
    case EffectExtended:
        // Only E9y, ECy and EDy act on later ticks.
        applyLaterExtended(state, channel, cell, found.sample);
        break;
    case EffectGlobalVolumeSlide:
        globalVolumeSlide(state);
        break;
    case EffectPanningSlide:
        panningSlide(channel);
        break;
    case EffectMultiRetrig:
        multiRetrig(state, channel);
        break;
    case EffectTremor:
        applyTremor(channel);
        break;
    default:
        break;
    }
}
