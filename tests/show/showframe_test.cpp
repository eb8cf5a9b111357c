// The timeline's visible facts, read from the pictures the showframe tool
// writes (run under Xvfb with Mesa's software renderer).
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "version.h"

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    bool black(int x, int y) const
    {
        const uint8_t* p = at(x, y);
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
};

Image readPng(const std::string& path)
{
    Image image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    png.format = PNG_FORMAT_RGB;
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        image.rgb.clear();
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    return image;
}

std::string outputPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("fh-showframe-" + std::to_string(getpid()) + "-" + name)).string();
}

int runShowframe(const std::string& arguments)
{
    const std::string command = std::string(SHOWFRAME) + " " + arguments + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Image frameAt(const std::string& arguments, const std::string& name)
{
    const std::string path = outputPath(name);
    EXPECT_EQ(runShowframe(arguments + " --out " + path), 0) << arguments;
    Image image = readPng(path);
    std::filesystem::remove(path);
    return image;
}

// Pixels of an expected colour, within a small tolerance.
int countColour(const Image& image, int red, int green, int blue, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.at(x, y);
            n += std::abs(p[0] - red) <= tolerance && std::abs(p[1] - green) <= tolerance &&
                 std::abs(p[2] - blue) <= tolerance;
        }
    return n;
}

} // namespace

TEST(Showframe, HorizontalShakeUncoversAClearStrip)
{
    // t = 3.2: the viewport moves 33 pixels right; the strip it uncovers
    // keeps the clear colour while the tinted fade (opacity 0.71) covers
    // the rest.
    const Image image = frameAt("--time 3.2", "shake.png");
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    int blackInStrip = 0, blackOutside = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            (x < 33 ? blackInStrip : blackOutside) += image.black(x, y);
    EXPECT_EQ(blackInStrip, 33 * 480);
    EXPECT_EQ(blackOutside, 0);
}

TEST(Showframe, VerticalShakeMovesThePicture)
{
    // t = 30: 17 pixels up, so the bottom 17 rows keep the clear colour and
    // the scene reaches the row above them.
    const Image up = frameAt("--time 30", "up.png");
    ASSERT_EQ(up.height, 480);
    for (int y = 463; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_TRUE(up.black(x, y)) << x << "," << y;
    int litAbove = 0;
    for (int x = 0; x < 640; ++x)
        litAbove += !up.black(x, 462);
    EXPECT_GT(litAbove, 0);

    // t = 31.16: 25 pixels down, under a white fade of opacity 0.96 that
    // lights every pixel of the shifted viewport.
    const Image down = frameAt("--time 31.16", "down.png");
    ASSERT_EQ(down.height, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; x += 7) {
            if (y < 25)
                ASSERT_TRUE(down.black(x, y)) << x << "," << y;
            else
                ASSERT_GE(down.at(x, y)[0], 240) << x << "," << y;
        }
}

// Over the black background the floor shows as its colour squared (source
// colour and destination colour as blend factors): channels of
// (sin 4t, 0.4, cos 4t), clamped to 0..1, squared.
int floorChannel(double value)
{
    const double clamped = std::clamp(value, 0.0, 1.0);
    return static_cast<int>(std::lround(clamped * clamped * 255));
}

int countFloor(const Image& image, double t, int tolerance)
{
    return countColour(image, floorChannel(std::sin(4 * t)), floorChannel(0.4), floorChannel(std::cos(4 * t)),
                       tolerance);
}

TEST(Showframe, FloorComesAndGoesWithThePeriod)
{
    // t = 14.5: no fade over it.
    const Image plain = frameAt("--time 14.5", "floor-plain.png");
    EXPECT_GT(countFloor(plain, 14.5, 2), 640 * 480 / 10);
    // t = 12.5: (0, 41, 237) seen through the white fade of opacity 0.96,
    // about (245, 246, 254).
    const Image faded = frameAt("--time 12.5", "floor-faded.png");
    EXPECT_GT(countColour(faded, 245, 246, 254, 1), 640 * 480 / 10);

    // t = 30, phase 5.12, and t = 8, phase 1.78 but still before two
    // periods: no floor.
    for (float t : {30.0f, 8.0f}) {
        const Image off = frameAt("--time " + std::to_string(t), "floor-off.png");
        EXPECT_LT(countFloor(off, t, 2), 640 * 480 / 1000) << t;
    }
}

// The rings are the only part of a floor frame whose pixels depend on the
// panel alpha: the floor and panels blend with colour factors, which ignore
// alpha. Two previous clock values whose panel colours both clamp to
// (0, 0.4, 0) but whose alphas clamp to 1 and to 0 give identical pictures
// exactly when no ring is drawn.
TEST(Showframe, RingsShowOnlyInTheirWindows)
{
    // 17.496: (-0.42, 0.4, -0.26, 1.26); 9.032: (-0.71, 0.4, -0.71, -0.5).
    auto differing = [](float t) {
        const std::string time = "--time " + std::to_string(t);
        const Image opaque = frameAt(time + " --previous 17.496", "rings-opaque.png");
        const Image clear = frameAt(time + " --previous 9.032", "rings-clear.png");
        EXPECT_EQ(opaque.rgb.size(), clear.rgb.size());
        int n = 0;
        for (size_t i = 0; i + 2 < std::min(opaque.rgb.size(), clear.rgb.size()); i += 3)
            n += opaque.rgb[i] != clear.rgb[i] || opaque.rgb[i + 1] != clear.rgb[i + 1] ||
                 opaque.rgb[i + 2] != clear.rgb[i + 2];
        return n;
    };
    // All with the floor drawn (phase below 4.665).
    for (float t : {20.0f, 40.0f, 101.0f})
        EXPECT_GT(differing(t), 640 * 480 / 20) << t;
    for (float t : {64.0f, 75.0f, 90.0f})
        EXPECT_EQ(differing(t), 0) << t;
}

TEST(Showframe, SheetHoldsTheSingleFrames)
{
    const Image sheet = frameAt("--sheet 3.2,8,20", "sheet.png");
    ASSERT_EQ(sheet.width, 2 * 640 + 4);
    ASSERT_EQ(sheet.height, 2 * 480 + 4);
    const Image single = frameAt("--time 20", "single.png");
    ASSERT_EQ(single.width, 640);
    // The third frame sits at the start of the second row.
    for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 3)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(sheet.at(x, 484 + y)[c], single.at(x, y)[c]) << x << "," << y;
}

TEST(Showframe, PreviousClockValueSetsThePanelColour)
{
    const Image same = frameAt("--time 8", "prev-same.png");
    const Image earlier = frameAt("--time 8 --previous 7.5", "prev-earlier.png");
    ASSERT_EQ(same.rgb.size(), earlier.rgb.size());
    EXPECT_NE(same.rgb, earlier.rgb);
}

TEST(Showframe, RefusesBadArguments)
{
    EXPECT_EQ(runShowframe("--help > /dev/null"), 0);
    EXPECT_EQ(runShowframe(std::string("--version | grep -qx 'showframe ") + fernhollowVersion + "'"), 0);
    EXPECT_EQ(runShowframe("> /dev/null"), 2);
    EXPECT_EQ(runShowframe("--time 3 > /dev/null"), 2);
    EXPECT_EQ(runShowframe("--time nan --out /dev/null > /dev/null"), 2);
    EXPECT_EQ(runShowframe("--time 3x --out /dev/null > /dev/null"), 2);
    EXPECT_EQ(runShowframe("--sheet 1,,2 --out /dev/null > /dev/null"), 2);
    // Arguments that parse, and a file that cannot be written.
    EXPECT_EQ(runShowframe("--time 3 --out /nonexistent-dir/frame.png > /dev/null"), 1);
}

TEST(Showframe, WithoutADisplaySaysWhyInOneLine)
{
    const std::string path = outputPath("nodisplay.png");
    const std::string command =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + SHOWFRAME + " --time 3 --out " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(output, "showframe: no display to show on: neither DISPLAY nor WAYLAND_DISPLAY is set\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}
