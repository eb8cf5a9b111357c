// The engine every program but the show plays songs through: open a song,
// scan it once, render it offline or play it on the sound device, from any
// order position, with a look at every tick on the way. Renders and playback
// hand out the same PCM the show's output stream makes, block by block.
//
// Where a song ends: at the first row start that comes back to an order
// position and row already played (other than by a pattern loop), or at the
// frame limit the caller gives. A run asked to play on through its repeat a
// number of times forgets the rows played at each pass through it, and ends
// where the last pass comes back. The replayer itself never stops (after its
// last order it goes on at the restart position), so the end is decided here
// once, and the scan, the render and the playback agree on it to the frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/output.h"
#include "audio/player.h"
#include "module/song.h"

// A player (createPlayer, audio/player.h) plays one song at a time, on one
// thread at a time; different players play on different threads at once.

// Loads an XM song from bytes in memory (read during the call only) into the
// player, releasing the song it had; false when it is refused, with the
// reason in failureReason().
bool openSong(Player* player, const uint8_t* bytes, size_t size);
// The show's own song, through the resource stream, as the show loads it.
bool openShowSong(Player* player);
// The player's song, for its header fields; null when it has none.
const Module* songOf(const Player* player);
// Stops whatever plays the player's song and releases it.
void closeSong(Player* player);

// Runs the render from `startOrder` until it ends, at most `limitFrames`
// frames, on a player of its own, its voices moved on without sound: a
// playback of the player goes on undisturbed. Keeps the play state every few
// seconds (the checkpoints). Ended at the repeat, after playing on through
// it `repeatCount` times (the rows then hold every pass, and the repeat is
// where the song first came back, the limit perhaps ending it sooner), or
// with `endAtRepeat` false played on to the limit for the checkpoints of a
// render that plays on, the repeat found all the same (frames, order starts
// and rows end there). An order outside the song gives an empty scan (no
// frames, no order starts, no checkpoints).
SongScan scanSong(Player* player, int32_t startOrder, int64_t limitFrames, bool endAtRepeat = true,
                  int32_t repeatCount = 0);

// What a channel shows at the last tick: for tracing and meters.
struct ChannelView {
    int32_t note;          // 0-based
    int32_t instrument;    // 1-based, as the pattern names it
    int32_t volume;
    int32_t period;
    int32_t panning;
};
ChannelView channelView(const Player* player, int32_t channel);
// A rough level of what a channel sends out, 0..255: the loudest sample just
// ahead of each of its voices times the voice's gain.
uint8_t channelLevel(const Player* player, int32_t channel);

// --- offline --------------------------------------------------------------
// startRender stops a playback of the player, resets everything that plays
// (the play state, the channels, the voices) and the song starts at the
// plan's order.
bool startRender(Player* player, const RenderPlan& plan);
// startRender, then the play state of `from` (a checkpoint of the scan of
// the same plan; null: the start's own) and on from it without sound, whole
// blocks, to the block
// that holds `frame`. Returns the frames of that block before `frame` (the
// next block's frames to throw away), or -1 as startRender.
int32_t seekRender(Player* player, const RenderPlan& plan, const Checkpoint* from, int64_t frame);
// Frames in every block a render hands out.
int32_t renderBlockFrames(const Player* player);
// Adds the next block's mix into `floats` (renderBlockFrames() stereo frames,
// cleared by the caller) and returns how many of its frames belong to the
// song: renderBlockFrames() until the last block, 0 once it has ended.
int32_t renderBlockFloats(Player* player, float* floats);
// The same as 16-bit PCM, as the output stream converts it.
int32_t renderBlock(Player* player, int16_t* pcm);
void endRender(Player* player);

// --- live, through the output stream ---------------------------------------
// Opens the sound device at the engine's rate for playSong; false with the
// reason in failureReason().
bool openPlaybackDevice(Player* player);
void closePlaybackDevice(Player* player);
// Stops what played, resets everything as startRender does and starts the
// output stream with the song; from the end on the device gets silence.
bool playSong(Player* player, const RenderPlan& plan);
// The frame of the playback at which the song ended, -1 while it plays on.
int64_t playbackEndFrame(const Player* player);
// Stops the output stream (the device keeps looping the last ring: hold it
// with pauseAudio first where that must not be heard).
void stopSong(Player* player);
