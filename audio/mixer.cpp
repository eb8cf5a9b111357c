// The voice mixer: adds every sounding voice into the caller's float buffer.
//
// Each voice's share of a call is cut into segments inside which nothing
// happens but fetch, interpolate, scale and add: the distance to the next
// loop boundary, the end of a volume ramp and the end of the call are folded
// into the segment's length beforehand, and the boundary itself is handled
// between segments. Positions and steps are 32.32 fixed point held in 64 bits.
#include "audio/voice.h"

#include "audio/player.h"
#include "replayer/channel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t Forward = 1;
constexpr int32_t Backward = 2;

constexpr int64_t frameUnit = int64_t(1) << 32;

// 1/255 and 1/256 as the gains use them: single-precision constants.
//
// Gains are worked out in float arithmetic. For any gain below 2^24 a float
// product rounds exactly as the double product taken to float would, and
// GCC 12 at -O2 loses that last rounding when it vectorises a pair of
// double(float(double expression)) conversions.
constexpr float inverse255 = 0.003921569f;
constexpr float inverse256 = 0.00390625f;

// The interpolation runs in single precision: the weight is the top 24 bits
// of the fraction, which convert to float exactly, and the value takes two
// float roundings, a product and a sum. Against the exact value that is at
// most about 2^-7 of a 16-bit step off, far below what the 16-bit output
// keeps, and it halves the work of every frame.
constexpr float weightScale = 1.0f / 16777216.0f;

// A segment that reaches its boundary may overshoot it by (frames x 255) /
// 2^32 frames, because the frame count comes from a division of the distance
// and the step reduced to 24.8. Keeping segments below 2^24 frames keeps the
// overshoot under one frame, inside the guard frames after the loop end.
constexpr int32_t maxSegmentFrames = 1 << 24;

// Loop ends at most this far in, so that every 32.32 position up to one frame
// past the loop end is a positive 64-bit value and an int32 `position`.
constexpr uint64_t maxPlayableFrames = uint64_t(std::numeric_limits<int32_t>::max()) - 1;

using Wide = __int128;

// The stretch of a sample a voice can play, in 32.32 units.
struct PlayRange {
    bool hasFrames;
    int64_t loopStart;
    int64_t loopEnd;      // where a voice moving forward turns, wraps or stops
    int64_t loopLength;   // 0: the voice stops at loopEnd
    bool pingPong;
};

// A loop reaching past the sample's frames is cut at the last frame, and a
// loop left with no frames in it plays as no loop: wrapping or reflecting
// over an empty loop would never bring the position back.
PlayRange playRangeOf(const Sample& sample)
{
    uint64_t length = sample.data ? sample.length : 0;
    if (length > maxPlayableFrames) length = maxPlayableFrames;
    uint64_t end = uint64_t(sample.loopStart) + sample.loopLength;
    if (end > length) end = length;
    uint64_t start = sample.loopStart < end ? sample.loopStart : end;

    PlayRange range{length != 0, int64_t(start) << 32, int64_t(end) << 32, 0, false};
    bool forwardLoop = (sample.loopMode & LoopForward) != 0;
    bool pingPongLoop = !forwardLoop && (sample.loopMode & LoopPingPong) != 0;
    if ((forwardLoop || pingPongLoop) && end > start) {
        range.loopLength = int64_t(end - start) << 32;
        range.pingPong = pingPongLoop;
    }
    return range;
}

// Whether the frames interpolation reads from here on (the one at the
// position and the next) exist. A segment never carries a position further
// than one frame past its boundary, so forward play may start at frame -1
// (the zero frame before the data) and backward play at the loop end.
inline __attribute__((always_inline)) bool isPlayable(int64_t position, bool forward, const PlayRange& range)
{
    if (!range.hasFrames) return false;
    if (forward) return position >= -frameUnit && position < range.loopEnd;
    return position >= range.loopStart && position < range.loopEnd + frameUnit;
}

// Brings a position the voice cannot play from back into its loop, where
// whole loop lengths (forward loop) or reflections at both ends (ping-pong,
// whose loop unfolds into a period of twice its length) would carry it.
void foldIntoLoop(uint64_t& position, int32_t& direction, const PlayRange& range)
{
    Wide length = range.loopLength;
    Wide offset = Wide(int64_t(position)) - range.loopStart;
    if (!range.pingPong) {
        offset %= length;
        if (offset < 0) offset += length;
        position = uint64_t(range.loopStart + int64_t(offset));
        return;
    }
    Wide period = 2 * length;
    Wide unfolded = direction == Forward ? offset : period - 1 - offset;
    unfolded %= period;
    if (unfolded < 0) unfolded += period;
    if (unfolded < length) {
        position = uint64_t(range.loopStart + int64_t(unfolded));
        direction = Forward;
    } else {
        position = uint64_t(range.loopStart + int64_t(period - 1 - unfolded));
        direction = Backward;
    }
}

StepDivisor stepDivisorOf(uint64_t step)
{
    uint64_t step248 = step >> 8;
    return {step, step248, step248 != 0 ? 1.0 / double(step248) : 0.0};
}

// A voice keeps its step over many calls: the divisor of its last step is
// kept in the player, which spares the division in most calls.
const StepDivisor& divisorOfVoice(StepDivisor* lastDivisors, size_t voiceIndex, uint64_t step)
{
    StepDivisor& divisor = lastDivisors[voiceIndex];
    if (divisor.step != step || divisor.reciprocal248 == 0.0) divisor = stepDivisorOf(step);
    return divisor;
}

// Steps until the position reaches a boundary `distance` away, rounded up:
// the frames mixed before the boundary is handled. Any count above `limit`
// only says that the boundary lies beyond it.
inline __attribute__((always_inline)) uint64_t stepsToBoundary(uint64_t distance, const StepDivisor& divisor,
                                                               uint64_t limit)
{
    if ((distance >> 56) == 0 && divisor.step248 != 0) {
        // Both below 2^48 and 2^56, so signed conversions serve, and the
        // estimate lies within one of the quotient: a count found well past
        // `limit` needs no correction, and any other takes one at most, made
        // without branches (a data-dependent direction would be mispredicted
        // in every other segment).
        int64_t distance248 = int64_t(distance >> 8);
        int64_t step248 = int64_t(divisor.step248);
        int64_t quotient = int64_t(double(distance248) * divisor.reciprocal248);
        if (quotient > int64_t(limit) + 1) return limit + 1;
        int64_t remainder = distance248 - quotient * step248;
        int64_t under = remainder >> 63;
        quotient += under;
        remainder += step248 & under;
        int64_t over = -int64_t(remainder >= step248);
        quotient -= over;
        remainder -= step248 & over;
        return uint64_t(quotient + (remainder != 0));
    }
    // Far boundaries and steps below 2^-24 frames, which the 24.8 division
    // cannot take, are measured exactly: no segment may run past its boundary.
    uint64_t step = divisor.step;
    if (step == 0) return std::numeric_limits<uint64_t>::max();
    return distance / step + (distance % step != 0);
}

// Handles a boundary reached at the end of a segment. Returns false when
// the voice has come to the end of a sample that does not loop.
inline __attribute__((always_inline)) bool takeBoundary(uint64_t& position, int32_t& direction, const PlayRange& range)
{
    if (range.loopLength == 0) return false;
    int64_t at = int64_t(position);
    if (!range.pingPong) {
        // One loop length at least, and as many more as a step longer than
        // the loop carried the position past the end; the fraction stays.
        uint64_t back = uint64_t(range.loopLength);
        if (at >= range.loopEnd && at - range.loopEnd >= range.loopLength) {
            back += uint64_t((at - range.loopEnd) / range.loopLength) * uint64_t(range.loopLength);
        }
        position -= back;
    } else if (direction == Forward) {
        // The reflection takes one unit of 2^-32 off, so that a position
        // landing exactly on the loop end comes back just inside it.
        position = 2 * uint64_t(range.loopEnd) - position - 1;
        direction = Backward;
    } else {
        position = 2 * uint64_t(range.loopStart) - position - 1;
        direction = Forward;
    }
    // A step longer than a ping-pong loop leaves the reflected position
    // beyond the other end: it reflects on, as often as needed. A step
    // wrapping around the 32-bit position leaves it anywhere.
    if (!isPlayable(int64_t(position), direction == Forward, range)) foldIntoLoop(position, direction, range);
    return true;
}

// Applied gains are 8.8 fixed point on the 255-is-unity scale.
float gainOfApplied(int32_t applied)
{
    return float(applied) * inverse256 * inverse255;
}

float gainOfTarget(int32_t volume)
{
    return float(volume) * inverse255;
}

// Targets are applied unchecked, so a gain may lie beyond what 8.8 in 32 bits
// holds; it saturates rather than overflowing the conversion.
int32_t appliedOfGain(float gain)
{
    double applied = std::round(double(gain) * 65280.0);
    if (std::isnan(applied)) return 0;
    applied = std::clamp(applied, double(std::numeric_limits<int32_t>::min()),
                         double(std::numeric_limits<int32_t>::max()));
    return int32_t(applied);
}

int32_t appliedOfTarget(int32_t volume)
{
    return int32_t(uint32_t(volume) << 8);
}

// The ramp settings of the player that mixes.
struct RampSettings {
    int32_t length;
    float scale;
};

float rampStepOf(int64_t difference, float rampScale)
{
    if (difference == 0) return 0.0f;
    return float(double(difference) * double(inverse255) * double(rampScale));
}

// Starts a ramp towards the targets unless the ramp in progress already
// heads for them. Returns whether a ramp runs.
bool setUpRamp(Voice& voice, VoiceTargets targets, RampSettings ramp)
{
    if (voice.rampRemaining > 0 && targets.a == voice.rampFromA && targets.b == voice.rampFromB) {
        return true;
    }
    voice.rampFromA = targets.a;
    voice.rampFromB = targets.b;
    // Only the integer part of the applied gain counts.
    int64_t differenceA = int64_t(targets.a) - (voice.currentA >> 8);
    int64_t differenceB = int64_t(targets.b) - (voice.currentB >> 8);
    voice.rampStepA = rampStepOf(differenceA, ramp.scale);
    voice.rampStepB = rampStepOf(differenceB, ramp.scale);
    bool needed = (differenceA != 0 || differenceB != 0) && ramp.length > 0;
    voice.rampRemaining = needed ? ramp.length : 0;
    return needed;
}

inline float interpolate(const int16_t* data, uint64_t position)
{
    int32_t i = int32_t(position >> 32);
    int32_t s0 = data[i];
    int32_t s1 = data[i + 1];
    float weight = float(int32_t(uint32_t(position) >> 8)) * weightScale;
    return float(s0) + float(s1 - s0) * weight;
}

inline void addFrame(float* out, float value, float gainA, float gainB)
{
    out[0] += value * gainA;
    out[1] += value * gainB;
}

#ifdef __SSE2__
// Interpolation of four frames at a time in SSE2, shared by the steady and
// the ramp loops, computing exactly what `interpolate` does frame by frame.
//
// Each 32-bit lane of a frame pair holds (s0, s1) as two 16-bit values;
// multiplied and added with (1, 0) they give s0, with (-1, 1) s1 - s0, both
// exact 32-bit integers. The fractions of successive positions move on
// together in one vector: the low 32 bits of a 32.32 sum are the sum of the
// low 32 bits.
constexpr int32_t pickFirst = 1;
constexpr int32_t pickDelta = 0x0001ffff;

inline __attribute__((always_inline)) __m128i pairAt(const int16_t* data, uint64_t position)
{
    int32_t pair;
    std::memcpy(&pair, data + int32_t(position >> 32), sizeof pair);
    return _mm_cvtsi32_si128(pair);
}

// The four frames from `position` on; moves the position and the fractions
// four steps on.
inline __attribute__((always_inline)) __m128 interpolateFour(const int16_t* data, uint64_t& position, uint64_t stride,
                                                             __m128i& fractions, __m128i fractionsStride)
{
    uint64_t p0 = position;
    uint64_t p1 = p0 + stride;
    uint64_t p2 = p1 + stride;
    uint64_t p3 = p2 + stride;
    position = p3 + stride;
    __m128i pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(pairAt(data, p0), pairAt(data, p1)),
                                       _mm_unpacklo_epi32(pairAt(data, p2), pairAt(data, p3)));
    __m128 first = _mm_cvtepi32_ps(_mm_madd_epi16(pairs, _mm_set1_epi32(pickFirst)));
    __m128 delta = _mm_cvtepi32_ps(_mm_madd_epi16(pairs, _mm_set1_epi32(pickDelta)));
    __m128 weights = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(fractions, 8)), _mm_set1_ps(weightScale));
    fractions = _mm_add_epi32(fractions, fractionsStride);
    return _mm_add_ps(first, _mm_mul_ps(delta, weights));
}

// The fractions of the positions `position` + k x `stride`, k = 0..3.
inline __attribute__((always_inline)) __m128i fractionsFrom(uint64_t position, uint64_t stride)
{
    uint32_t fraction = uint32_t(position);
    uint32_t step = uint32_t(stride);
    return _mm_set_epi32(int32_t(fraction + 3 * step), int32_t(fraction + 2 * step), int32_t(fraction + step),
                         int32_t(fraction));
}

// Four frames at constant gains (a, b, a, b).
inline __attribute__((always_inline)) void addFourSteady(float* out, __m128 values, __m128 gains)
{
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(_mm_unpacklo_ps(values, values), gains)));
    _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(_mm_unpackhi_ps(values, values), gains)));
}
#endif

// Mixes `frames` frames at constant gains, four at a time. Returns the
// position after the last step.
template <bool MovingForward>
uint64_t mixSteady(const int16_t* data, uint64_t position, uint64_t step, float* out, int32_t frames,
                   float gainA, float gainB)
{
    const uint64_t stride = MovingForward ? step : uint64_t(0) - step;
    int32_t k = 0;
#ifdef __SSE2__
    const __m128 gains = _mm_setr_ps(gainA, gainB, gainA, gainB);
    __m128i fractions = fractionsFrom(position, stride);
    const __m128i fractionsStride = _mm_set1_epi32(int32_t(4 * uint32_t(stride)));
    for (; k + 4 <= frames; k += 4) {
        addFourSteady(out, interpolateFour(data, position, stride, fractions, fractionsStride), gains);
        out += 8;
    }
#else
    for (; k + 2 <= frames; k += 2) {
        float value0 = interpolate(data, position);
        position += stride;
        float value1 = interpolate(data, position);
        position += stride;
        addFrame(out, value0, gainA, gainB);
        addFrame(out + 2, value1, gainA, gainB);
        out += 4;
    }
#endif
    for (; k < frames; ++k) {
        addFrame(out, interpolate(data, position), gainA, gainB);
        position += stride;
        out += 2;
    }
    return position;
}

// Mixes `frames` frames while a ramp runs: each frame uses the gains as
// they stand, then moves them one step on.
template <bool MovingForward>
uint64_t mixRamp(const int16_t* data, uint64_t position, uint64_t step, float* out, int32_t frames,
                 float& gainA, float& gainB, float stepA, float stepB)
{
    const uint64_t stride = MovingForward ? step : uint64_t(0) - step;
    float a = gainA;
    float b = gainB;
    int32_t k = 0;
#ifdef __SSE2__
    if (frames >= 4) {
        // Gains of two frames side by side, (a, b, a', b'), each lane moving
        // one step per addition, so that every lane sees the same sequence of
        // float additions as a frame-by-frame loop would make.
        const __m128 steps = _mm_setr_ps(stepA, stepB, stepA, stepB);
        __m128 gains01 = _mm_setr_ps(a, b, a + stepA, b + stepB);
        __m128i fractions = fractionsFrom(position, stride);
        const __m128i fractionsStride = _mm_set1_epi32(int32_t(4 * uint32_t(stride)));
        for (; k + 4 <= frames; k += 4) {
            __m128 values = interpolateFour(data, position, stride, fractions, fractionsStride);
            __m128 gains23 = _mm_add_ps(_mm_add_ps(gains01, steps), steps);
            _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(_mm_unpacklo_ps(values, values), gains01)));
            _mm_storeu_ps(out + 4,
                          _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(_mm_unpackhi_ps(values, values), gains23)));
            gains01 = _mm_add_ps(_mm_add_ps(gains23, steps), steps);
            out += 8;
        }
        a = _mm_cvtss_f32(gains01);
        b = _mm_cvtss_f32(_mm_shuffle_ps(gains01, gains01, 1));
    }
#endif
    for (; k < frames; ++k) {
        addFrame(out, interpolate(data, position), a, b);
        position += stride;
        a += stepA;
        b += stepB;
        out += 2;
    }
    gainA = a;
    gainB = b;
    return position;
}

// Where a segment from `position` ends: at the boundary, when that lies no
// more than `left` frames on, or after `left` frames. A position the voice
// cannot play from counts as lying on its boundary when the sample does not
// loop, and is brought back into the loop otherwise.
struct SegmentEnd {
    int32_t frames;
    bool reachesBoundary;
};

inline __attribute__((always_inline)) SegmentEnd segmentFrom(uint64_t& position, int32_t& direction,
                                                             const PlayRange& range, const StepDivisor& divisor,
                                                             int32_t left)
{
    bool forward = direction == Forward;
    bool playable = isPlayable(int64_t(position), forward, range);
    int32_t limit = left < maxSegmentFrames ? left : maxSegmentFrames;
    uint64_t steps = 0;
    if (playable || range.loopLength != 0) {
        if (!playable) {
            foldIntoLoop(position, direction, range);
            forward = direction == Forward;
        }
        uint64_t distance = forward ? uint64_t(range.loopEnd) - position : position - uint64_t(range.loopStart);
        steps = stepsToBoundary(distance, divisor, uint64_t(limit));
    }
    bool reachesBoundary = steps <= uint64_t(limit);
    return {reachesBoundary ? int32_t(steps) : limit, reachesBoundary};
}

// The rest of a call once no ramp runs. Nothing changes a voice's targets
// within a call, so every segment left mixes at the same gains, or only
// moves the position of a silent voice exactly as far as mixing would, and
// a ramp set-up would find nothing to do in any of them. Short loops make
// segments of a hundred frames or so, and most voices spend most calls
// here: this loop holds only what a segment needs. Returns false when the
// voice has come to the end of a sample that does not loop.
template <bool Audible>
bool mixRest(Voice& voice, VoiceTargets targets, const PlayRange& range, const StepDivisor& divisor,
             uint64_t& position, float* out, int32_t left, SegmentEnd segment)
{
    const int16_t* data = voice.sample->data;
    const float gainA = gainOfTarget(targets.a);
    const float gainB = gainOfTarget(targets.b);
    for (;;) {
        bool forward = voice.direction == Forward;
        int32_t frames = segment.frames;
        if constexpr (Audible) {
            position = forward ? mixSteady<true>(data, position, divisor.step, out, frames, gainA, gainB)
                               : mixSteady<false>(data, position, divisor.step, out, frames, gainA, gainB);
        } else {
            uint64_t distance = uint64_t(frames) * divisor.step;
            position = forward ? position + distance : position - distance;
        }
        if constexpr (Audible) out += 2 * size_t(frames);
        left -= frames;
        if (segment.reachesBoundary && !takeBoundary(position, voice.direction, range)) return false;
        if (left == 0) return true;
        segment = segmentFrom(position, voice.direction, range, divisor, left);
    }
}

// No gain, none applied and no ramp to run: a call moves only its position.
bool isSilentAtRest(const Voice& voice)
{
    return voice.volumeA == 0 && voice.volumeB == 0 && voice.currentA == 0 && voice.currentB == 0 &&
           voice.rampRemaining == 0;
}

void stopVoice(Voice& voice)
{
    voice.sample = nullptr;
    voice.position = 0;
    voice.positionFraction = 0;
}

// `targets`: the voice's gains as the listener's controls let it be heard.
// With Sound false the voice only moves on: positions, loops and ends as
// mixing takes them, and the ramp's gains added up frame by frame in the
// order the mixing loops add them, so that every bit comes out the same.
template <bool Sound>
void mixVoice(Voice& voice, VoiceTargets targets, const StepDivisor& divisor, RampSettings ramp, float* out,
              int32_t frameCount)
{
    const Sample& sample = *voice.sample;
    const PlayRange range = playRangeOf(sample);
    // Only ping-pong loops play backward.
    if (!range.pingPong && voice.direction != Forward) voice.direction = Forward;

    uint64_t position = (uint64_t(uint32_t(voice.position)) << 32) | voice.positionFraction;
    const uint64_t step = (uint64_t(uint32_t(voice.stepInteger)) << 32) | voice.stepFraction;
    int32_t left = frameCount;

    // Segments while a ramp runs; the position is written back when the
    // call's frames are used up or the voice stops.
    for (;;) {
        SegmentEnd segment = segmentFrom(position, voice.direction, range, divisor, left);
        if (!setUpRamp(voice, targets, ramp)) {
            bool audible = Sound && (targets.a != 0 || targets.b != 0);
            bool sounding = audible ? mixRest<true>(voice, targets, range, divisor, position, out, left, segment)
                                    : mixRest<false>(voice, targets, range, divisor, position, out, left, segment);
            if (!sounding) {
                stopVoice(voice);
                return;
            }
            break;
        }

        // A ramp ending before the boundary cuts the segment short. The
        // ramp then hands its gains on in 8.8, and ends exactly on its targets.
        bool forward = voice.direction == Forward;
        int32_t frames = segment.frames;
        bool reachesBoundary = segment.reachesBoundary;
        if (voice.rampRemaining < frames) {
            frames = voice.rampRemaining;
            reachesBoundary = false;
        }
        if (frames > 0) {
            float gainA = gainOfApplied(voice.currentA);
            float gainB = gainOfApplied(voice.currentB);
            if constexpr (Sound) {
                position = forward ? mixRamp<true>(sample.data, position, step, out, frames, gainA, gainB,
                                                   voice.rampStepA, voice.rampStepB)
                                   : mixRamp<false>(sample.data, position, step, out, frames, gainA, gainB,
                                                    voice.rampStepA, voice.rampStepB);
            } else {
                // A ramp that ends here ends exactly on its targets, below:
                // only one cut short needs the gains it reached.
                if (frames < voice.rampRemaining) {
                    for (int32_t k = 0; k < frames; ++k) {
                        gainA += voice.rampStepA;
                        gainB += voice.rampStepB;
                    }
                }
                uint64_t distance = uint64_t(frames) * step;
                position = forward ? position + distance : position - distance;
            }
            if (Sound || frames < voice.rampRemaining) {
                voice.currentA = appliedOfGain(gainA);
                voice.currentB = appliedOfGain(gainB);
            }
            voice.rampRemaining -= frames;
        }
        if (voice.rampRemaining == 0) {
            voice.rampStepA = 0.0f;
            voice.rampStepB = 0.0f;
            voice.currentA = appliedOfTarget(targets.a);
            voice.currentB = appliedOfTarget(targets.b);
        }
        if constexpr (Sound) out += 2 * size_t(frames);
        left -= frames;

        // The boundary: wrap, reflect or stop.
        if (reachesBoundary && !takeBoundary(position, voice.direction, range)) {
            stopVoice(voice);
            return;
        }
        if (left == 0) break;
    }
    voice.position = int32_t(uint32_t(position >> 32));
    voice.positionFraction = uint32_t(position);
}

}  // namespace

VoiceTargets heardTargets(const MixControls& controls, int32_t channel, VoiceTargets targets)
{
    if (!controls.shaped || channel < 0 || channel >= maxChannels) return targets;
    if (controls.muted[channel]) return {0, 0};
    const int64_t percent = controls.channelPercent[size_t(channel)];
    if (percent == evenChannelPercent) return targets;
    // Out-of-range volume effects can make targets of any size: saturate.
    auto scaled = [percent](int32_t target) {
        return int32_t(std::clamp<int64_t>(int64_t(target) * percent / evenChannelPercent,
                                           std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    return {scaled(targets.a), scaled(targets.b)};
}

void mixVoices(Player* player, float* out, int frameCount)
{
    if (frameCount <= 0 || out == nullptr) return;
    Voice* voices = player->replayer.voices;
    const RampSettings ramp{player->replayer.rampLength, player->replayer.rampScale};
    const MixControls& controls = player->controls;
    for (size_t i = 0; i < voiceCount; ++i) {
        Voice& voice = voices[i];
        if (!voice.sample) continue;
        const uint64_t step = (uint64_t(uint32_t(voice.stepInteger)) << 32) | voice.stepFraction;
        VoiceTargets targets{voice.volumeA, voice.volumeB};
        // Voices i and i + 32 are channel i's pair.
        if (controls.shaped) targets = heardTargets(controls, int32_t(i % maxChannels), targets);
        mixVoice<true>(voice, targets, divisorOfVoice(player->lastDivisors, i, step), ramp, out, frameCount);
    }
}

void advanceVoices(Player* player, int frameCount)
{
    if (frameCount <= 0) return;
    Voice* voices = player->replayer.voices;
    const Channel* channels = player->replayer.channels;
    const RampSettings ramp{player->replayer.rampLength, player->replayer.rampScale};
    const MixControls& controls = player->controls;
    for (size_t i = 0; i < voiceCount; ++i) {
        Voice& voice = voices[i];
        if (!voice.sample) continue;
        // A voice its channel has handed over, ramped out to silence, is
        // never heard again: the channel's next note copies the sounding
        // voice over it whole. Where it is meanwhile changes no sound.
        if (channels[i % maxChannels].voice != int32_t(i) && isSilentAtRest(voice)) continue;
        const uint64_t step = (uint64_t(uint32_t(voice.stepInteger)) << 32) | voice.stepFraction;
        VoiceTargets targets{voice.volumeA, voice.volumeB};
        if (controls.shaped) targets = heardTargets(controls, int32_t(i % maxChannels), targets);
        mixVoice<false>(voice, targets, divisorOfVoice(player->lastDivisors, i, step), ramp, nullptr, frameCount);
    }
}
