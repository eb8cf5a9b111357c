// The show's three textures: the logo twice (meshes; floor and panels) and
// the random-dot texture of the tunnel rings.
#pragma once
#include <array>
#include <cstdint>

struct RandomGenerator;

constexpr int logoWidth = 16;
constexpr int logoHeight = 8;
// RGBA bytes, first row first: opaque white glyph texels on transparent black.
extern const std::array<uint8_t, logoWidth * logoHeight * 4> logoBitmap;

constexpr int dotWidth = 128;
constexpr int dotHeight = 32;
constexpr int dotPlacements = 500;
// One word per texel: red in the lowest byte, then green, blue, alpha.
using DotTexels = std::array<uint32_t, dotWidth * dotHeight>;

// Places the 500 dots, drawing three values from the generator for each.
void buildDotTexels(DotTexels& texels, RandomGenerator& generator);

// GL names, made once at set-up and never deleted.
extern uint32_t meshTexture;
extern uint32_t floorTexture;
extern uint32_t dotTexture;

// Uploads width x height RGBA texels with nearest filtering and selects the
// additive texture environment for every textured draw; the new texture
// stays bound.
uint32_t uploadTexture(const uint8_t* pixels, int width, int height);
uint32_t makeLogoTexture();
// Draws from the shared generator: at set-up it takes values 1 to 1500.
uint32_t makeDotTexture();
