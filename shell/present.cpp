#include "shell/present.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Where each of count target pixels takes its source from, along one axis of
// sourceCount pixels: for nearest the pixel the target centre falls in; for
// linear the pixel left of (or above) the centre mapped back, with the next
// one's weight, rounded to 256ths and clamped at both edges as GL's
// clamp-to-edge sampling is.
void mapAxis(int sourceCount, int count, bool nearest, std::vector<int>& first, std::vector<uint16_t>& weight)
{
    first.assign(static_cast<size_t>(count), 0);
    weight.assign(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        if (nearest) {
            // In 64 bits: (i + 1/2) * sourceCount / count, exactly.
            first[i] = static_cast<int>((2LL * i + 1) * sourceCount / (2LL * count));
            continue;
        }
        const double centre = (i + 0.5) * sourceCount / count - 0.5;
        long long position = std::llround(centre * 256.0);
        position = std::max(0LL, position);
        int pixel = static_cast<int>(position >> 8);
        int fraction = static_cast<int>(position & 255);
        if (pixel >= sourceCount - 1) {
            pixel = sourceCount - 1;
            fraction = 0;
        }
        first[i] = pixel;
        weight[i] = static_cast<uint16_t>(fraction);
    }
}

}  // namespace

void prepareScaler(PictureScaler& scaler, int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                   bool nearest)
{
    if (scaler.sourceWidth == sourceWidth && scaler.sourceHeight == sourceHeight &&
        scaler.targetWidth == targetWidth && scaler.targetHeight == targetHeight && scaler.nearest == nearest) {
        std::fill(std::begin(scaler.acrossRow), std::end(scaler.acrossRow), -1);
        return;
    }
    scaler.sourceWidth = sourceWidth;
    scaler.sourceHeight = sourceHeight;
    scaler.targetWidth = targetWidth;
    scaler.targetHeight = targetHeight;
    scaler.nearest = nearest;
    mapAxis(sourceWidth, targetWidth, nearest, scaler.columns, scaler.columnWeights);
    mapAxis(sourceHeight, targetHeight, nearest, scaler.rows, scaler.rowWeights);
    scaler.pairWeights.assign(nearest ? 0 : static_cast<size_t>(targetWidth) * 8, 0);
    for (size_t x = 0; x < scaler.pairWeights.size() / 8; ++x) {
        for (int c = 0; c < 4; ++c) {
            scaler.pairWeights[8 * x + c] = static_cast<uint16_t>(256 - scaler.columnWeights[x]);
            scaler.pairWeights[8 * x + 4 + c] = scaler.columnWeights[x];
        }
    }
    for (std::vector<uint16_t>& row : scaler.across) {
        row.assign(nearest ? 0 : static_cast<size_t>(targetWidth) * 4, 0);
    }
    std::fill(std::begin(scaler.acrossRow), std::end(scaler.acrossRow), -1);
}

namespace {
void nearestRow(const PictureScaler& scaler, const uint32_t* source, uint32_t* target)
{
    const int* columns = scaler.columns.data();
    for (int x = 0; x < scaler.targetWidth; ++x) {
        target[x] = source[columns[x]];
    }
}

// One source row scaled across: per target pixel and channel (in memory
// order) the interpolation times 256, exact (each product stays below 2^16).
void linearAcross(const PictureScaler& scaler, const uint32_t* source, uint16_t* across)
{
    const int last = scaler.sourceWidth - 1;
    const int count = scaler.targetWidth;
    int x = 0;
#if defined(__SSE2__)
    // Two target pixels at a time: each one's pair of source pixels is
    // loaded together, weighted (left 4 lanes, right 4 lanes) and folded;
    // only where the pair would reach past the row's end does the plain
    // loop below take over.
    const __m128i zero = _mm_setzero_si128();
    const uint16_t* weights = scaler.pairWeights.data();
    for (; x + 2 <= count && scaler.columns[x + 1] < last; x += 2) {
        const __m128i pair0 = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + scaler.columns[x])), zero);
        const __m128i pair1 = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + scaler.columns[x + 1])), zero);
        const __m128i product0 =
            _mm_mullo_epi16(pair0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * x)));
        const __m128i product1 =
            _mm_mullo_epi16(pair1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * x + 8)));
        const __m128i sum0 = _mm_add_epi16(product0, _mm_srli_si128(product0, 8));
        const __m128i sum1 = _mm_add_epi16(product1, _mm_srli_si128(product1, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(across + 4 * x), _mm_unpacklo_epi64(sum0, sum1));
    }
#endif
    for (; x < count; ++x) {
        const int first = scaler.columns[x];
        const uint32_t right = scaler.columnWeights[x];
        const uint32_t left = 256 - right;
        const uint32_t a = source[first];
        const uint32_t b = source[std::min(first + 1, last)];
        for (int c = 0; c < 4; ++c) {
            across[4 * x + c] = static_cast<uint16_t>(((a >> (8 * c)) & 0xFF) * left + ((b >> (8 * c)) & 0xFF) * right);
        }
    }
}

// Blends two rows scaled across into bytes: each product is taken in 256ths
// and truncated (a 16-bit multiply's high half), then the sum rounded.
void linearDown(const uint16_t* upper, const uint16_t* lower, uint32_t weight, uint8_t* target, int count)
{
    const uint32_t keep = 256 - weight;
    int i = 0;
    if (weight == 0) {
        for (; i < count; ++i) {
            target[i] = static_cast<uint8_t>((upper[i] + 128u) >> 8);
        }
        return;
    }
#if defined(__SSE2__)
    // Both weights below 256 here, so each fits 16 bits shifted up by 8.
    const __m128i keepHigh = _mm_set1_epi16(static_cast<short>(keep << 8));
    const __m128i weightHigh = _mm_set1_epi16(static_cast<short>(weight << 8));
    const __m128i half = _mm_set1_epi16(128);
    // Where the row is aligned its bytes go straight to memory: a screen's
    // picture is far larger than the caches, and a plain store would first
    // read every line of it in (the X server reads it from memory anyway).
    const bool streams = (reinterpret_cast<uintptr_t>(target) & 15) == 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
        const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
        const __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i + 8));
        const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i + 8));
        const __m128i v0 = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epu16(u0, keepHigh), _mm_mulhi_epu16(l0, weightHigh)), half), 8);
        const __m128i v1 = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epu16(u1, keepHigh), _mm_mulhi_epu16(l1, weightHigh)), half), 8);
        if (streams) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(target + i), _mm_packus_epi16(v0, v1));
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i), _mm_packus_epi16(v0, v1));
        }
    }
#endif
    for (; i < count; ++i) {
        target[i] = static_cast<uint8_t>((((upper[i] * keep) >> 8) + ((lower[i] * weight) >> 8) + 128u) >> 8);
    }
}

// Of the two slots from `first`, the one holding source row `row` scaled
// across, made if neither does.
const uint16_t* acrossFor(PictureScaler& scaler, int first, const uint32_t* source, int sourcePitch, int row)
{
    for (int slot = first; slot < first + 2; ++slot) {
        if (scaler.acrossRow[slot] == row) {
            return scaler.across[slot].data();
        }
    }
    // Rows are asked for top to bottom, so the lower-numbered one is done with.
    const int slot = scaler.acrossRow[first] < scaler.acrossRow[first + 1] ? first : first + 1;
    linearAcross(scaler, source + static_cast<long long>(row) * sourcePitch, scaler.across[slot].data());
    scaler.acrossRow[slot] = row;
    return scaler.across[slot].data();
}
}  // namespace

void scalePictureRows(PictureScaler& scaler, int slots, const uint32_t* source, int sourcePitch, uint32_t* target,
                      int targetPitch, int from, int to)
{
    const int first = slots == 2 ? 2 : 0;
    const size_t rowBytes = static_cast<size_t>(scaler.targetWidth) * sizeof(uint32_t);
    for (int y = from; y < to; ++y) {
        uint32_t* out = target + static_cast<long long>(y) * targetPitch;
        const int row = scaler.rows[y];
        if (scaler.nearest) {
            // A row that repeats the one above is copied whole, but never
            // the first of a share: the row above is another share's.
            if (y > from && scaler.rows[y - 1] == row) {
                std::memcpy(out, out - targetPitch, rowBytes);
            } else {
                nearestRow(scaler, source + static_cast<long long>(row) * sourcePitch, out);
            }
            continue;
        }
        const uint32_t weight = scaler.rowWeights[y];
        const int next = std::min(row + 1, scaler.sourceHeight - 1);
        const uint16_t* upper = acrossFor(scaler, first, source, sourcePitch, row);
        const uint16_t* lower = weight == 0 ? upper : acrossFor(scaler, first, source, sourcePitch, next);
        linearDown(upper, lower, weight, reinterpret_cast<uint8_t*>(out), scaler.targetWidth * 4);
    }
#if defined(__SSE2__)
    // The streamed rows reach memory before the picture is handed on.
    _mm_sfence();
#endif
}

void scalePicture(PictureScaler& scaler, const uint32_t* source, int sourcePitch, int sourceWidth, int sourceHeight,
                  uint32_t* target, int targetPitch, int targetWidth, int targetHeight, bool nearest)
{
    if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) {
        return;
    }
    prepareScaler(scaler, sourceWidth, sourceHeight, targetWidth, targetHeight, nearest);
    scalePictureRows(scaler, 0, source, sourcePitch, target, targetPitch, 0, targetHeight);
}
