// The present's copy of the picture done on the CPU, for where GL itself
// draws in software: a software renderer spends more on a scaled copy of the
// 640x480 picture onto a full screen than on drawing the picture, while the
// CPU scales it at about the speed of writing the screen's pixels once.
#pragma once
#include <cstdint>
#include <vector>

// Tables for one size of copy, kept from frame to frame; scalePicture makes
// them again only when the size or the filtering changes.
struct PictureScaler {
    int sourceWidth = 0;
    int sourceHeight = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    bool nearest = false;
    // Per target column and row: the first source pixel and the second one's
    // weight in 256ths (always 0 for nearest).
    std::vector<int> columns;
    std::vector<uint16_t> columnWeights;
    std::vector<int> rows;
    std::vector<uint16_t> rowWeights;
    // Per target column the left pixel's weight four times, then the
    // right one's four times: one channel each.
    std::vector<uint16_t> pairWeights;
    // Source rows scaled across, 4 channels of 16 bits each (8 bits of
    // value, 8 of fraction), and which source rows they hold: a pair for
    // each share of the rows, where two threads split them
    // (scalePictureRows).
    std::vector<uint16_t> across[4];
    int acrossRow[4] = {-1, -1, -1, -1};
};

// Scales a sourceWidth x sourceHeight picture of 32-bit pixels into the
// targetWidth x targetHeight block at target (both pitches in pixels; a
// negative sourcePitch walks GL's bottom-first rows from the top). Nearest
// takes for every target pixel the source pixel its centre falls in, so at a
// whole factor K every pixel becomes an exact K x K block. Linear
// interpolates between the four source pixels around the target pixel's
// centre, clamped at the picture's edges, as GL's linear filtering does, with
// weights in 256ths: each channel is within 1.5 of the exact interpolation.
// Allocates only when the size changes.
void scalePicture(PictureScaler& scaler, const uint32_t* source, int sourcePitch, int sourceWidth, int sourceHeight,
                  uint32_t* target, int targetPitch, int targetWidth, int targetHeight, bool nearest);

// scalePicture in two steps, for a caller that splits the rows between
// threads: the tables for that copy, made where the size or the filtering
// changed and the rows scaled across forgotten (a new source); then target
// rows from..to (to excluded), keeping its rows scaled across in the pair of
// slots from `slots` (0 or 2), one pair for each share. A share never reads
// the target rows of another, so the shares may run at once.
void prepareScaler(PictureScaler& scaler, int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                   bool nearest);
void scalePictureRows(PictureScaler& scaler, int slots, const uint32_t* source, int sourcePitch, uint32_t* target,
                      int targetPitch, int from, int to);
