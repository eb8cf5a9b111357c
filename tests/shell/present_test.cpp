// The present's CPU copy against straightforward references: nearest at
// whole factors must be exact blocks; linear must stay within 1.5 of GL's
// linear filtering computed exactly in doubles (pixel centres, clamped at the
// edges).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/present.h"

namespace {
struct Picture {
    int width;
    int height;
    std::vector<uint32_t> pixels;
};

// Pixels that differ in every channel from their neighbours, as the show's
// dot textures do: the worst case for interpolation.
Picture noise(int width, int height, uint32_t seed)
{
    Picture picture{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    for (uint32_t& pixel : picture.pixels) {
        seed = seed * 214013u + 2531011u;
        pixel = seed ^ (seed >> 13);
    }
    return picture;
}

uint8_t channel(uint32_t pixel, int c)
{
    return static_cast<uint8_t>(pixel >> (8 * c));
}

double exactLinear(const Picture& p, int targetWidth, int targetHeight, int x, int y, int c)
{
    const auto axis = [](int i, int source, int target, int& first, int& second, double& weight) {
        double centre = (i + 0.5) * source / target - 0.5;
        centre = std::max(0.0, std::min(centre, static_cast<double>(source - 1)));
        first = static_cast<int>(std::floor(centre));
        second = std::min(first + 1, source - 1);
        weight = centre - first;
    };
    int x0, x1, y0, y1;
    double fx, fy;
    axis(x, p.width, targetWidth, x0, x1, fx);
    axis(y, p.height, targetHeight, y0, y1, fy);
    const auto at = [&](int px, int py) { return static_cast<double>(channel(p.pixels[py * p.width + px], c)); };
    const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
    const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    return top * (1 - fy) + bottom * fy;
}

// Scaled into the middle of a larger surface whose other pixels must stay.
std::vector<uint32_t> scaled(PictureScaler& scaler, const Picture& p, int width, int height, bool nearest,
                             bool bottomFirst = false)
{
    const int pitch = width + 3;
    std::vector<uint32_t> surface(static_cast<size_t>(pitch) * (height + 2), 0xDEADBEEF);
    const uint32_t* source = p.pixels.data();
    int sourcePitch = p.width;
    std::vector<uint32_t> flipped;
    if (bottomFirst) {
        // The same picture stored as GL reads it, walked from its last row.
        for (int y = p.height - 1; y >= 0; --y) {
            flipped.insert(flipped.end(), p.pixels.begin() + y * p.width, p.pixels.begin() + (y + 1) * p.width);
        }
        source = flipped.data() + (p.height - 1) * p.width;
        sourcePitch = -p.width;
    }
    scalePicture(scaler, source, sourcePitch, p.width, p.height, surface.data() + pitch + 1, pitch, width, height,
                 nearest);
    std::vector<uint32_t> block;
    for (int y = 0; y < height + 2; ++y) {
        for (int x = 0; x < pitch; ++x) {
            const uint32_t pixel = surface[static_cast<size_t>(y) * pitch + x];
            const bool inside = y >= 1 && y <= height && x >= 1 && x <= width;
            if (inside) {
                block.push_back(pixel);
            } else if (pixel != 0xDEADBEEF) {
                ADD_FAILURE() << "wrote outside the block at " << x << "," << y;
                return block;
            }
        }
    }
    return block;
}
}  // namespace

TEST(Present, NearestAtAWholeFactorRepeatsEveryPixelAsABlock)
{
    const Picture picture = noise(40, 30, 7);
    PictureScaler scaler;
    for (int factor : {1, 2, 3, 5}) {
        for (bool bottomFirst : {false, true}) {
            SCOPED_TRACE("factor " + std::to_string(factor) + (bottomFirst ? ", rows bottom first" : ""));
            const int width = picture.width * factor;
            const int height = picture.height * factor;
            const std::vector<uint32_t> block = scaled(scaler, picture, width, height, true, bottomFirst);
            ASSERT_EQ(block.size(), static_cast<size_t>(width) * height);
            int wrong = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    wrong += block[y * width + x] != picture.pixels[(y / factor) * picture.width + x / factor];
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(Present, LinearStaysWithinOneAndAHalfOfExactInterpolation)
{
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    };
    const Case cases[] = {
        // The show's own: 2.25 on a 1080-line screen, 4.5 on 2160 lines.
        {64, 48, 144, 108},
        {32, 24, 144, 108},
        // Barely larger, where nearest would double one column.
        {64, 48, 65, 49},
        // Smaller than the picture (a window shrunk by hand).
        {64, 48, 37, 20},
        // A one-pixel-wide picture: the edge clamps on both sides.
        {1, 3, 5, 7},
    };
    PictureScaler scaler;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        const Picture picture = noise(c.sourceWidth, c.sourceHeight, 11);
        const std::vector<uint32_t> block = scaled(scaler, picture, c.width, c.height, false, true);
        ASSERT_EQ(block.size(), static_cast<size_t>(c.width) * c.height);
        double worst = 0;
        double total = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                for (int ch = 0; ch < 4; ++ch) {
                    const double error =
                        std::fabs(channel(block[y * c.width + x], ch) - exactLinear(picture, c.width, c.height, x, y, ch));
                    worst = std::max(worst, error);
                    total += error;
                }
            }
        }
        EXPECT_LE(worst, 1.5);
        // Rounding, not a bias: on average well under one step.
        EXPECT_LT(total / (4.0 * c.width * c.height), 0.5);
    }
}

TEST(Present, LinearKeepsAFlatPictureFlatAndItsCornersExact)
{
    Picture flat{64, 48, std::vector<uint32_t>(64 * 48, 0x00C08040)};
    PictureScaler scaler;
    for (const std::vector<uint32_t>& block : {scaled(scaler, flat, 144, 108, false), scaled(scaler, flat, 65, 49, false)}) {
        for (uint32_t pixel : block) {
            ASSERT_EQ(pixel, 0x00C08040u);
        }
    }
    // The corners' centres map outside the picture's centres: clamped, so
    // each corner pixel is the picture's own corner.
    const Picture picture = noise(64, 48, 3);
    const std::vector<uint32_t> block = scaled(scaler, picture, 144, 108, false);
    EXPECT_EQ(block.front(), picture.pixels.front());
    EXPECT_EQ(block.back(), picture.pixels.back());
}

TEST(Present, ASecondSizeGetsTablesOfItsOwn)
{
    const Picture picture = noise(64, 48, 5);
    PictureScaler reused;
    scaled(reused, picture, 144, 108, false);
    scaled(reused, picture, 128, 96, true);
    for (bool nearest : {false, true}) {
        SCOPED_TRACE(nearest ? "nearest" : "linear");
        PictureScaler fresh;
        EXPECT_EQ(scaled(reused, picture, 100, 75, nearest), scaled(fresh, picture, 100, 75, nearest));
    }
}

// A caller may split the rows into shares, one per thread: each share's
// rows come out as the whole copy's, its first row made afresh even where it
// repeats the source row of the row above, which belongs to another share
// and may not be written yet (here it holds garbage).
TEST(Present, EveryShareOfRowsComesOutAsTheWholeCopy)
{
    const Picture picture = noise(64, 48, 9);
    for (bool nearest : {false, true}) {
        for (int rows : nearest ? std::vector<int>{96, 97, 130} : std::vector<int>{108, 97, 2}) {
            SCOPED_TRACE(std::string(nearest ? "nearest " : "linear ") + std::to_string(rows));
            const int width = nearest ? 128 : 144;
            PictureScaler alone;
            const std::vector<uint32_t> whole = scaled(alone, picture, width, rows, nearest);
            std::vector<uint32_t> split(whole.size(), 0xDEADBEEF);
            PictureScaler shared;
            prepareScaler(shared, picture.width, picture.height, width, rows, nearest);
            // Nearest: split inside a block, where the first row of the
            // lower share repeats the source row of the one above.
            int half = rows / 2;
            while (nearest && half < rows - 1 && shared.rows[half - 1] != shared.rows[half]) {
                ++half;
            }
            ASSERT_TRUE(!nearest || shared.rows[half - 1] == shared.rows[half]);
            // The lower share first, with the upper share's rows unwritten.
            scalePictureRows(shared, 2, picture.pixels.data(), picture.width, split.data(), width, half, rows);
            scalePictureRows(shared, 0, picture.pixels.data(), picture.width, split.data(), width, 0, half);
            EXPECT_EQ(split, whole);
        }
    }
}

// With the weights on the grid of 256ths that the scaler documents, every
// channel is the exact interpolation rounded to the nearest level: exactly
// so in the rows that fall on a source row (weight 0, a single rounding),
// and elsewhere within the two truncations of 1/256 level each that the
// blend of two rows makes before its rounding.
TEST(Present, LinearRoundsEachChannelToTheNearestLevel)
{
    struct Case {
        int sourceWidth, sourceHeight, width, height;
        // How many rows fall on a source row (the edges' rows, clamped, at least).
        int onSourceRows;
    };
    // 2.25 (a 1080-line screen), 1.5, and 5/3 down, which puts every fifth
    // row on a source row.
    const Case cases[] = {{64, 48, 144, 108, 2}, {64, 48, 96, 72, 2}, {64, 48, 107, 80, 18}};
    // First pixel and the next one's weight in 256ths, from the geometry
    // alone: pixel centres, clamped at the edges.
    const auto axis = [](int i, int source, int target, int& first, int& weight) {
        const double centre = std::max(0.0, (i + 0.5) * source / target - 0.5);
        const long long position = std::llround(centre * 256.0);
        first = static_cast<int>(position >> 8);
        weight = static_cast<int>(position & 255);
        if (first >= source - 1) {
            first = source - 1;
            weight = 0;
        }
    };
    PictureScaler scaler;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Picture picture = noise(c.sourceWidth, c.sourceHeight, 17);
        const std::vector<uint32_t> block = scaled(scaler, picture, c.width, c.height, false);
        int onSourceRows = 0;
        for (int y = 0; y < c.height; ++y) {
            int y0, wy;
            axis(y, c.sourceHeight, c.height, y0, wy);
            const int y1 = std::min(y0 + 1, c.sourceHeight - 1);
            onSourceRows += wy == 0 ? 1 : 0;
            for (int x = 0; x < c.width; ++x) {
                int x0, wx;
                axis(x, c.sourceWidth, c.width, x0, wx);
                const int x1 = std::min(x0 + 1, c.sourceWidth - 1);
                for (int ch = 0; ch < 4; ++ch) {
                    const auto at = [&](int px, int py) { return channel(picture.pixels[py * c.sourceWidth + px], ch); };
                    // In 65536ths of a level, exactly.
                    const long long exact =
                        (256LL - wy) * (at(x0, y0) * (256LL - wx) + at(x1, y0) * wx) +
                        wy * (at(x0, y1) * (256LL - wx) + at(x1, y1) * wx);
                    const int got = channel(block[y * c.width + x], ch);
                    if (wy == 0) {
                        ASSERT_EQ(got, (exact + 32768) >> 16) << "at " << x << "," << y << " channel " << ch;
                    } else {
                        ASSERT_LE(std::llabs(got * 65536LL - exact), 32768 + 2 * 256)
                            << "at " << x << "," << y << " channel " << ch << ": " << exact / 65536.0;
                    }
                }
            }
        }
        EXPECT_EQ(onSourceRows, c.onSourceRows);
    }
}
