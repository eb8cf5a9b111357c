#include "show/textures.h"

#include <memory>
#include <vector>

#include "platform/gl.h"
#include "platform/random.h"

namespace {

// An "FH" monogram and a small diamond, 25 texels in all.
constexpr const char* logoGlyph[logoHeight] = {
    "................",
    ".###.#..#.......",
    ".#...#..#...#...",
    ".##..####..###..",
    ".#...#..#...#...",
    ".#...#..#.......",
    "................",
    "................",
};

constexpr std::array<uint8_t, logoWidth * logoHeight * 4> makeLogo()
{
    std::array<uint8_t, logoWidth * logoHeight * 4> texels{};
    for (int y = 0; y < logoHeight; ++y)
        for (int x = 0; x < logoWidth; ++x)
            if (logoGlyph[y][x] == '#')
                for (int c = 0; c < 4; ++c)
                    texels[static_cast<size_t>((y * logoWidth + x) * 4 + c)] = 255;
    return texels;
}

constexpr int countWhite(const std::array<uint8_t, logoWidth * logoHeight * 4>& texels)
{
    int n = 0;
    for (size_t i = 0; i < texels.size(); i += 4)
        n += texels[i + 3] == 255;
    return n;
}

} // namespace

constexpr std::array<uint8_t, logoWidth * logoHeight * 4> logoTexels = makeLogo();
static_assert(countWhite(logoTexels) == 25, "the logo has 25 white texels");
const std::array<uint8_t, logoWidth * logoHeight * 4> logoBitmap = logoTexels;

uint32_t meshTexture = 0;
uint32_t floorTexture = 0;
uint32_t dotTexture = 0;

void buildDotTexels(DotTexels& texels, RandomGenerator& generator)
{
    texels.fill(0);
    for (int placement = 0; placement < dotPlacements; ++placement) {
        const int32_t a = nextRandom(generator) % 100;
        // The two draws do not pick a column and a row: they combine into a
        // row-major index 0..4095 as high * 32 + low.
        const int high = nextRandom(generator) % 128;
        const int low = nextRandom(generator) % 32;
        const int index = high * 32 + low;
        // The single-precision -1.6 is a shade larger in magnitude than -8/5,
        // so the truncation gives -floor(8a/5).
        const int32_t g = static_cast<int32_t>(a * static_cast<double>(-1.6f));
        // Bytes from the lowest: red 0, green (2(a+40)) | 1, blue 80 + floor(8a/5)
        // (plus the green carry from a = 88 on), alpha a + 120.
        texels[static_cast<size_t>(index)] =
            (static_cast<uint32_t>(80 - g) << 16) | (static_cast<uint32_t>(a + 40) << 9) |
            (static_cast<uint32_t>(a + 120) << 24) | 0x100u;
    }
}

uint32_t uploadTexture(const uint8_t* pixels, int width, int height)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Context state: every textured draw from here on adds texel to vertex colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    return name;
}

uint32_t makeLogoTexture()
{
    return uploadTexture(logoBitmap.data(), logoWidth, logoHeight);
}

uint32_t makeDotTexture()
{
    auto texels = std::make_unique<DotTexels>();
    buildDotTexels(*texels, sharedRandom);
    // Lay the words out byte by byte so the upload does not depend on the
    // host's byte order.
    std::vector<uint8_t> bytes(texels->size() * 4);
    for (size_t i = 0; i < texels->size(); ++i)
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + static_cast<size_t>(b)] = static_cast<uint8_t>((*texels)[i] >> (8 * b));
    return uploadTexture(bytes.data(), dotWidth, dotHeight);
}
