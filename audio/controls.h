// The listener's controls over a player's sound (MixControls, audio/player.h):
// channels muted or made quieter or louder, which the mixer applies to each
// voice's target gains and so ramps like any other change of them, and the
// gain and stereo width of the whole mix, applied to each rendered block
// before its conversion to 16 bits. Each takes effect from the next block
// mixed; at their defaults they change no bit of the render.
#pragma once
#include <cstdint>

#include "audio/player.h"

// Channels 0..maxChannels - 1; the caller checks the ranges.
void setChannelMuted(Player* player, int32_t channel, bool muted);
void setChannelPercent(Player* player, int32_t channel, int32_t percent);   // 0..200
void setGainMillibel(Player* player, int32_t millibel);                     // -10000..1200
void setSeparationPercent(Player* player, int32_t percent);                 // 0..200

// Takes the gain and width as set without a glide from what was heard
// before: a start has nothing to glide from.
void settleOutputControls(Player* player);

// Applies the gain and stereo width to `frames` interleaved stereo frames
// just mixed. A change since the last block glides over one ramp length.
void shapeOutput(Player* player, float* block, int32_t frames);
