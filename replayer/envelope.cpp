#include <algorithm>
#include <array>
#include <cmath>

#include "replayer/voicecontrol.h"

namespace {

// pi/128 rounded to single precision, a little below pi/128: the sine's
// peaks come out at 63, not 64.
constexpr float autoVibratoRadiansPerStep = 0.0245436877f;

EnvelopeShape envelopeShape(const EnvelopePoint* points, uint8_t pointCount, uint8_t flags,
                            uint8_t sustain, uint8_t loopStart, uint8_t loopEnd) {
    // A count beyond what the file can hold would walk into points that were
    // never loaded.
    int32_t usable = std::min<int32_t>(pointCount, fileEnvelopePoints);
    return {points, usable, flags, sustain, loopStart, loopEnd};
}

}  // namespace

EnvelopeShape volumeEnvelopeOf(const Instrument* instrument) {
    return envelopeShape(instrument->volumeEnvelope, instrument->volumePointCount,
                         instrument->volumeEnvelopeFlags, instrument->volumeSustain,
                         instrument->volumeLoopStart, instrument->volumeLoopEnd);
}

EnvelopeShape panningEnvelopeOf(const Instrument* instrument) {
    return envelopeShape(instrument->panningEnvelope, instrument->panningPointCount,
                         instrument->panningEnvelopeFlags, instrument->panningSustain,
                         instrument->panningLoopStart, instrument->panningLoopEnd);
}

EnvelopeState volumeEnvelopeState(Channel* channel) {
    return {&channel->volumeEnvelopeTick,   &channel->volumeEnvelopePoint,
            &channel->volumeEnvelopeValue,  &channel->volumeEnvelopeOutput,
            &channel->volumeEnvelopeSlope,  &channel->volumeEnvelopeDone};
}

EnvelopeState panningEnvelopeState(Channel* channel) {
    return {&channel->panningEnvelopeTick,  &channel->panningEnvelopePoint,
            &channel->panningEnvelopeValue, &channel->panningEnvelopeOutput,
            &channel->panningEnvelopeSlope, &channel->panningEnvelopeDone};
}

void advanceEnvelopes(Channel* channel, const Instrument* instrument, bool firstTickOfRow) {
    if (instrument->volumeEnvelopeFlags & EnvelopeOn) {
        if (!channel->volumeEnvelopeDone) {
            stepEnvelope(channel, volumeEnvelopeOf(instrument), volumeEnvelopeState(channel),
                         UpdateVolume);
        }
    } else if (firstTickOfRow && channel->keyOff) {
        // Without an envelope there is nothing to release into: the note stops.
        channel->volumeEnvelopeOutput = 0;
    }

    if ((instrument->panningEnvelopeFlags & EnvelopeOn) && !channel->panningEnvelopeDone) {
        stepEnvelope(channel, panningEnvelopeOf(instrument), panningEnvelopeState(channel),
                     UpdatePanning);
    }

    if (channel->keyOff) {
        channel->fadeoutVolume = std::max(channel->fadeoutVolume - instrument->fadeout, 0);
        channel->updateFlags |= UpdateVolume;
    }
}

void stepEnvelope(Channel* channel, const EnvelopeShape& envelope, const EnvelopeState& state,
                  uint8_t updateBit) {
    const EnvelopePoint* points = envelope.points;
    const int32_t count = envelope.pointCount;
    int32_t& point = *state.point;
    int32_t& tick = *state.tick;
    int32_t& value = *state.value;
    int32_t& slope = *state.slope;

    // A sustain or loop-end index beyond the points in use is never met. A
    // loop start there would send the envelope past them: no loop then.
    const bool loops = (envelope.flags & EnvelopeLoop) && envelope.loopStart < count;
    const bool sustains = envelope.flags & EnvelopeSustain;

    if (point >= 0 && point < count) {
        if (points[point].tick == tick) {
            // The loop is tested before the sustain, so a point that is both
            // loop end and sustain point loops.
            if (loops && point == envelope.loopEnd) {
                point = envelope.loopStart;
                tick = points[point].tick;
            }
            if (point == count - 1) {
                *state.output = points[point].value;
                *state.done = 1;
                channel->updateFlags |= updateBit;
                return;
            }
            if (sustains && point == envelope.sustain && !channel->keyOff) {
                *state.output = points[point].value;
                channel->updateFlags |= updateBit;
                return;
            }
            const EnvelopePoint& from = points[point];
            const EnvelopePoint& to = points[point + 1];
            if (to.tick == from.tick) {
                slope = 0;
            } else {
                // 16.16 values wrap at 32 bits like the values themselves;
                // the division is widened only so that no quotient traps.
                int32_t rise = static_cast<int32_t>((static_cast<uint32_t>(to.value) << 16) -
                                                    (static_cast<uint32_t>(from.value) << 16));
                int64_t run = static_cast<int64_t>(to.tick) - from.tick;
                slope = static_cast<int32_t>(rise / run);
            }
            value = static_cast<int32_t>(static_cast<uint32_t>(from.value) << 16);
            point += 1;
        } else {
            value = static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(slope));
        }
    }
    *state.output = value >> 16;
    tick += 1;
    channel->updateFlags |= updateBit;
}

namespace {

int32_t autoVibratoSineAt(int32_t position) {
    return static_cast<int32_t>(std::sin(position * static_cast<double>(autoVibratoRadiansPerStep)) * 64);
}

// The position stays within 0..255; the 256 values are worked out once.
int32_t autoVibratoSine(int32_t position) {
    static const std::array<int8_t, 256> wave = [] {
        std::array<int8_t, 256> values{};
        for (int32_t p = 0; p < 256; ++p) values[size_t(p)] = static_cast<int8_t>(autoVibratoSineAt(p));
        return values;
    }();
    return position >= 0 && position < 256 ? wave[size_t(position)] : autoVibratoSineAt(position);
}

}  // namespace

void stepAutoVibrato(Channel* channel, const Instrument* instrument) {
    const int32_t position = channel->autoVibratoPosition;
    int32_t wave;
    switch (instrument->vibratoType) {
    case 0:  // sine
        wave = autoVibratoSine(position);
        break;
    case 1:  // square
        wave = position < 128 ? 64 : -64;
        break;
    case 2:  // ramp down
        wave = (128 - ((position + 128) % 256)) >> 1;
        break;
    case 3:  // ramp up
        wave = (128 - ((384 - position) % 256)) >> 1;
        break;
    default:
        // Types beyond 3 name no waveform: they add no vibrato.
        wave = 0;
        break;
    }

    int32_t amount = wave * instrument->vibratoDepth;
    if (instrument->vibratoSweep != 0) {
        amount = amount * channel->autoVibratoSweepCounter / instrument->vibratoSweep;
    }
    channel->periodOffset += amount >> 6;

    channel->autoVibratoSweepCounter =
        std::min<int32_t>(channel->autoVibratoSweepCounter + 1, instrument->vibratoSweep);
    channel->autoVibratoPosition += instrument->vibratoRate;
    if (channel->autoVibratoPosition > 255) {
        channel->autoVibratoPosition -= 256;
    }
    channel->updateFlags |= UpdateFrequency;
}
