#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "audio/ring.h"
#include "audio/voice.h"
#include "replayer/sequencer.h"

namespace {

constexpr int32_t blockMilliseconds = 20;
constexpr size_t mixRingSlack = 256;       // room to move the float ring to a 16-byte boundary

}  // namespace

void* allocateRingMemory(size_t count, size_t size)
{
    return std::calloc(count, size);
}

float* alignMixBlock(void* start)
{
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(start) + 15) & ~uintptr_t(15);
    return reinterpret_cast<float*>(aligned);
}

void configureOutput(Player* player, int32_t rate)
{
    Replayer& replayer = player->replayer;
    replayer.outputRate = rate;
    player->blockFrames = (rate * blockMilliseconds / 1000 + 3) & ~3;
    player->ringFrames = (player->bufferMilliseconds / blockMilliseconds) * player->blockFrames * 2;
    replayer.rampLength = rate * 128 / 44100;
    replayer.rampScale = 1.0f / float(replayer.rampLength);
    resetVoices(&replayer);
}

int32_t blockCount(const Player* player)
{
    return player->blockFrames > 0 ? player->ringFrames / player->blockFrames : 0;
}

bool allocateRings(Player* player)
{
    const int32_t ringFrames = player->ringFrames;
    if (player->blockFrames <= 0 || ringFrames <= 0) return false;
    // The device may still be looping over pcmRing, so it is only replaced
    // when the ring size changed (a new device was opened in between).
    if (!player->pcmRing || player->pcmRingCapacity != ringFrames) {
        std::free(player->pcmRing);
        player->pcmRing = static_cast<int16_t*>(player->seams.allocate(size_t(ringFrames) * 2, sizeof(int16_t)));
        player->pcmRingCapacity = player->pcmRing ? ringFrames : 0;
        if (!player->pcmRing) return false;
    }
    releaseMixRing(player);
    size_t bytes = size_t(ringFrames) * 2 * sizeof(float) + mixRingSlack;
    player->mixRingAllocation = player->seams.allocate(bytes, 1);
    if (!player->mixRingAllocation) return false;
    player->mixRing = alignMixBlock(player->mixRingAllocation);
    return true;
}

void releaseMixRing(Player* player)
{
    std::free(player->mixRingAllocation);
    player->mixRingAllocation = nullptr;
    player->mixRing = nullptr;
}

namespace {

// The mixer's calls are cut where ticks fall and where the caller's frames
// end, and a ramp's gains are rounded to 8.8 at the end of every call: a
// render without sound must cut its calls at the very same frames.
template <bool Audible>
void runSongFrames(Player* player, const Module* song, float* out, int32_t frames)
{
    SongState& state = player->replayer.songState;
    int32_t left = state.samplesLeftInTick;
    int32_t done = 0;
    while (done < frames) {
        if (left <= 0) {
            if (player->run.active)
                player->run.tick(player, song);
            else if (player->tickHandler)
                player->tickHandler(&player->replayer, song);
            else
                playerTick(&player->replayer, song);
            // Read after the tick, so a tempo change applies to the tick that made it.
            left = std::max(state.samplesPerTick, 1);
        }
        int32_t n = std::min(left, frames - done);
        if constexpr (Audible)
            mixVoices(player, out + 2 * size_t(done), n);
        else
            advanceVoices(player, n);
        done += n;
        left -= n;
    }
    state.samplesLeftInTick = left;
}

}  // namespace

void mixSongFrames(Player* player, const Module* song, float* out, int32_t frames)
{
    runSongFrames<true>(player, song, out, frames);
}

void advanceSongFrames(Player* player, const Module* song, int32_t frames)
{
    runSongFrames<false>(player, song, nullptr, frames);
}

int32_t mixBlockFloats(Player* player, bool clearFirst)
{
    const Module* song = player->playingSong;
    int32_t count = blockCount(player);
    if (!song || !player->mixRing || !player->pcmRing || count == 0) return -1;
    if (player->nextBlock < 0 || player->nextBlock >= count) player->nextBlock = 0;

    const int32_t blockFrames = player->blockFrames;
    int32_t mixed = player->nextBlock;
    float* block = player->mixRing + 2 * size_t(mixed) * size_t(blockFrames);
    if (clearFirst) std::fill(block, block + 2 * size_t(blockFrames), 0.0f);

    mixSongFrames(player, song, block, blockFrames);
    player->nextBlock = mixed + 1 == count ? 0 : mixed + 1;
    return mixed;
}

void mixBlock(Player* player)
{
    int32_t block = mixBlockFloats(player, true);
    if (block < 0) return;
    size_t first = size_t(block) * size_t(player->blockFrames);
    convertToPcm16(player->pcmRing + 2 * first, player->mixRing + 2 * first, player->blockFrames);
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
