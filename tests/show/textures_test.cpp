#include <gtest/gtest.h>

#include <memory>

#include "platform/random.h"
#include "show/textures.h"

TEST(Random, SequenceFromTheStartingState)
{
    RandomGenerator generator{1};
    EXPECT_EQ(nextRandom(generator), 41);
    EXPECT_EQ(nextRandom(generator), 18467);
    EXPECT_EQ(nextRandom(generator), 6334);
    EXPECT_EQ(generator.state, ((1u * 214013u + 2531011u) * 214013u + 2531011u) * 214013u + 2531011u);

    // The state wraps modulo 2^32 and only 15 bits come out.
    RandomGenerator wrapped{0xFFFFFFFFu};
    EXPECT_EQ(nextRandom(wrapped), 35);
    EXPECT_EQ(wrapped.state, 2316998u);
    for (int i = 0; i < 10000; ++i) {
        const int value = nextRandom(wrapped);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
    }
}

TEST(Textures, LogoIsAWhiteGlyphOnTransparentBlack)
{
    int white = 0;
    for (size_t texel = 0; texel < 16 * 8; ++texel) {
        const uint8_t* p = &logoBitmap[4 * texel];
        const bool isWhite = p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
        const bool isClear = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
        EXPECT_TRUE(isWhite || isClear) << texel;
        white += isWhite;
    }
    EXPECT_EQ(white, 25);
}

namespace {

// The dot texture from its byte-by-byte description rather than the packed
// word: red 0; green 2(a + 40) mod 256, odd; blue 80 + floor(8a/5), plus the
// carry of the green term from a = 88 on; alpha a + 120.
uint32_t dotFromBytes(int a)
{
    const uint32_t green = static_cast<uint32_t>((2 * (a + 40)) % 256) | 1u;
    const uint32_t blue = static_cast<uint32_t>(80 + (8 * a) / 5) | (a >= 88 ? 1u : 0u);
    const uint32_t alpha = static_cast<uint32_t>(a + 120);
    return (green << 8) | (blue << 16) | (alpha << 24);
}

} // namespace

TEST(Textures, DotTextureMatchesItsDescription)
{
    // The description itself, on both sides of the green wrap at a = 88.
    ASSERT_EQ(dotFromBytes(87), (255u << 8) | (219u << 16) | (207u << 24));
    ASSERT_EQ(dotFromBytes(88), (1u << 8) | (221u << 16) | (208u << 24));

    auto texels = std::make_unique<DotTexels>();
    RandomGenerator generator{1};
    buildDotTexels(*texels, generator);

    auto expected = std::make_unique<DotTexels>();
    expected->fill(0);
    RandomGenerator reference{1};
    int firstA = -1, firstIndex = -1;
    for (int i = 0; i < 500; ++i) {
        const int a = nextRandom(reference) % 100;
        const int high = nextRandom(reference) % 128;
        const int index = high * 32 + nextRandom(reference) % 32;
        if (i == 0) {
            firstA = a;
            firstIndex = index;
        }
        (*expected)[static_cast<size_t>(index)] = dotFromBytes(a); // a later dot replaces an earlier one
    }
    EXPECT_EQ(firstA, 41);
    EXPECT_EQ(firstIndex, 1150);
    EXPECT_EQ((*texels)[1150] >> 24, 161u) << "the first dot's alpha, unless a later dot landed on it";

    for (size_t i = 0; i < texels->size(); ++i)
        ASSERT_EQ((*texels)[i], (*expected)[i]) << "texel " << i;
    // Exactly 1500 values were consumed.
    EXPECT_EQ(generator.state, reference.state);

    int set = 0;
    for (uint32_t texel : *texels)
        set += texel != 0;
    EXPECT_EQ(set, 470);

    // Bit-identical on a second build.
    auto again = std::make_unique<DotTexels>();
    RandomGenerator second{1};
    buildDotTexels(*again, second);
    EXPECT_EQ(*again, *texels);
}
