// The block's conversion to 16-bit PCM goes eight samples at a time with a
// one-by-one tail; every value must come out the same in either, wherever
// it lies in the block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio/output.h"

namespace {

struct Case {
    float value;
    int16_t expected;
};

const Case cases[] = {
    {0.5f, 0},           {1.5f, 2},          {2.5f, 2},           {-2.5f, -2},
    {-0.5f, 0},          {0.49999997f, 0},   {-1.5f, -2},         {12345.5f, 12346},
    {32766.5f, 32766},   {32767.4f, 32767},  {32767.5f, 32767},   {1e9f, 32767},
    {-32768.5f, -32768}, {-32769.0f, -32768}, {-1e9f, -32768},    {-0.0f, 0},
    {std::numeric_limits<float>::infinity(), 32767},
    {-std::numeric_limits<float>::infinity(), -32768},
    {std::numeric_limits<float>::quiet_NaN(), -32768},
};

TEST(PcmConversion, SameResultAtEveryPlaceInTheBlock)
{
    // 21 frames: two runs of eight samples and a tail of ten.
    constexpr int frames = 21;
    for (const Case& c : cases) {
        for (int at = 0; at < 2 * frames; ++at) {
            std::vector<float> in(2 * frames, 100.25f);
            in[size_t(at)] = c.value;
            std::vector<int16_t> out(2 * frames, 7);
            convertToPcm16(out.data(), in.data(), frames);
            for (int i = 0; i < 2 * frames; ++i) {
                int16_t expected = i == at ? c.expected : 100;
                ASSERT_EQ(out[size_t(i)], expected) << "value " << c.value << " at " << at << ", sample " << i;
            }
        }
    }
}

// The conversion writes exactly frames x 2 samples, at any alignment.
TEST(PcmConversion, WritesNothingPastTheFrames)
{
    for (int frames = 1; frames <= 9; ++frames) {
        for (int offset = 0; offset < 4; ++offset) {
            std::vector<float> in(64, -3.0f);
            std::vector<int16_t> out(64, 7);
            convertToPcm16(out.data() + offset, in.data() + offset, frames);
            for (int i = 0; i < 64; ++i) {
                bool inside = i >= offset && i < offset + 2 * frames;
                ASSERT_EQ(out[size_t(i)], inside ? -3 : 7) << frames << " frames from " << offset << ", sample " << i;
            }
        }
    }
}

}  // namespace
