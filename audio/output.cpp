#include "audio/output.h"

#include <thread>

#include "audio/ring.h"
#include "audio/voice.h"
#include "module/stream.h"
#include "module/xmloader.h"
#include "platform/failure.h"
#include "platform/thread.h"
#include "platform/waveout.h"
#include "replayer/sequencer.h"
#include "replayer/state.h"

int32_t bufferMilliseconds = 1000;
int32_t blockFrames = 0;
int32_t ringFrames = 0;
int16_t* pcmRing = nullptr;
float* mixRing = nullptr;
int32_t nextBlock = 0;
Module* playingSong = nullptr;

std::atomic<bool> stopRequested{false};
std::atomic<bool> mixing{false};
std::atomic<bool> threadFinished{false};

namespace {

bool deviceOpen = false;
// The device loops pcmRing from the moment it is handed over until a reset.
bool ringHandedOver = false;
PlatformThread* streamThreadHandle = nullptr;
// The device's byte count when it started at the ring's first byte.
uint32_t bytesAtRingStart = 0;

constexpr int pollMilliseconds = 5;
constexpr int stopWaitMilliseconds = 50;
constexpr int32_t bytesPerFrame = 4;   // two 16-bit samples

// Where the device plays in the ring, carried from one refill pass to the
// next. Everything the pass needs is fixed while playback runs; copying it
// keeps the pass free of locks, allocation and function-local statics.
struct RingFollower {
    WaveOutDevice device;
    int32_t frames;
    uint64_t ringBytes;
    // The device's count is 32 bits and wraps after about 6.8 hours; 2^32 is
    // no multiple of the ring, so the ring position is carried forward by the
    // difference of successive counts rather than taken from the count.
    uint32_t lastBytes;
    uint64_t ringPosition;   // byte offset of the play position in the ring
};

// Playback started without a streaming thread: refillOutput does its work.
bool polledPlayback = false;
RingFollower polledFollower{};

// A song is released only once no block of it is being mixed and playback
// has stopped.
void stopBeforeRelease(Module* song)
{
    while (mixing.load(std::memory_order_acquire)) std::this_thread::yield();
    stopPlayback(song);
}

#if !defined(_WIN32)
// Done as the program starts, for the programs that play without the show's
// start-up: any program that can play has this file, and a song loaded before
// openAudio still gets its tick. The show's start-up installs them itself,
// and that is all the Windows show has: it relies on no static initialiser.
[[maybe_unused]] const bool songHooksInstalled = [] {
    installSongHooks();
    return true;
}();
#endif

RingFollower startFollowing()
{
    const bool sized = blockFrames > 0 && ringFrames > 0;
    return {waveOut(), sized ? blockFrames : 0, sized ? uint64_t(ringFrames) * bytesPerFrame : 0,
            bytesAtRingStart, 0};
}

void refillBehind(RingFollower& follower)
{
    if (follower.frames <= 0) return;
    const int32_t frames = follower.frames;
    uint32_t bytes = follower.device.bytesPlayed();
    follower.ringPosition = (follower.ringPosition + uint32_t(bytes - follower.lastBytes)) % follower.ringBytes;
    follower.lastBytes = bytes;
    int32_t playingBlock = int32_t(follower.ringPosition / bytesPerFrame / uint64_t(frames));
    // Refill what the device has left behind, oldest first; the block being
    // played and those after it still hold the last pass's sound.
    while (nextBlock != playingBlock) {
        mixing.store(true, std::memory_order_release);
        int32_t block = nextBlock;
        mixBlock();
        follower.device.ringWritten(block * frames * bytesPerFrame, frames * bytesPerFrame);
        mixing.store(false, std::memory_order_release);
        if (nextBlock == block) break;   // nothing was mixed; never spin on it
    }
}

}  // namespace

// The song input sits below the replayer and the output stream, so they hand
// it what it calls up into.
void installSongHooks()
{
    installSongTickHandler(playerTick);
    installSongReleaseHook(stopBeforeRelease);
}

bool openAudio(int32_t rate)
{
    // The song is read through the stream callbacks; without them there is
    // nothing to play and the device is left alone.
    if (!streamCallbacksComplete()) return failWith("no sound: the song input is not set up");
    closeAudio();
    outputRate = rate;
    clearFailure();
    if (!waveOut().open(rate)) {
        // Whatever an earlier device was sized for no longer applies.
        blockFrames = 0;
        ringFrames = 0;
        // The device says why where it knows; this is only the fallback.
        if (failureReason()[0] == '\0') failWith("no sound device at %d Hz", int(rate));
        return false;
    }
    deviceOpen = true;
    configureOutput(rate);
    return true;
}

void closeAudio()
{
    // Closing under a running streaming thread would leave it mixing into a
    // ring that the next openAudio may size differently: end it first.
    if (streamThreadHandle && playingSong) stopPlayback(playingSong);
    if (!deviceOpen) return;
    waveOut().reset();
    waveOut().close();
    deviceOpen = false;
    ringHandedOver = false;
}

bool failNextThreadStart = false;

bool startPlayback(Module* song)
{
    if (!song) return failWith("no song to play");
    stopPlayback(song);
    resetPlayState(song);
    playingSong = song;

    // Without a device (or with sizes never set) the show runs silently: no
    // ring, no thread, and nothing divides by the zero sizes.
    if (!deviceOpen || blockFrames <= 0 || ringFrames <= 0) return true;

    const WaveOutDevice& device = waveOut();
    // A ring handed over before is still looping; stop it so that the
    // pre-mix below does not write under the device and the new song is the
    // one heard, from its start.
    if (ringHandedOver) {
        device.reset();
        ringHandedOver = false;
    }
    if (!allocateRings()) {
        playingSong = nullptr;
        return failWith("no sound: out of memory for the %d-frame output ring", int(ringFrames));
    }

    // The whole ring, in ring order, before the device hears any of it.
    nextBlock = 0;
    for (int32_t block = 0; block < blockCount(); ++block) mixBlock();

    bytesAtRingStart = device.bytesPlayed();
    device.playLooping(pcmRing, ringFrames * bytesPerFrame);
    ringHandedOver = true;

    stopRequested.store(false, std::memory_order_release);
    threadFinished.store(false, std::memory_order_release);
    if (!platformHasThreads()) {
        // A browser page runs no thread of ours: the page's audio callback
        // refills instead (refillOutput).
        polledFollower = startFollowing();
        polledPlayback = true;
        return true;
    }
    if (failNextThreadStart) {
        failNextThreadStart = false;
    } else {
        streamThreadHandle = startThread(streamThread, ThreadPriority::TimeCritical);
    }
    if (!streamThreadHandle) {
        // Nothing would refill the ring: the device would loop the pre-mixed
        // second for ever. Silence is the better failure.
        device.reset();
        ringHandedOver = false;
        releaseMixRing();
        playingSong = nullptr;
        return failWith("no sound: the streaming thread could not be started");
    }
    return true;
}

bool stopPlayback(Module* song)
{
    if (!song) return false;
    stopRequested.store(true, std::memory_order_release);
    polledPlayback = false;
    // A block lasts a few milliseconds at most: spin rather than sleep.
    while (mixing.load(std::memory_order_acquire)) std::this_thread::yield();
    if (streamThreadHandle) {
        while (!threadFinished.load(std::memory_order_acquire)) sleepMilliseconds(stopWaitMilliseconds);
        joinThread(streamThreadHandle);
        streamThreadHandle = nullptr;
    }
    // pcmRing stays: the device keeps looping the last ring until closeAudio.
    releaseMixRing();
    playingSong = nullptr;
    return true;
}

uint32_t bytesPlayedSinceStart()
{
    if (!deviceOpen || !ringHandedOver) return 0;
    return waveOut().bytesPlayed() - bytesAtRingStart;
}

void pauseAudio(bool paused)
{
    if (deviceOpen) waveOut().pause(paused);
}

int streamThread()
{
    RingFollower follower = startFollowing();
    while (!stopRequested.load(std::memory_order_acquire)) {
        refillBehind(follower);
        sleepMilliseconds(pollMilliseconds);
    }
    threadFinished.store(true, std::memory_order_release);
    return 0;
}

void refillOutput()
{
    if (polledPlayback && !stopRequested.load(std::memory_order_acquire)) refillBehind(polledFollower);
}
