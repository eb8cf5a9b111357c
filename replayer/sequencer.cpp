#include "replayer/sequencer.h"

#include <algorithm>

#include "replayer/effects.h"
#include "replayer/state.h"
#include "replayer/voicecontrol.h"

namespace {

constexpr uint8_t KeyOffNote = 255;
constexpr uint8_t LastNote = 96;

// The pattern at the current order position, or null when the position names
// none: past the song's length (a song of length 0) or past the pattern slots.
const Pattern* currentPattern(const Module* module)
{
    int32_t length = std::min<int32_t>(module->songLength, 256);
    if (!module->patterns || module->orderPosition < 0 || module->orderPosition >= length) return nullptr;
    int32_t slot = module->orderTable[module->orderPosition];
    return slot < module->patternSlotCount ? &module->patterns[slot] : nullptr;
}

int32_t currentRowCount(const Module* module)
{
    const Pattern* pattern = currentPattern(module);
    return pattern ? std::max(pattern->rowCount, 0) : 0;
}

// The cells of the current row, or null when there is nothing to read.
const PatternCell* currentRowCells(const Module* module)
{
    const Pattern* pattern = currentPattern(module);
    if (!pattern || !pattern->cells || module->channelCount == 0) return nullptr;
    if (module->row < 0 || module->row >= pattern->rowCount) return nullptr;
    return pattern->cells + size_t(module->row) * module->channelCount;
}

int32_t playableChannels(const Module* module)
{
    return std::min<int32_t>(module->channelCount, maxChannels);
}

// Note bytes 98..254 never come from a valid song; they are taken as no note,
// so that nothing indexes past the 96 entries of the note-to-sample map.
uint8_t cellNote(const PatternCell& cell)
{
    return cell.note <= LastNote || cell.note == KeyOffNote ? cell.note : 0;
}

bool isPlayedNote(uint8_t note) { return note != 0 && note != KeyOffNote; }

void processChannelRow(Replayer* replayer, Module* module, Channel* channel, const PatternCell& cell)
{
    uint8_t note = cellNote(cell);
    bool porta = cell.effectType == EffectTonePorta || cell.effectType == EffectTonePortaVolumeSlide;
    if (cell.instrument != 0 && !porta) channel->instrument = uint8_t(cell.instrument - 1);
    if (isPlayedNote(note) && !porta) channel->note = uint8_t(note - 1);

    SampleLookUp found = lookUpSample(module, channel);
    RememberedLevels remembered{channel->period, channel->volume, channel->panning};

    // The last tremolo offset stays in the volume when the tremolo ends.
    if (channel->lastEffect == EffectTremolo && cell.effectType != EffectTremolo)
        channel->volume += channel->volumeOffset;
    channel->lastEffect = cell.effectType;
    channel->volumeOffset = 0;
    channel->updateFlags = 0;

    if (isPlayedNote(note)) {
        channel->realNote = uint8_t(note - 1 + found.sample->relativeNote);
        channel->notePeriod = (module->flags & LinearFrequencies)
                                  ? linearPeriod(channel->realNote, found.sample->finetune)
                                  : amigaPeriod(channel->realNote, found.sample->finetune);
        if (!porta) channel->period = channel->notePeriod;
        channel->updateFlags = TriggerVoice;
    }
    channel->updateFlags |= UpdateFrequency | UpdateVolume;
    channel->periodOffset = 0;

    // With a tone portamento this resets to the previous note's sample.
    if (cell.instrument != 0) resetInstrument(channel, found.sample);
    if (cell.volumeColumn != 0) applyVolumeColumn(channel, cell.volumeColumn);
    if (note == KeyOffNote || cell.effectType == EffectKeyOff) channel->keyOff = 1;

    advanceEnvelopes(channel, found.instrument, true);
    applyFirstTickEffect(replayer, module, channel, cell, found.instrument, found.sample, remembered,
                         &replayer->rowJumps);
    stepAutoVibrato(channel, found.instrument);
    updateVoice(replayer, channel, found.sample, module);
}

void processChannelTick(Replayer* replayer, Module* module, Channel* channel, const PatternCell& cell)
{
    SampleLookUp found = lookUpSample(module, channel);
    channel->volumeOffset = 0;
    channel->periodOffset = 0;
    channel->updateFlags = 0;
    advanceEnvelopes(channel, found.instrument, false);
    if (cell.volumeColumn >= 0x60) applyLaterVolumeColumn(channel, cell.volumeColumn);
    applyLaterTickEffect(module, channel, cell, found.sample);
    stepAutoVibrato(channel, found.instrument);
    updateVoice(replayer, channel, found.sample, module);
}

// Where the song goes when the row just played named no jump or break.
void advanceRow(const Replayer* replayer, Module* module)
{
    int32_t candidate = replayer->rowJumps.loopTargetRow >= 0 ? replayer->rowJumps.loopTargetRow : module->row + 1;
    module->nextRow = candidate;
    if (candidate < currentRowCount(module)) return;
    int32_t order = module->orderPosition + 1;
    if (order >= module->songLength) {
        // A restart position outside the song starts it over from the top.
        order = module->restartPosition < module->songLength ? module->restartPosition : 0;
    }
    module->nextOrder = order;
    module->nextRow = 0;
}

}  // namespace

void playerTick(Replayer* replayer, Module* module)
{
    if (module->tick != 0) {
        processTickEffects(replayer, module);
    } else {
        if (module->nextOrder >= 0) module->orderPosition = module->nextOrder;
        if (module->nextRow >= 0) module->row = module->nextRow;
        // A break may name a row the pattern it leads to does not have: its
        // first row plays instead.
        if (module->row >= currentRowCount(module)) module->row = 0;
        processRow(replayer, module);
        if (module->nextRow == -1) advanceRow(replayer, module);
    }
    module->tick += 1;
    if (module->tick >= module->speed + module->patternDelayTicks) {
        module->patternDelayTicks = 0;
        module->tick = 0;
    }
}

void processRow(Replayer* replayer, Module* module)
{
    module->nextOrder = -1;
    module->nextRow = -1;
    replayer->rowJumps = RowJumps{false, -1};
    const PatternCell* cells = currentRowCells(module);
    if (!cells) return;
    for (int32_t c = 0; c < playableChannels(module); ++c)
        processChannelRow(replayer, module, &replayer->channels[c], cells[c]);
}

void processTickEffects(Replayer* replayer, Module* module)
{
    const PatternCell* cells = currentRowCells(module);
    if (!cells) return;
    for (int32_t c = 0; c < playableChannels(module); ++c)
        processChannelTick(replayer, module, &replayer->channels[c], cells[c]);
}
