// What the device plays of a real song, byte for byte against the blocks the
// block mixer makes on its own and against the offline renderer: once through
// a test device that plays as fast as the streaming thread keeps up, and once
// in real time through SDL's disk audio driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "audio/ring.h"
#include "replayer/state.h"
#include "module/memorystream.h"
#include "module/xmloader.h"
#include "tests/output/testdevice.h"
#include "audio/engine.h"
#include "tests/common/testplayer.h"

namespace {

constexpr int32_t rate = 44100;
constexpr size_t blockBytes = 884 * 4;
constexpr size_t ringBytes = 88400 * 4;
constexpr int captureSeconds = 11;
constexpr size_t captureBytes = size_t(captureSeconds) * rate * 4;

const char* songPath = FH_TESTDATA "/milky-theday.xm";

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The song's first `bytes` of PCM from mixBlock alone, block by block; empty
// when the song does not load.
std::vector<uint8_t> mixedAlone(const std::vector<uint8_t>& xm, size_t bytes)
{
    Module* song = loadModuleFromMemory(xm.data(), xm.size());
    if (!song) return {};
    configureOutput(&testPlayer, rate);
    resetPlayState(&testReplayer, song);
    playingSong = song;
    std::vector<uint8_t> pcm(bytes);
    if (allocateRings(&testPlayer)) {
        nextBlock = 0;
        for (size_t at = 0; at < bytes; at += blockBytes) {
            const uint8_t* block = reinterpret_cast<const uint8_t*>(pcmRing) + size_t(nextBlock) * blockBytes;
            mixBlock(&testPlayer);
            std::memcpy(pcm.data() + at, block, std::min(blockBytes, bytes - at));
        }
    } else {
        pcm.clear();
    }
    releaseTestSong(song);
    return pcm;
}

#ifdef FH_XMRENDER
// The data chunk of a WAV file.
std::vector<uint8_t> wavData(const std::vector<uint8_t>& wav)
{
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        uint32_t size;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (std::memcmp(wav.data() + at, "data", 4) == 0) {
            size_t end = std::min(wav.size(), at + 8 + size_t(size));
            return {wav.begin() + long(at + 8), wav.begin() + long(end)};
        }
        at += 8 + size + (size & 1);
    }
    return {};
}
#endif

// Index of the first byte that differs, or -1.
long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return long(i);
    return -1;
}

class OutputCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        xm = readFile(songPath);
        ASSERT_FALSE(xm.empty()) << songPath;
        expected = mixedAlone(xm, captureBytes);
        ASSERT_EQ(expected.size(), captureBytes);
        // The song is not silent over this stretch, or the comparison would
        // prove little.
        ASSERT_NE(std::count(expected.begin(), expected.end(), 0), long(expected.size()));
    }

    std::vector<uint8_t> xm;
    std::vector<uint8_t> expected;
};

// Takes captureBytes from the test device's ring into `played` in chunks that
// do not line up with blocks, as a sound card does, and tells the device how
// far it got after each; afterChunk hears how many chunks were taken. Block g
// of the song sits in the ring once the streaming thread has refilled the
// ring g - 99 times past the pre-mix.
//
// The device waits until the block it will then be in holds its song block:
// not only the block of the last byte it takes, which is one block less when
// the chunk ends on a block boundary (every 905,216 bytes: 256 blocks, 221
// chunks). Stopped in a block not yet refilled, the device would be a whole
// ring ahead of the last refill, and the streaming thread, which reads the
// position modulo the ring, would find its next block to mix to be the one
// being played and mix nothing: a stall no real sound card can make, since
// one never waits for the ring.
template <typename AfterChunk>
void playLikeASoundCard(const uint8_t* ring, std::vector<uint8_t>& played, AfterChunk afterChunk)
{
    played.reserve(captureBytes);
    constexpr size_t chunk = 4096;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (played.size() < captureBytes) {
        size_t n = std::min(chunk, captureBytes - played.size());
        size_t lastBlock = (played.size() + n) / blockBytes;
        while (lastBlock >= 100 && testDevice.blocksWritten.load(std::memory_order_acquire) < lastBlock - 99) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the ring is not refilled";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (size_t i = 0; i < n; ++i) played.push_back(ring[(played.size()) % ringBytes]);
        testDevice.bytes.store(uint32_t(played.size()), std::memory_order_release);
        afterChunk(played.size() / chunk);
    }
}

TEST_F(OutputCapture, TestDevicePlaysWhatTheBlockMixerMakes)
{
    resetTestDevice();
    installTestDevice();
    testPlayer.streams = memoryStreamCallbacks();
    ASSERT_TRUE(openAudio(&testPlayer, rate));
    ASSERT_TRUE(openSong(&testPlayer, xm.data(), xm.size()));
    Module* song = testPlayer.song;
    ASSERT_TRUE(startPlayback(&testPlayer, song));
    ASSERT_EQ(testDevice.ringBytes, int32_t(ringBytes));

    const auto* ring = reinterpret_cast<const uint8_t*>(testDevice.ring);
    std::vector<uint8_t> played;
    playLikeASoundCard(ring, played, [](size_t) {});

    EXPECT_TRUE(freeModule(&testPlayer));
    closeAudio(&testPlayer);
    installDefaultWaveOut();
    EXPECT_EQ(firstDifference(played, expected, captureBytes), -1);
}

// The engine's playback of the same song, with scans of it run on the main
// thread while the streaming thread mixes: a scan runs on a replayer and a
// copy of the song of its own, so the device gets the same bytes.
TEST_F(OutputCapture, AScanDuringPlaybackLeavesWhatTheDeviceGetsAlone)
{
    resetTestDevice();
    installTestDevice();
    ASSERT_TRUE(openSong(&testPlayer, xm.data(), xm.size()));
    ASSERT_TRUE(openPlaybackDevice(&testPlayer));
    RenderPlan plan;
    plan.limitFrames = int64_t(600) * rate;
    plan.endAtRepeat = false;
    ASSERT_TRUE(playSong(&testPlayer, plan));
    const auto* ring = reinterpret_cast<const uint8_t*>(testDevice.ring);
    ASSERT_NE(ring, nullptr);

    std::vector<uint8_t> played;
    int scans = 0;
    playLikeASoundCard(ring, played, [&scans](size_t chunks) {
        // A scan from the top and one from further on, now and then, while
        // the streaming thread refills behind the device.
        if (chunks % 100 == 0) {
            const int32_t order = scans % 2 == 0 ? 0 : songOf(&testPlayer)->songLength / 2;
            EXPECT_GT(scanSong(&testPlayer, order, int64_t(600) * rate).frames, 0);
            ++scans;
        }
    });
    EXPECT_GE(scans, 4);
    stopSong(&testPlayer);
    closeSong(&testPlayer);
    closePlaybackDevice(&testPlayer);
    installDefaultWaveOut();
    EXPECT_EQ(firstDifference(played, expected, captureBytes), -1);
}

#ifdef FH_XMRENDER
TEST_F(OutputCapture, OfflineRendererWritesTheSameBlocks)
{
    std::string wav = ::testing::TempDir() + "output_capture_" + std::to_string(getpid()) + ".wav";
    std::string command = std::string(FH_XMRENDER) + " \"" + songPath + "\" \"" + wav + "\" --seconds " +
                          std::to_string(captureSeconds) + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<uint8_t> rendered = wavData(readFile(wav));
    std::remove(wav.c_str());
    ASSERT_GE(rendered.size(), captureBytes);
    EXPECT_EQ(firstDifference(rendered, expected, captureBytes), -1);
}
#endif

// SDL's disk driver writes everything the device plays to a file, in real
// time, silence included: while the device waits for its ring (through the
// pre-mix) SDL feeds it whole callbacks of silence.
TEST_F(OutputCapture, SoundDeviceThroughSdlDiskDriver)
{
    std::string file = ::testing::TempDir() + "output_capture_" + std::to_string(getpid()) + ".pcm";
    std::remove(file.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    installDefaultWaveOut();
    testPlayer.streams = memoryStreamCallbacks();
    ASSERT_TRUE(openAudio(&testPlayer, rate));
    ASSERT_TRUE(openSong(&testPlayer, xm.data(), xm.size()));
    Module* song = testPlayer.song;
    ASSERT_TRUE(startPlayback(&testPlayer, song));
    std::this_thread::sleep_for(std::chrono::milliseconds(captureSeconds * 1000 + 1500));
    EXPECT_TRUE(freeModule(&testPlayer));
    closeAudio(&testPlayer);
    std::vector<uint8_t> disk = readFile(file);
    std::remove(file.c_str());

    // The ring starts at a callback boundary after nothing but silence.
    constexpr size_t callbackBytes = 1024 * 4;
    size_t start = 0;
    while (start + captureBytes <= disk.size() &&
           std::memcmp(disk.data() + start, expected.data(), captureBytes) != 0) {
        ASSERT_TRUE(std::all_of(disk.begin() + long(start), disk.begin() + long(start + callbackBytes),
                                [](uint8_t b) { return b == 0; }))
            << "sound before the ring at byte " << start;
        start += callbackBytes;
    }
    ASSERT_LE(start + captureBytes, disk.size())
        << "captured " << disk.size() << " bytes; no stretch of " << captureBytes << " bytes matches";
}

}  // namespace
