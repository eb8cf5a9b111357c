/*
 * Holds the listener's mix controls: per-channel mute and level, read by the mixer through the
 * `shaped` flag, and a whole-mix gain and stereo width that shapeOutput applies to each finished
 * float block. The setters only store values; shapeOutput turns gain and width into multipliers on
 * every call and glides from the heard values that it or settleOutputControls last stored.
 */
#include "audio/controls.h"

#include <algorithm>
#include <cmath>

namespace {

// 0 mB is exactly 1, so the default multiplies nothing.
float gainOf(int32_t millibel)
{
    // Millibel to amplitude as 10^(mB/2000): 600 mB gives about 1.995 and -2000 gives 0.1.
    return millibel == 0 ? 1.0f : float(std::pow(10.0, double(millibel) / 2000.0));
}

float widthOf(int32_t percent)
{
    return float(percent) / 100.0f;
}

void reshape(MixControls& controls)
{
    // Recomputed from scratch on each change, so putting every channel back to unmuted at
    // evenChannelPercent clears the flag again.
    controls.shaped = false;
    for (int32_t channel = 0; channel < maxChannels; ++channel)
        if (controls.muted[channel] || controls.channelPercent[size_t(channel)] != evenChannelPercent)
            controls.shaped = true;
}

}  // namespace

void setChannelMuted(Player* player, int32_t channel, bool muted)
{
    if (!player || channel < 0 || channel >= maxChannels) return;
    player->controls.muted[channel] = muted;
    reshape(player->controls);
}

void setChannelPercent(Player* player, int32_t channel, int32_t percent)
{
    if (!player || channel < 0 || channel >= maxChannels) return;
    player->controls.channelPercent[size_t(channel)] = percent;
    reshape(player->controls);
}

void setGainMillibel(Player* player, int32_t millibel)
{
    if (player) player->controls.gainMillibel = millibel;
}

void setSeparationPercent(Player* player, int32_t percent)
{
    if (player) player->controls.separationPercent = percent;
}

void settleOutputControls(Player* player)
{
    if (!player) return;
    player->controls.heardGain = gainOf(player->controls.gainMillibel);
    player->controls.heardWidth = widthOf(player->controls.separationPercent);
}

void shapeOutput(Player* player, float* block, int32_t frames)
{
    if (!player || !block || frames <= 0) return;
    MixControls& controls = player->controls;
    const float gain = gainOf(controls.gainMillibel);
    const float width = widthOf(controls.separationPercent);
    const float fromGain = controls.heardGain;
    const float fromWidth = controls.heardWidth;
    // Stored before the loop so that the next block glides from exactly where this one ends.
    controls.heardGain = gain;
    controls.heardWidth = width;
    const bool gliding = fromGain != gain || fromWidth != width;
    // At unchanged defaults the block is left bit for bit as mixed.
    if (!gliding && gain == 1.0f && width == 1.0f) return;
    // A step of the gain or width from one frame to the next would click.
    const int32_t glide = gliding ? std::min(std::max(player->replayer.rampLength, 1), frames) : 0;
    for (int32_t k = 0; k < frames; ++k) {
        float g = gain;
        float w = width;
        if (k < glide) {
            // t runs from 1/glide up to 1, so the glide's last frame already has the new values.
            const float t = float(k + 1) / float(glide);
            g = fromGain + (gain - fromGain) * t;
            w = fromWidth + (width - fromWidth) * t;
        }
        float& left = block[2 * size_t(k)];
        float& right = block[2 * size_t(k) + 1];
        // Width as mid and side: the side scaled, 0 leaving both sides the
        // same mid, and full width the sides untouched.
        if (w != 1.0f) {
            const float mid = (left + right) * 0.5f;
            const float side = (left - right) * 0.5f * w;
            left = mid + side;
            right = mid - side;
        }
        left *= g;
        right *= g;
    }
}
