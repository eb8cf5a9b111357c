#include "replayer/oscillators.h"

// Formula:
//  for (p = -32 to 31) x = trunc[|sin(2 * p * 0.049087375)| * 256]
// The constant sits just below pi/64, so the peak at |p| = 16 is 255.
const uint8_t oscillatorSine[oscillatorPositions] = {
      0,  25,  49,  74,  97, 120, 142, 162, 181, 197, 212, 225, 236, 244, 251, 254,
    255, 254, 251, 244, 236, 225, 212, 197, 181, 162, 142, 120,  97,  74,  49,  25,
      0,  25,  49,  74,  97, 120, 142, 162, 181, 197, 212, 225, 236, 244, 251, 254,
    255, 254, 251, 244, 236, 225, 212, 197, 181, 162, 142, 120,  97,  74,  49,  25,
};

// Formula:
//  for (p = -32 to 31) x = (p >= 0) ? 8 * p : 255 - ((8 * p) mod 256)
const uint8_t oscillatorRamp[oscillatorPositions] = {
    255, 247, 239, 231, 223, 215, 207, 199, 191, 183, 175, 167, 159, 151, 143, 135,
    127, 119, 111, 103,  95,  87,  79,  71,  63,  55,  47,  39,  31,  23,  15,   7,
      0,   8,  16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96, 104, 112, 120,
    128, 136, 144, 152, 160, 168, 176, 184, 192, 200, 208, 216, 224, 232, 240, 248,
};

// Formula:
//  for (p = -32 to 31) x = 255
const uint8_t oscillatorSquare[oscillatorPositions] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};

namespace {

constexpr uint8_t waveformBits = 3;

// Waveform 3 is a square for the vibrato but a sine for the tremolo.
const uint8_t* const vibratoWaveforms[4] = {oscillatorSine, oscillatorRamp, oscillatorSquare,
                                            oscillatorSquare};
const uint8_t* const tremoloWaveforms[4] = {oscillatorSine, oscillatorRamp, oscillatorSquare,
                                            oscillatorSine};

// Positions stay within -32..31 while the speeds are nibbles; the mask keeps
// the look-up inside the table whatever the position holds.
uint8_t waveAt(const uint8_t* table, int8_t position) {
    return table[(position + oscillatorPositions / 2) & (oscillatorPositions - 1)];
}

// Adds the speed as a signed byte and wraps the result back into -32..31.
int8_t advancePosition(int8_t position, uint8_t speed) {
    auto moved = static_cast<int8_t>(position + speed);
    if (moved > 31) {
        moved = static_cast<int8_t>(moved - 64);
    }
    return moved;
}

}  // namespace

void stepTonePortamento(Channel* channel) {
    const int32_t stride = 4 * channel->portaSpeed;
    if (channel->period < channel->portaTarget) {
        channel->period += stride;
        if (channel->period > channel->portaTarget) {
            channel->period = channel->portaTarget;
        }
    } else if (channel->period > channel->portaTarget) {
        channel->period -= stride;
        if (channel->period < channel->portaTarget) {
            channel->period = channel->portaTarget;
        }
    }
    channel->updateFlags |= UpdateFrequency;
}

void applyVibrato(Channel* channel) {
    const uint8_t* table = vibratoWaveforms[channel->waveControl & waveformBits];
    int32_t wave = waveAt(table, channel->vibratoPosition);
    // Whole multiples of 4 period units, a quarter of a linear-scale step.
    int32_t offset = ((wave * channel->vibratoDepth) >> 5) & ~3;
    channel->periodOffset = channel->vibratoPosition < 0 ? offset : -offset;
    channel->updateFlags |= UpdateFrequency;
}

void moveVibratoPosition(Channel* channel) {
    channel->vibratoPosition = advancePosition(channel->vibratoPosition, channel->vibratoSpeed);
}

void applyTremolo(Channel* channel) {
    const uint8_t* table = tremoloWaveforms[(channel->waveControl >> 4) & waveformBits];
    int32_t depth = (waveAt(table, channel->tremoloPosition) * channel->tremoloDepth) >> 6;
    // The offset never takes the volume outside 0..64.
    if (channel->tremoloPosition >= 0) {
        if (channel->volume + depth > 64) {
            depth = 64 - channel->volume;
        }
        channel->volumeOffset = depth;
    } else {
        if (channel->volume - depth < 0) {
            depth = channel->volume;
        }
        channel->volumeOffset = -depth;
    }
    channel->tremoloPosition = advancePosition(channel->tremoloPosition, channel->tremoloSpeed);
    channel->updateFlags |= UpdateVolume;
}

void applyTremor(Channel* channel) {
    if (channel->tremorCounter >= channel->tremorOnTicks) {
        channel->volumeOffset = -channel->volume;
    }
    channel->tremorCounter += 1;
    if (channel->tremorCounter >= channel->tremorOnTicks + channel->tremorOffTicks) {
        channel->tremorCounter = 0;
    }
    channel->updateFlags |= UpdateVolume;
}
