#include "audio/output.h"

#include <cstdlib>
#include <new>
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

namespace {

constexpr int pollMilliseconds = 5;
constexpr int stopWaitMilliseconds = 50;
constexpr int32_t bytesPerFrame = 4;   // two 16-bit samples

RingFollower startFollowing(const Player* player)
{
    const bool sized = player->blockFrames > 0 && player->ringFrames > 0;
    return {waveOut(), sized ? player->blockFrames : 0, sized ? uint64_t(player->ringFrames) * bytesPerFrame : 0,
            player->bytesAtRingStart, 0};
}

void refillBehind(Player* player, RingFollower& follower)
{
    if (follower.frames <= 0) return;
    const int32_t frames = follower.frames;
    uint32_t bytes = follower.device.bytesPlayed();
    follower.ringPosition = (follower.ringPosition + uint32_t(bytes - follower.lastBytes)) % follower.ringBytes;
    follower.lastBytes = bytes;
    int32_t playingBlock = int32_t(follower.ringPosition / bytesPerFrame / uint64_t(frames));
    // Refill what the device has left behind, oldest first; the block being
    // played and those after it still hold the last pass's sound.
    while (player->nextBlock != playingBlock) {
        player->mixing.store(true, std::memory_order_release);
        int32_t block = player->nextBlock;
        mixBlock(player);
        follower.device.ringWritten(block * frames * bytesPerFrame, frames * bytesPerFrame);
        player->mixing.store(false, std::memory_order_release);
        if (player->nextBlock == block) break;   // nothing was mixed; never spin on it
    }
}

}  // namespace

bool openAudio(Player* player, int32_t rate)
{
    if (!player) return failWith("no player to open the sound device for");
    // The song is read through the stream callbacks; without them there is
    // nothing to play and the device is left alone.
    if (!streamCallbacksComplete(player->streams)) return failWith("no sound: the song input is not set up");
    closeAudio(player);
    player->replayer.outputRate = rate;
    clearFailure();
    if (!waveOut().open(rate)) {
        // Whatever an earlier device was sized for no longer applies.
        player->blockFrames = 0;
        player->ringFrames = 0;
        // The device says why where it knows; this is only the fallback.
        if (failureReason()[0] == '\0') failWith("no sound device at %d Hz", int(rate));
        return false;
    }
    player->deviceOpen = true;
    configureOutput(player, rate);
    return true;
}

void closeAudio(Player* player)
{
    if (!player) return;
    // Closing under a running streaming thread would leave it mixing into a
    // ring that the next openAudio may size differently: end it first.
    if (player->streamThreadHandle) stopPlayback(player);
    if (!player->deviceOpen) return;
    waveOut().reset();
    waveOut().close();
    player->deviceOpen = false;
    player->ringHandedOver = false;
}

Module* openModule(Player* player, const char* name)
{
    if (!player) {
        failWith("no player to load the song %s into", name);
        return nullptr;
    }
    freeModule(player);
    Module* song = loadModule(player->streams, name);
    if (!song) return nullptr;
    player->song = song;
    return song;
}

bool freeModule(Player* player)
{
    if (!player || !player->song) return false;
    // A song is released only once no block of it is being mixed and
    // playback has stopped.
    while (player->mixing.load(std::memory_order_acquire)) std::this_thread::yield();
    stopPlayback(player);
    player->run.active = false;
    releaseModule(player->song);
    player->song = nullptr;
    return true;
}

bool startPlayback(Player* player, Module* song)
{
    if (!player) return failWith("no player to play with");
    if (!song) return failWith("no song to play");
    stopPlayback(player);
    resetPlayState(&player->replayer, song);
    player->playingSong = song;

    // Without a device (or with sizes never set) the show runs silently: no
    // ring, no thread, and nothing divides by the zero sizes.
    if (!player->deviceOpen || player->blockFrames <= 0 || player->ringFrames <= 0) return true;

    const WaveOutDevice& device = waveOut();
    // A ring handed over before is still looping; stop it so that the
    // pre-mix below does not write under the device and the new song is the
    // one heard, from its start.
    if (player->ringHandedOver) {
        device.reset();
        player->ringHandedOver = false;
    }
    if (!allocateRings(player)) {
        player->playingSong = nullptr;
        return failWith("no sound: out of memory for the %d-frame output ring", int(player->ringFrames));
    }

    // The whole ring, in ring order, before the device hears any of it.
    player->nextBlock = 0;
    for (int32_t block = 0; block < blockCount(player); ++block) mixBlock(player);

    player->bytesAtRingStart = device.bytesPlayed();
    device.playLooping(player->pcmRing, player->ringFrames * bytesPerFrame);
    player->ringHandedOver = true;

    player->stopRequested.store(false, std::memory_order_release);
    player->threadFinished.store(false, std::memory_order_release);
    if (!platformHasThreads()) {
        // A browser page runs no thread of ours: the page's audio callback
        // refills instead (refillOutput).
        player->polledFollower = startFollowing(player);
        player->polledPlayback = true;
        return true;
    }
    player->streamThreadHandle = player->seams.startThread(streamThread, player, ThreadPriority::TimeCritical);
    if (!player->streamThreadHandle) {
        // Nothing would refill the ring: the device would loop the pre-mixed
        // second for ever. Silence is the better failure.
        device.reset();
        player->ringHandedOver = false;
        releaseMixRing(player);
        player->playingSong = nullptr;
        return failWith("no sound: the streaming thread could not be started");
    }
    return true;
}

bool stopPlayback(Player* player)
{
    if (!player) return false;
    player->stopRequested.store(true, std::memory_order_release);
    player->polledPlayback = false;
    // A block lasts a few milliseconds at most: spin rather than sleep.
    while (player->mixing.load(std::memory_order_acquire)) std::this_thread::yield();
    if (player->streamThreadHandle) {
        while (!player->threadFinished.load(std::memory_order_acquire)) sleepMilliseconds(stopWaitMilliseconds);
        joinThread(player->streamThreadHandle);
        player->streamThreadHandle = nullptr;
    }
    // pcmRing stays: the device keeps looping the last ring until closeAudio.
    releaseMixRing(player);
    player->playingSong = nullptr;
    return true;
}

uint32_t bytesPlayedSinceStart(const Player* player)
{
    if (!player || !player->deviceOpen || !player->ringHandedOver) return 0;
    return waveOut().bytesPlayed() - player->bytesAtRingStart;
}

void pauseAudio(Player* player, bool paused)
{
    if (player && player->deviceOpen) waveOut().pause(paused);
}

int streamThread(void* argument)
{
    auto* player = static_cast<Player*>(argument);
    RingFollower follower = startFollowing(player);
    while (!player->stopRequested.load(std::memory_order_acquire)) {
        refillBehind(player, follower);
        sleepMilliseconds(pollMilliseconds);
    }
    player->threadFinished.store(true, std::memory_order_release);
    return 0;
}

void refillOutput(Player* player)
{
    if (player && player->polledPlayback && !player->stopRequested.load(std::memory_order_acquire))
        refillBehind(player, player->polledFollower);
}

Player* createPlayer()
{
    // Made in zeroed memory of our own rather than by a throwing new: the
    // Windows show links no C++ runtime to throw with.
    void* memory = std::calloc(1, sizeof(Player));
    if (!memory) {
        failWith("out of memory for the player");
        return nullptr;
    }
    // Where the C++ runtime throws (the C library catches it at its
    // boundary), the memory goes back should a member's construction throw.
    struct Unless {
        void* memory;
        ~Unless() { std::free(memory); }
    } release{memory};
    Player* player = new (memory) Player{};
    release.memory = nullptr;
    return player;
}

void destroyPlayer(Player* player)
{
    if (!player) return;
    freeModule(player);
    stopPlayback(player);
    closeAudio(player);
    releaseMixRing(player);
    std::free(player->pcmRing);
    player->~Player();
    std::free(player);
}
