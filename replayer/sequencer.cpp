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
const Pattern* currentPattern(const SongState& state, const Module* module)
{
    int32_t length = std::min<int32_t>(module->songLength, 256);
    if (!module->patterns || state.orderPosition < 0 || state.orderPosition >= length) return nullptr;
    int32_t slot = module->orderTable[state.orderPosition];
    return slot < module->patternSlotCount ? &module->patterns[slot] : nullptr;
}

int32_t currentRowCount(const SongState& state, const Module* module)
{
    const Pattern* pattern = currentPattern(state, module);
    return pattern ? std::max(pattern->rowCount, 0) : 0;
}

// The cells of the current row, or null when there is nothing to read.
const PatternCell* currentRowCells(const SongState& state, const Module* module)
{
    const Pattern* pattern = currentPattern(state, module);
    if (!pattern || !pattern->cells || module->channelCount == 0) return nullptr;
    if (state.row < 0 || state.row >= pattern->rowCount) return nullptr;
    return pattern->cells + size_t(state.row) * module->channelCount;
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

void processChannelRow(Replayer* replayer, const Module* module, Channel* channel, const PatternCell& cell)
{
    uint8_t note = cellNote(cell);
    bool porta = cell.effectType == EffectTonePorta || cell.effectType == EffectTonePortaVolumeSlide;
    if (cell.instrument != 0 && !porta) channel->instrument = uint8_t(cell.instrument - 1);
    if (isPlayedNote(note) && !porta) channel->note = uint8_t(note - 1);

    SampleLookUp found = lookUpSample(replayer, module, channel);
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
                                  ? linearPeriod(channel->realNote, finetuneOf(found))
                                  : amigaPeriod(channel->realNote, finetuneOf(found));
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
    applyFirstTickEffect(replayer, module, channel, cell, found, remembered, &replayer->rowJumps);
    stepAutoVibrato(channel, found.instrument);
    updateVoice(replayer, channel, found.sample, module);
}

void processChannelTick(Replayer* replayer, const Module* module, Channel* channel, const PatternCell& cell)
{
    SampleLookUp found = lookUpSample(replayer, module, channel);
    channel->volumeOffset = 0;
    channel->periodOffset = 0;
    channel->updateFlags = 0;
    advanceEnvelopes(channel, found.instrument, false);
    if (cell.volumeColumn >= 0x60) applyLaterVolumeColumn(channel, cell.volumeColumn);
    applyLaterTickEffect(replayer, module, channel, cell, found);
    stepAutoVibrato(channel, found.instrument);
    updateVoice(replayer, channel, found.sample, module);
}

// Where the song goes when the row just played named no jump or break.
void advanceRow(Replayer* replayer, const Module* module)
{
    SongState& state = replayer->songState;
    int32_t candidate = replayer->rowJumps.loopTargetRow >= 0 ? replayer->rowJumps.loopTargetRow : state.row + 1;
    state.nextRow = candidate;
    if (candidate < currentRowCount(state, module)) return;
    int32_t order = state.orderPosition + 1;
    if (order >= module->songLength) {
        // A restart position outside the song starts it over from the top.
        order = module->restartPosition < module->songLength ? module->restartPosition : 0;
    }
    state.nextOrder = order;
    state.nextRow = 0;
}

}  // namespace

void playerTick(Replayer* replayer, const Module* module)
{
    SongState& state = replayer->songState;
    if (state.tick != 0) {
        processTickEffects(replayer, module);
    } else {
        if (state.nextOrder >= 0) state.orderPosition = state.nextOrder;
        if (state.nextRow >= 0) state.row = state.nextRow;
        // A break may name a row the pattern it leads to does not have: its
        // first row plays instead.
        if (state.row >= currentRowCount(state, module)) state.row = 0;
        processRow(replayer, module);
        if (state.nextRow == -1) advanceRow(replayer, module);
    }
    state.tick += 1;
    if (state.tick >= state.speed + state.patternDelayTicks) {
        state.patternDelayTicks = 0;
        state.tick = 0;
    }
}

void processRow(Replayer* replayer, const Module* module)
{
    replayer->songState.nextOrder = -1;
    replayer->songState.nextRow = -1;
    replayer->rowJumps = RowJumps{false, -1};
    const PatternCell* cells = currentRowCells(replayer->songState, module);
    if (!cells) return;
    for (int32_t c = 0; c < playableChannels(module); ++c)
        processChannelRow(replayer, module, &replayer->channels[c], cells[c]);
}

void processTickEffects(Replayer* replayer, const Module* module)
{
    const PatternCell* cells = currentRowCells(replayer->songState, module);
    if (!cells) return;
    for (int32_t c = 0; c < playableChannels(module); ++c)
        processChannelTick(replayer, module, &replayer->channels[c], cells[c]);
}
