// The voice mixer against a plain frame-by-frame loop that applies the same
// rules with a test per frame, run side by side: 32 looping voices mixed
// in calls of one 884-frame block. Items are voice-frames.
//
// Song/*: the show's own song played through the replayer and the block
// mixer, as the streaming thread plays it; items are output frames. The
// mixer's share of a real song has short loops, many silent voices and
// frequent ramps, which the synthetic voices above do not show.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "audio/engine.h"

namespace {

constexpr int benchVoices = 32;
constexpr int blockFrames = 884;

// The player whose voices the synthetic benchmarks mix.
Player& benchPlayer()
{
    static Player* player = new Player{};
    return *player;
}
Voice (&voices)[voiceCount] = benchPlayer().replayer.voices;
int32_t& rampLength = benchPlayer().replayer.rampLength;
float& rampScale = benchPlayer().replayer.rampScale;

struct BenchSamples {
    std::vector<Sample> samples;
    BenchSamples()
    {
        std::mt19937 random(7);
        samples.resize(8);
        for (size_t n = 0; n < samples.size(); ++n) {
            Sample& s = samples[n];
            s.length = 20000 + uint32_t(n) * 3000;
            s.data = allocateSampleFrames(s.length);
            for (uint32_t i = 0; i < s.length; ++i) s.data[i] = int16_t(random() & 0xffff);
            s.loopStart = 2000 + uint32_t(n) * 500;
            s.loopLength = s.length - s.loopStart;
            s.loopMode = n % 4 == 3 ? LoopPingPong : LoopForward;
            uint32_t end = s.loopStart + s.loopLength;
            s.data[end] = s.loopMode == LoopForward ? s.data[s.loopStart] : s.data[end - 1];
        }
    }
    ~BenchSamples()
    {
        for (Sample& s : samples) releaseSampleFrames(s.data);
    }
};

BenchSamples& benchSamples()
{
    static BenchSamples samples;
    return samples;
}

// 32 voices at steady gains over notes a few octaves apart.
void setUpVoices()
{
    std::memset(voices, 0, sizeof voices);
    benchPlayer().replayer.outputRate = 44100;
    rampLength = 128;
    rampScale = 1.0f / 128.0f;
    std::mt19937 random(11);
    std::vector<Sample>& samples = benchSamples().samples;
    for (int i = 0; i < voiceCount; ++i) {
        Voice& v = voices[i];
        v.index = i;
        v.stepInteger = 1;
        if (i >= benchVoices) continue;
        v.sample = &samples[size_t(i) % samples.size()];
        double step = 0.25 * std::exp2(double(random() % 3000) / 1000.0);
        uint64_t fixed = uint64_t(step * 4294967296.0);
        v.stepInteger = int32_t(fixed >> 32);
        v.stepFraction = uint32_t(fixed);
        v.position = int32_t(random() % v.sample->length);
        v.direction = 1;
        v.volumeA = int32_t(20 + random() % 100);
        v.volumeB = int32_t(20 + random() % 100);
        v.rampFromA = v.volumeA;
        v.rampFromB = v.volumeB;
        v.currentA = v.volumeA * 256;
        v.currentB = v.volumeB * 256;
    }
}

// Moves every voice's targets so that each call starts a ramp; with the ramp
// as long as the call, the whole call runs on the ramp path.
void retarget(int call)
{
    for (int i = 0; i < benchVoices; ++i) {
        voices[i].volumeA = 40 + (call + i) % 2 * 60;
        voices[i].volumeB = 100 - (call + i) % 2 * 60;
    }
}

// The same rules, one frame at a time: the boundary and the ramp are tested
// on every frame. (The benchmark's loops are far longer than a step, so one
// reflection per boundary is enough here.)
void mixFrameByFrame(float* out, int frameCount)
{
    const float inverse255 = 0.003921569f;
    for (Voice& v : voices) {
        if (!v.sample || frameCount <= 0) continue;
        const Sample& s = *v.sample;
        const int64_t start = int64_t(s.loopStart) << 32;
        const int64_t end = int64_t(s.loopStart + s.loopLength) << 32;
        const int64_t length = int64_t(s.loopLength) << 32;
        int64_t p = (int64_t(v.position) << 32) | v.positionFraction;
        const int64_t step = (int64_t(v.stepInteger) << 32) | v.stepFraction;

        if (!(v.rampRemaining != 0 && v.volumeA == v.rampFromA && v.volumeB == v.rampFromB)) {
            v.rampFromA = v.volumeA;
            v.rampFromB = v.volumeB;
            int dA = v.volumeA - (v.currentA >> 8);
            int dB = v.volumeB - (v.currentB >> 8);
            v.rampStepA = float(dA * double(inverse255) * double(rampScale));
            v.rampStepB = float(dB * double(inverse255) * double(rampScale));
            v.rampRemaining = (dA || dB) ? rampLength : 0;
        }
        float gA = float(v.currentA) * 0.00390625f * inverse255;
        float gB = float(v.currentB) * 0.00390625f * inverse255;
        const float steadyA = float(v.volumeA) * inverse255;
        const float steadyB = float(v.volumeB) * inverse255;
        bool stopped = false;
        for (int k = 0; k < frameCount; ++k) {
            int32_t i = int32_t(p >> 32);
            double t = double(int32_t(uint32_t(p) >> 1)) * (1.0 / 2147483648.0);
            double value = double(s.data[i]) + double(s.data[i + 1] - s.data[i]) * t;
            float a = steadyA;
            float b = steadyB;
            if (v.rampRemaining) {
                a = gA;
                b = gB;
                gA += v.rampStepA;
                gB += v.rampStepB;
                if (--v.rampRemaining == 0) {
                    v.rampStepA = v.rampStepB = 0.0f;
                    v.currentA = v.volumeA * 256;
                    v.currentB = v.volumeB * 256;
                }
            }
            out[2 * k] += float(value) * a;
            out[2 * k + 1] += float(value) * b;
            const bool forward = v.direction == 1;
            p += forward ? step : -step;
            if (forward ? p >= end : p <= start) {
                // A segment of the mixer ends here: the ramp's gains are rounded to 8.8.
                if (v.rampRemaining) {
                    v.currentA = int32_t(std::lround(double(gA) * 65280.0));
                    v.currentB = int32_t(std::lround(double(gB) * 65280.0));
                    gA = float(v.currentA) * 0.00390625f * inverse255;
                    gB = float(v.currentB) * 0.00390625f * inverse255;
                }
                if (forward) {
                    if (s.loopMode & LoopForward) {
                        do p -= length; while (p >= end);
                    } else if (s.loopMode & LoopPingPong) {
                        p = 2 * end - p - 1;
                        v.direction = 2;
                    } else {
                        stopped = true;
                        break;
                    }
                } else {
                    p = 2 * start - p - 1;
                    v.direction = 1;
                }
            }
        }
        if (v.rampRemaining) {
            v.currentA = int32_t(std::lround(double(gA) * 65280.0));
            v.currentB = int32_t(std::lround(double(gB) * 65280.0));
        }
        if (stopped) {
            v.sample = nullptr;
            p = 0;
        }
        v.position = int32_t(p >> 32);
        v.positionFraction = uint32_t(p);
    }
}

void segmented(float* out, int frames) { mixVoices(&benchPlayer(), out, frames); }

// Calls of `frames` frames into a cleared buffer, as many as the benchmark takes.
template <void (*Mix)(float*, int), int frames>
void mixCalls(benchmark::State& state)
{
    alignas(16) static float out[2 * frames];
    for (auto _ : state) {
        std::memset(out, 0, sizeof out);
        Mix(out, frames);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}

template <void (*Mix)(float*, int)>
void steadyVoices(benchmark::State& state)
{
    setUpVoices();
    mixCalls<Mix, blockFrames>(state);
    state.SetItemsProcessed(state.iterations() * benchVoices * blockFrames);
}

template <void (*Mix)(float*, int)>
void rampingVoices(benchmark::State& state)
{
    setUpVoices();
    rampLength = blockFrames;
    rampScale = 1.0f / float(blockFrames);
    alignas(16) static float out[2 * blockFrames];
    int call = 0;
    for (auto _ : state) {
        retarget(call++);
        std::memset(out, 0, sizeof out);
        Mix(out, blockFrames);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * benchVoices * blockFrames);
}

// What a call costs a voice besides its frames: calls of 12 frames, as the
// short stretch of a block split at a tick, over the 32 voices, every other
// one ramped down to silence as a voice the channel handed on.
void shortCalls(benchmark::State& state)
{
    setUpVoices();
    for (int i = 1; i < benchVoices; i += 2) {
        voices[i].volumeA = voices[i].volumeB = 0;
        voices[i].rampFromA = voices[i].rampFromB = 0;
        voices[i].currentA = voices[i].currentB = 0;
    }
    mixCalls<segmented, 12>(state);
    state.SetItemsProcessed(state.iterations() * benchVoices);
}

// The first 1000 blocks (20 s) of the show's song, from the start each time,
// mixed and converted as the output stream does it.
void songBlocks(benchmark::State& state)
{
    std::ifstream file(FH_SOURCE_DIR "/assets/remix2.xm", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Player* player = createPlayer();
    if (!player || !openSong(player, bytes.data(), bytes.size())) {
        state.SkipWithError("assets/remix2.xm could not be loaded");
        destroyPlayer(player);
        return;
    }
    constexpr int blocks = 1000;
    std::vector<float> floatStore(2 * size_t(blockFrames) + 4);
    float* floats = alignMixBlock(floatStore.data());
    std::vector<int16_t> pcm(2 * size_t(blockFrames) * blocks);
    RenderPlan plan;
    plan.limitFrames = int64_t(blocks) * blockFrames;
    plan.endAtRepeat = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (!startRender(player, plan) || renderBlockFrames(player) != blockFrames) {
            state.SkipWithError("the render did not start");
            break;
        }
        state.ResumeTiming();
        for (int block = 0; block < blocks; ++block) {
            std::fill(floats, floats + 2 * size_t(blockFrames), 0.0f);
            renderBlockFloats(player, floats);
            convertToPcm16(pcm.data() + 2 * size_t(block) * blockFrames, floats, blockFrames);
        }
        benchmark::DoNotOptimize(pcm.data());
        state.PauseTiming();
        endRender(player);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * blocks * int64_t(blockFrames));
    destroyPlayer(player);
}

BENCHMARK_TEMPLATE(steadyVoices, segmented)->Name("Steady/mixVoices");
BENCHMARK_TEMPLATE(steadyVoices, mixFrameByFrame)->Name("Steady/frameByFrame");
BENCHMARK_TEMPLATE(rampingVoices, segmented)->Name("Ramping/mixVoices");
BENCHMARK_TEMPLATE(rampingVoices, mixFrameByFrame)->Name("Ramping/frameByFrame");
BENCHMARK(shortCalls)->Name("ShortCalls/voiceCalls");
BENCHMARK(songBlocks)->Name("Song/remix2")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
