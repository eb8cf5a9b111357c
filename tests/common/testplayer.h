// One player for the tests that drive the replayer, the mixer and the output
// stream directly, one step at a time on one thread, with the names those
// tests read its parts by. Tests of two players at once make their own.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio/output.h"
#include "audio/player.h"
#include "module/xmloader.h"

inline Player testPlayer;
inline Replayer& testReplayer = testPlayer.replayer;

inline Voice (&voices)[voiceCount] = testPlayer.replayer.voices;
inline Channel (&channels)[maxChannels] = testPlayer.replayer.channels;
inline int32_t& outputRate = testPlayer.replayer.outputRate;
inline int32_t& rampLength = testPlayer.replayer.rampLength;
inline float& rampScale = testPlayer.replayer.rampScale;

inline int32_t& bufferMilliseconds = testPlayer.bufferMilliseconds;
inline int32_t& blockFrames = testPlayer.blockFrames;
inline int32_t& ringFrames = testPlayer.ringFrames;
inline int16_t*& pcmRing = testPlayer.pcmRing;
inline float*& mixRing = testPlayer.mixRing;
inline int32_t& nextBlock = testPlayer.nextBlock;
inline Module*& playingSong = testPlayer.playingSong;
inline std::atomic<bool>& stopRequested = testPlayer.stopRequested;
inline std::atomic<bool>& mixing = testPlayer.mixing;
inline std::atomic<bool>& threadFinished = testPlayer.threadFinished;

// Refusals as the system gives them, through the player's seams: the next
// ring allocation fails, or the streaming thread cannot be started. Each
// refuses once, then the real entry point is back.
namespace testseams {
inline Player* refusing = nullptr;
inline void* refuseAllocation(size_t, size_t)
{
    if (refusing) refusing->seams.allocate = allocateRingMemory;
    return nullptr;
}
inline PlatformThread* refuseThread(int (*)(void*), void*, ThreadPriority)
{
    if (refusing) refusing->seams.startThread = startThread;
    return nullptr;
}
}  // namespace testseams

inline void failNextRingAllocation(Player& player = testPlayer)
{
    testseams::refusing = &player;
    player.seams.allocate = testseams::refuseAllocation;
}

inline void failNextThreadStart(Player& player = testPlayer)
{
    testseams::refusing = &player;
    player.seams.startThread = testseams::refuseThread;
}

// Releases a song a test loaded itself, stopping the test player first where
// it plays that song (as the player's freeModule does for its own).
inline void releaseTestSong(Module* song)
{
    if (!song) return;
    if (testPlayer.playingSong == song) stopPlayback(&testPlayer);
    if (testPlayer.song == song) testPlayer.song = nullptr;
    releaseModule(song);
}

// The test player's replayer at `rate`, its voices at rest: enough for
// tests that run ticks without mixing.
inline void startTestReplayer(int32_t rate)
{
    testReplayer.outputRate = rate;
    resetVoices(&testReplayer);
}
