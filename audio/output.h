// The output stream: a looping ring of blocks refilled behind the device's
// play position by a streaming thread. This is what the show and the engine
// (audio/engine.h) call; the ring, its cursors and the flags the threads
// share stay inside the player (audio/player.h) and audio/ (audio/ring.h).
#pragma once
#include <cstdint>

#include "module/song.h"

struct Player;

// Open, start, stop and close run on one thread, the main thread. A false
// result from openAudio or startPlayback leaves the reason in failureReason().
// openAudio refuses unless the player's stream table is complete.
bool openAudio(Player* player, int32_t rate);
void closeAudio(Player* player);
// Loads the song `name` through the player's stream table for the player to
// own; null when refused, with the
// reason in failureReason(). A song the player owned before is freed first.
Module* openModule(Player* player, const char* name);
// Waits for a block being mixed, stops playback and releases the player's
// song; false when it has none.
bool freeModule(Player* player);
bool startPlayback(Player* player, Module* song);
bool stopPlayback(Player* player);
// One pass of the streaming thread's work, for a platform where startPlayback
// could start no thread (a browser page): refills every block the device has
// played since the last pass. Called often enough, well within the ring's
// second; nothing when playback runs on a thread or has stopped.
void refillOutput(Player* player);

// For a program that shows what is being heard: the bytes the device has
// played since startPlayback handed it the ring (32 bits; take differences),
// and holding the device where it is or letting it go on. While the device
// holds, its position stands still and the streaming thread mixes nothing.
uint32_t bytesPlayedSinceStart(const Player* player);
void pauseAudio(Player* player, bool paused);

// Floats of the mix to 16-bit samples: rounded half to even, clamped.
void convertToPcm16(int16_t* destination, const float* source, int32_t frames);
