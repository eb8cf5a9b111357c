#include "replayer/channel.h"

#include <algorithm>
#include <iterator>

#include "replayer/state.h"

SampleLookUp lookUpSample(Replayer* replayer, const Module* module, const Channel* channel) {
    if (channel->instrument >= module->instrumentCount || channel->instrument >= instrumentSlots) {
        return {&emptyInstrument, &silentSample, nullptr};
    }
    const Instrument* instrument = &module->instruments[channel->instrument];
    // A valid song never stores a note beyond the 96 the map covers, but a
    // cell's note byte is file data: such a note maps to no sample.
    if (channel->note >= std::size(instrument->noteSampleMap)) {
        return {instrument, &silentSample, nullptr};
    }
    uint8_t slot = instrument->noteSampleMap[channel->note];
    if (slot >= maxSamplesPerInstrument || instrument->samples[slot] == nullptr ||
        instrument->samples[slot] == &silentSample) {
        return {instrument, &silentSample, nullptr};
    }
    return {instrument, instrument->samples[slot], &replayer->finetunes[channel->instrument][slot]};
}

void resetInstrument(Channel* channel, const Sample* sample) {
    channel->volume = sample->volume;
    channel->panning = sample->panning;

    // The envelope values stay: the first envelope step after the reset
    // sets them from the first point.
    channel->volumeEnvelopeOutput = 64;
    channel->volumeEnvelopePoint = 0;
    channel->volumeEnvelopeTick = 0;
    channel->volumeEnvelopeSlope = 0;
    channel->panningEnvelopeOutput = 32;
    channel->panningEnvelopePoint = 0;
    channel->panningEnvelopeTick = 0;
    channel->panningEnvelopeSlope = 0;

    channel->keyOff = 0;
    channel->fadeoutVolume = 65536;
    channel->volumeEnvelopeDone = 0;
    channel->panningEnvelopeDone = 0;

    channel->autoVibratoSweepCounter = 0;
    channel->autoVibratoPosition = 0;

    // A waveform nibble of 4 or more asks to keep the phase across notes.
    if ((channel->waveControl & 0x0F) < 4) {
        channel->vibratoPosition = 0;
    }
    if ((channel->waveControl >> 4) < 4) {
        channel->tremoloPosition = 0;
    }
    channel->tremorCounter = 0;

    channel->updateFlags |= UpdateVolume | UpdatePanning;
}

void setBpm(Replayer* replayer, int32_t bpm)
{
    // Song headers may carry a tempo of 0, which would make ticks endless;
    // the slowest tempo stands in for it.
    bpm = std::max(bpm, 1);
    replayer->songState.bpm = bpm;
    replayer->songState.samplesPerTick = tickFrames(bpm, replayer->outputRate);
}

int32_t tickFrames(int32_t bpm, int32_t rate)
{
    // The single-precision constants are part of the arithmetic: they decide
    // where each tempo's tick length truncates.
    double samples = 1000.0 / (std::max(bpm, 1) * double(0.4f)) * rate * double(0.001f);
    return std::max(int32_t(samples), 1);
}

void resetPlayState(Replayer* replayer, const Module* song)
{
    SongState& state = replayer->songState;
    state = SongState{};
    state.globalVolume = song->initialGlobalVolume;
    state.speed = song->defaultSpeed;
    state.nextOrder = -1;
    state.nextRow = -1;
    setBpm(replayer, song->defaultBpm);
    int32_t count = std::min<int32_t>(song->channelCount, maxChannels);
    for (int32_t i = 0; i < count; ++i) {
        replayer->channels[i] = Channel{};
        replayer->channels[i].voice = i;
    }
    // The finetunes as loaded; E5x changes them from here on.
    for (int32_t i = 0; i < instrumentSlots; ++i) {
        const bool loaded = song->instruments && i < song->instrumentCount;
        for (int32_t s = 0; s < maxSamplesPerInstrument; ++s) {
            const Sample* sample = loaded ? song->instruments[i].samples[s] : nullptr;
            replayer->finetunes[i][s] = sample ? sample->finetune : 0;
        }
    }
}

void resetVoices(Replayer* replayer)
{
    for (int i = 0; i < voiceCount; ++i) {
        replayer->voices[i] = Voice{};
        replayer->voices[i].index = i;
        replayer->voices[i].stepInteger = 1;
    }
}
