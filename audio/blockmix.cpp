#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "audio/ring.h"
#include "audio/voice.h"

namespace {

constexpr int32_t blockMilliseconds = 20;
constexpr size_t mixRingSlack = 256;       // room to move the float ring to a 16-byte boundary

void* mixRingAllocation = nullptr;
int32_t pcmRingCapacity = 0;               // frames pcmRing was made for

}  // namespace

void configureOutput(int32_t rate)
{
    outputRate = rate;
    blockFrames = (rate * blockMilliseconds / 1000 + 3) & ~3;
    ringFrames = (bufferMilliseconds / blockMilliseconds) * blockFrames * 2;
    rampLength = rate * 128 / 44100;
    rampScale = 1.0f / float(rampLength);
    std::memset(voices, 0, sizeof voices);
    for (int i = 0; i < voiceCount; ++i) {
        voices[i].index = i;
        voices[i].stepInteger = 1;
    }
}

int32_t blockCount()
{
    return blockFrames > 0 ? ringFrames / blockFrames : 0;
}

bool failNextRingAllocation = false;

bool allocateRings()
{
    if (blockFrames <= 0 || ringFrames <= 0) return false;
    if (failNextRingAllocation) {
        failNextRingAllocation = false;
        return false;
    }
    // The device may still be looping over pcmRing, so it is only replaced
    // when the ring size changed (a new device was opened in between).
    if (!pcmRing || pcmRingCapacity != ringFrames) {
        std::free(pcmRing);
        pcmRing = static_cast<int16_t*>(std::calloc(size_t(ringFrames) * 2, sizeof(int16_t)));
        pcmRingCapacity = pcmRing ? ringFrames : 0;
        if (!pcmRing) return false;
    }
    releaseMixRing();
    size_t bytes = size_t(ringFrames) * 2 * sizeof(float) + mixRingSlack;
    mixRingAllocation = std::calloc(bytes, 1);
    if (!mixRingAllocation) return false;
    uintptr_t start = (reinterpret_cast<uintptr_t>(mixRingAllocation) + 15) & ~uintptr_t(15);
    mixRing = reinterpret_cast<float*>(start);
    return true;
}

void releaseMixRing()
{
    std::free(mixRingAllocation);
    mixRingAllocation = nullptr;
    mixRing = nullptr;
}

void mixSongFrames(Module* song, float* out, int32_t frames)
{
    int32_t left = song->samplesLeftInTick;
    int32_t done = 0;
    while (done < frames) {
        if (left <= 0) {
            if (song->tickHandler) song->tickHandler(song);
            // Read after the tick, so a tempo change applies to the tick that made it.
            left = std::max(song->samplesPerTick, 1);
        }
        int32_t n = std::min(left, frames - done);
        mixVoices(out + 2 * size_t(done), n);
        done += n;
        left -= n;
    }
    song->samplesLeftInTick = left;
}

int32_t mixBlockFloats(bool clearFirst)
{
    Module* song = playingSong;
    int32_t count = blockCount();
    if (!song || !mixRing || !pcmRing || count == 0) return -1;
    if (nextBlock < 0 || nextBlock >= count) nextBlock = 0;

    int32_t mixed = nextBlock;
    float* block = mixRing + 2 * size_t(mixed) * size_t(blockFrames);
    if (clearFirst) std::fill(block, block + 2 * size_t(blockFrames), 0.0f);

    mixSongFrames(song, block, blockFrames);
    nextBlock = nextBlock + 1 == count ? 0 : nextBlock + 1;
    return mixed;
}

void mixBlock()
{
    int32_t block = mixBlockFloats(true);
    if (block < 0) return;
    size_t first = size_t(block) * size_t(blockFrames);
    convertToPcm16(pcmRing + 2 * first, mixRing + 2 * first, blockFrames);
}

void convertToPcm16(int16_t* destination, const float* source, int32_t frames)
{
    if (frames <= 0 || !destination || !source) return;
    size_t values = size_t(frames) * 2;
    size_t i = 0;
#ifdef __SSE2__
    // Eight samples at a time. The clamp comes first so that the conversion
    // cannot overflow; maxps hands back its second operand for a NaN, which
    // sends NaN to the floor as the scalar code below does. The conversion
    // rounds half to even in the default rounding mode, as lrint does.
    const __m128 floor = _mm_set1_ps(-32768.0f);
    const __m128 ceiling = _mm_set1_ps(32767.0f);
    for (; i + 8 <= values; i += 8) {
        __m128 low = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i), floor), ceiling);
        __m128 high = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i + 4), floor), ceiling);
        __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(low), _mm_cvtps_epi32(high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), packed);
    }
#endif
    for (; i < values; ++i) {
        // Clamp first so the conversion cannot overflow; a NaN fails the
        // first comparison and goes to the floor.
        float value = source[i];
        float clamped = value > -32768.0f ? value : -32768.0f;
        clamped = clamped < 32767.0f ? clamped : 32767.0f;
        // Round half to even, the default rounding mode.
        destination[i] = int16_t(std::lrint(clamped));
    }
}
