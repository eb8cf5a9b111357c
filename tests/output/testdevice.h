// A wave-out device for tests: it records what the output stream hands it,
// and the test decides how many bytes it has played.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "audio/ring.h"
#include "replayer/state.h"
#include "module/stream.h"
#include "platform/waveout.h"
#include "tests/common/testplayer.h"

struct TestDevice {
    bool openSucceeds = true;
    int opens = 0;
    int playCalls = 0;
    int resets = 0;
    int closes = 0;
    int32_t openedRate = 0;
    const int16_t* ring = nullptr;
    int32_t ringBytes = 0;
    std::atomic<uint32_t> bytes{0};         // what bytesPlayed reports
    std::atomic<uint32_t> polls{0};         // calls of bytesPlayed
    std::atomic<uint32_t> blocksWritten{0}; // calls of ringWritten
    std::atomic<int32_t> lastWrittenOffset{-1};
};

inline TestDevice testDevice;

inline void resetTestDevice()
{
    testDevice.openSucceeds = true;
    testDevice.opens = testDevice.playCalls = testDevice.resets = testDevice.closes = 0;
    testDevice.openedRate = 0;
    testDevice.ring = nullptr;
    testDevice.ringBytes = 0;
    testDevice.bytes = 0;
    testDevice.polls = 0;
    testDevice.blocksWritten = 0;
    testDevice.lastWrittenOffset = -1;
}

inline void installTestDevice()
{
    WaveOutDevice device{};
    device.open = [](int32_t rate) {
        ++testDevice.opens;
        testDevice.openedRate = rate;
        return testDevice.openSucceeds;
    };
    device.playLooping = [](const int16_t* frames, int32_t byteCount) {
        ++testDevice.playCalls;
        testDevice.ring = frames;
        testDevice.ringBytes = byteCount;
    };
    device.bytesPlayed = [] {
        uint32_t value = testDevice.bytes.load(std::memory_order_acquire);
        testDevice.polls.fetch_add(1, std::memory_order_acq_rel);
        return value;
    };
    device.ringWritten = [](int32_t offset, int32_t) {
        testDevice.lastWrittenOffset.store(offset, std::memory_order_relaxed);
        testDevice.blocksWritten.fetch_add(1, std::memory_order_release);
    };
    device.reset = [] { ++testDevice.resets; };
    device.close = [] { ++testDevice.closes; };
    installWaveOut(device);
}

// Stand-ins for the five stream callbacks: openAudio only asks that they
// are there.
inline void* noOpen(const char*) { return nullptr; }
inline void noClose(void*) {}
inline int32_t noRead(void*, int32_t, void*) { return 0; }
inline void* noSeek(void* handle, int32_t, int32_t) { return handle; }
inline int32_t noTell(void*) { return 0; }

inline void registerStandInCallbacks()
{
    registerStreamCallbacks(&testPlayer.streams, noOpen, noClose, noRead, noSeek, noTell);
}

// Threads of this process, from the kernel's own list.
inline int threadCount()
{
    int count = 0;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}
