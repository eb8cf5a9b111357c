#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "replayer/voicecontrol.h"

#include "replayer/state.h"

namespace {

// 1/12 and 1/768 rounded to single precision; the pitch tables were built
// with these, so the periods and frequencies keep their rounding.
constexpr float oneTwelfth = 0.0833333358f;
constexpr float oneOver768 = 0.00130208337f;
// 255 / 2^35, exact in single precision: full channel volume, envelope,
// fadeout and global volume give a voice volume of 127.
constexpr float voiceVolumeScale = 7.4214768e-9f;
constexpr int32_t amigaClock = 14317056;
constexpr int32_t lowestFrequency = 100;
constexpr int32_t partnerDistance = 32;

// Float to int as the x87/SSE conversion does it: truncation, and the
// "integer indefinite" value INT_MIN for anything out of range. The
// frequency floor relies on that to catch overflowed pitches.
int32_t truncateToInt(double x) {
    if (!(x > static_cast<double>(INT_MIN) - 1.0 && x < static_cast<double>(INT_MAX) + 1.0)) {
        return INT_MIN;
    }
    return static_cast<int32_t>(x);
}

// Period of note k without finetune in the Amiga scale.
int32_t amigaNotePeriod(int32_t note) {
    return truncateToInt(13.375 * std::pow(2.0, (132 - note) * static_cast<double>(oneTwelfth)));
}

void setGains(Voice* voice, int32_t volume, int32_t panning) {
    voice->volumeA = volume * (255 - panning) / 255;
    voice->volumeB = volume * panning / 255;
}

// A sounding voice keeps playing its note out on the other voice of the
// channel's pair while the new note starts: the mixer ramps the old one to
// silence from the gains it has reached.
Voice* handOverToPartner(Voice* voices, Voice* voice) {
    int32_t partnerIndex =
        voice->index < partnerDistance ? voice->index + partnerDistance : voice->index - partnerDistance;
    Voice* partner = &voices[partnerIndex];
    *partner = *voice;
    partner->index = partnerIndex;
    voice->volume = 0;
    voice->volumeA = 0;
    voice->volumeB = 0;
    return partner;
}

// 8363 Hz times 2 to the power of `notches` / 768, truncated. pow() is slow
// and songs come back to the same pitches all the time, so each value near
// the middle of the scale is kept once worked out, exactly as the formula
// gives it. The table is shared by the threads that run the replayer (one
// at a time, in practice); a value is written whole, and two threads that
// race write the same one.
constexpr int64_t rememberedNotches = 16384;
std::atomic<int32_t> rememberedFrequencies[rememberedNotches];   // 0: not worked out yet

int32_t linearFrequency(int64_t notches) {
    const int64_t slot = notches + rememberedNotches / 2;
    const bool remembered = slot >= 0 && slot < rememberedNotches;
    if (remembered) {
        int32_t known = rememberedFrequencies[slot].load(std::memory_order_relaxed);
        if (known != 0) return known;
    }
    double exponent = static_cast<double>(notches) * static_cast<double>(oneOver768);
    int32_t frequency = truncateToInt(8363.0 * std::pow(2.0, exponent));
    // Within the table's reach the frequency lies between 5 Hz and 14 MHz.
    if (remembered) rememberedFrequencies[slot].store(frequency, std::memory_order_relaxed);
    return frequency;
}

int32_t frequencyOf(const Channel* channel, const Module* module) {
    if (module->flags & LinearFrequencies) {
        // The linear scale adds the offset with the opposite sense: a
        // positive offset raises the pitch. In 64 bits the sum is exact, as
        // it is in double.
        return linearFrequency(int64_t{4608} - channel->period + channel->periodOffset);
    }
    int64_t period = int64_t{channel->period} + channel->periodOffset;
    return static_cast<int32_t>(amigaClock / period);
}

}  // namespace

int32_t linearPeriod(int32_t realNote, int32_t finetune) {
    return 7680 - 64 * realNote - finetune / 2;
}

int32_t amigaPeriod(int32_t realNote, int32_t finetune) {
    int32_t period = amigaNotePeriod(realNote);
    if (finetune < 0 && realNote != 0) {
        int32_t lower = amigaNotePeriod(realNote - 1);
        return period - (-finetune) * (period - lower) / 128;
    }
    // Note 0 has no lower neighbour: a negative finetune extrapolates from
    // the interval above it, moving the period up.
    int32_t higher = amigaNotePeriod(realNote + 1);
    return period - finetune * (period - higher) / 128;
}

void updateVoice(Replayer* replayer, Channel* channel, const Sample* sample, const Module* module) {
    Voice* voice = &replayer->voices[channel->voice];

    if (int64_t{channel->period} + channel->periodOffset == 0) {
        channel->updateFlags &= ~UpdateFrequency;
    }
    const uint8_t flags = channel->updateFlags;

    if (flags & TriggerVoice) {
        if (voice->sample != nullptr) {
            voice = handOverToPartner(replayer->voices, voice);
            channel->voice = voice->index;
        }
        voice->sample = sample;
        // The loop end is the sample's end when it does not loop.
        if (voice->startOffset >= sample->loopStart + sample->loopLength) {
            voice->startOffset = 0;
        }
        voice->position = static_cast<int32_t>(voice->startOffset);
        voice->positionFraction = 0;
        voice->direction = 1;
        voice->startOffset = 0;
        // The new note fades in from silence.
        voice->currentA = 0;
        voice->currentB = 0;
        voice->rampRemaining = 0;
    }

    if (flags & UpdateVolume) {
        double product = static_cast<double>(channel->volume + channel->volumeOffset) *
                         channel->volumeEnvelopeOutput * channel->fadeoutVolume *
                         replayer->songState.globalVolume;
        int32_t volume = truncateToInt(product * static_cast<double>(voiceVolumeScale));
        setGains(voice, volume, voice->panning);
        voice->volume = volume;
    }

    if (flags & UpdatePanning) {
        // The envelope swings the pan less the nearer the channel sits to an
        // edge: by 4 units per envelope unit at the centre, none at 0 or 255.
        int64_t pan = channel->panning;
        int64_t reach = (128 - std::llabs(pan - 128)) / 32;
        pan += reach * (int64_t{channel->panningEnvelopeOutput} - 32);
        int32_t panning = static_cast<int32_t>(std::clamp<int64_t>(pan, 0, 255));
        setGains(voice, voice->volume, panning);
        voice->panning = panning;
    }

    const int32_t outputRate = replayer->outputRate;
    if ((flags & UpdateFrequency) && outputRate > 0) {
        int32_t frequency = std::max(frequencyOf(channel, module), lowestFrequency);
        uint32_t rate = static_cast<uint32_t>(outputRate);
        uint32_t hertz = static_cast<uint32_t>(frequency);
        voice->stepInteger = static_cast<int32_t>(hertz / rate);
        voice->stepFraction = static_cast<uint32_t>((uint64_t{hertz % rate} << 32) / rate);
    }

    if (flags & RewindVoice) {
        voice->positionFraction = 0;
        voice->position = 0;
        voice->startOffset = 0;
    }
}
