#include "audio/engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>

#include "audio/controls.h"
#include "audio/ring.h"
#include "audio/voice.h"
#include "module/memorystream.h"
#include "module/stream.h"
#include "module/xmloader.h"
#include "platform/failure.h"
#include "replayer/channel.h"
#include "replayer/sequencer.h"
#include "replayer/state.h"

namespace {

// A tick that never comes: after the end the voices are silent and stay so.
constexpr int32_t quietTickFrames = 1 << 24;

// How far apart the scan keeps checkpoints, in seconds of the song: a seek
// moves on from the one before its frame without sound, which costs a
// fraction of mixing.
constexpr int32_t checkpointSeconds = 2;

// Called after the tick that started a row. True when that row was played
// before, unless a pattern loop brought the song back to it.
bool rowRepeats(RowsPlayed& rows, const SongState& state)
{
    const int32_t order = state.orderPosition;
    const int32_t row = state.row;
    if (!RowsPlayed::inRange(order, row)) return false;
    if (rows.played(order, row)) return true;
    rows.mark(order, row);
    // No jump or break and no pattern end, yet the next row is not the one
    // after: a pattern loop jumps back, and the rows it repeats are new again.
    if (state.nextOrder == -1 && state.nextRow <= state.row) {
        for (int32_t again = std::max(state.nextRow, 0); again <= row; ++again) rows.unmark(order, again);
    }
    return false;
}

int32_t patternAt(const Module* song, int32_t order)
{
    return order >= 0 && order < 256 ? song->orderTable[order] : 0;
}

// At the show's rate a tick lasts as the replayer truncates it. At another
// rate it lasts that many frames scaled, the remainder carried on to the next
// tick: truncating each tick at the new rate instead would drift by up to a
// frame a tick, seconds over a song.
int32_t scaledTickFrames(const SongState& state, int32_t rate, int64_t& carry)
{
    if (rate == engineRate) return std::max(state.samplesPerTick, 1);
    const int64_t exact = int64_t(tickFrames(state.bpm, engineRate)) * rate + carry;
    carry = exact % engineRate;
    return std::max(int32_t(exact / engineRate), 1);
}

void endAt(Player* player, int64_t frame)
{
    Replayer& replayer = player->replayer;
    // Stopped outright rather than ramped: a render's file ends at this frame.
    for (Voice& voice : replayer.voices) voice.sample = nullptr;
    replayer.runOver = true;
    replayer.songState.samplesPerTick = quietTickFrames;
    player->run.endFrame.store(frame, std::memory_order_release);
}

// Everything that plays, as a fresh start has it: the voices (an earlier
// start or song may have left them sounding), and the run.
void beginRun(Player* player, const RenderPlan& plan)
{
    Run& run = player->run;
    Replayer& replayer = player->replayer;
    resetVoices(&replayer);
    run.active = true;
    run.tick = engineTick;
    run.plan = plan;
    replayer.nextTickFrame = 0;
    replayer.runStarted = false;
    replayer.runOver = false;
    replayer.rowsPlayed = RowsPlayed{};
    replayer.repeatsLeft = plan.repeatCount;
    replayer.tickCarry = 0;
    run.endFrame.store(-1, std::memory_order_relaxed);
    run.renderedFrames = 0;
}

// The song the engine works on: the player's own.
bool checkPlan(const Player* player, const RenderPlan& plan, const char* what)
{
    if (!player || !player->song) return failWith("no song to %s", what);
    if (plan.startOrder < 0 || plan.startOrder >= player->song->songLength)
        return failWith("order %d is outside the song's %d", int(plan.startOrder), int(player->song->songLength));
    return true;
}

// What a scan gathers from the ticks of its run. A run that plays on past
// the repeat, to the limit or through it a few times, finds the first
// repeat here, with rows played of its own; the row starts after it are
// kept only for a run that ends at a repeat.
struct ScanWatch {
    SongScan* scan;
    bool findRepeat;
    bool rowsPastRepeat;
    RowsPlayed rows;
};

void noteRowStart(const TickInfo& tick, void* context)
{
    if (tick.tick != 0) return;
    auto* watch = static_cast<ScanWatch*>(context);
    SongScan* scan = watch->scan;
    if (scan->repeats && !watch->rowsPastRepeat) return;
    if (watch->findRepeat && !scan->repeats && rowRepeats(watch->rows, *tick.state)) {
        scan->repeats = true;
        scan->frames = tick.frame;
        scan->repeatOrder = tick.order;
        scan->repeatRow = tick.row;
        if (!watch->rowsPastRepeat) return;
    }
    const int32_t order = tick.order;
    if (order >= 0 && size_t(order) < scan->orderStarts.size() && scan->orderStarts[size_t(order)] < 0)
        scan->orderStarts[size_t(order)] = tick.frame;
    scan->rows.push_back(RowStart{tick.frame, order, tick.row});
}

}  // namespace

void engineTick(Player* player, const Module* song)
{
    Run& run = player->run;
    Replayer& replayer = player->replayer;
    SongState& state = replayer.songState;
    if (replayer.runOver) {
        state.samplesPerTick = quietTickFrames;
        return;
    }
    if (!replayer.runStarted) {
        // The play state was just reset to order 0: the first row starts here.
        state.orderPosition = run.plan.startOrder;
        replayer.runStarted = true;
    }
    const int64_t frame = replayer.nextTickFrame;
    if (frame >= run.plan.limitFrames) {
        endAt(player, frame);
        return;
    }
    const int32_t tick = state.tick;
    playerTick(&replayer, song);
    if (tick == 0 && run.plan.endAtRepeat && rowRepeats(replayer.rowsPlayed, state)) {
        if (replayer.repeatsLeft <= 0) {
            endAt(player, frame);
            return;
        }
        // Through the repeat once more: from here every row is new again, as
        // at the start, so the same rule finds the end of this pass.
        --replayer.repeatsLeft;
        replayer.rowsPlayed = RowsPlayed{};
        rowRepeats(replayer.rowsPlayed, state);
    }
    if (run.plan.observer) {
        TickInfo info{song, &state, frame, tick, state.orderPosition, patternAt(song, state.orderPosition), state.row};
        run.plan.observer(info, run.plan.context);
    }
    state.samplesPerTick = scaledTickFrames(state, player->rate, replayer.tickCarry);
    int64_t next = frame + state.samplesPerTick;
    if (next > run.plan.limitFrames) {
        // Cut the tick short so that the handler runs again at the limit
        // and silences the voices there.
        state.samplesPerTick = int32_t(run.plan.limitFrames - frame);
        next = run.plan.limitFrames;
    }
    replayer.nextTickFrame = next;
}

namespace {

// Takes a song just loaded as the player's own.
bool adopt(Player* player, Module* song)
{
    if (!song) return false;
    player->song = song;
    return true;
}

}  // namespace

bool openSong(Player* player, const uint8_t* bytes, size_t size)
{
    clearFailure();
    if (!player) return failWith("no player to load the song into");
    freeModule(player);
    player->streams = memoryStreamCallbacks();
    Module* song = loadModuleFromMemory(bytes, size);
    if (!song && failureReason()[0] == '\0') failWith("not an XM song that can be played");
    return adopt(player, song);
}

bool openShowSong(Player* player)
{
    clearFailure();
    if (!player) return failWith("no player to load the song into");
    // As the show loads it (shell/startup.cpp), without the sound device.
    registerStreamCallbacks(&player->streams, resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
    Module* song = openModule(player, showSongName);
    if (!song && failureReason()[0] == '\0') failWith("the embedded song cannot be loaded");
    return adopt(player, song);
}

const Module* songOf(const Player* player)
{
    return player ? player->song : nullptr;
}

void closeSong(Player* player)
{
    freeModule(player);
}

SongScan scanSong(Player* player, int32_t startOrder, int64_t limitFrames, bool endAtRepeat, int32_t repeatCount)
{
    SongScan scan;
    scan.startOrder = startOrder;
    const Module* song = player ? player->song : nullptr;
    if (!song || startOrder < 0 || startOrder >= song->songLength) return scan;
    // The render from startOrder, block by block as a render mixes them, on
    // a player of the scan's own that only reads the song: a playback of
    // the player goes on undisturbed. Its voices move on without sound, so
    // that a checkpoint holds what the render holds there, bit for bit.
    struct Destroyer {
        void operator()(Player* player) const { destroyPlayer(player); }
    };
    std::unique_ptr<Player, Destroyer> owned(createPlayer());
    // Out of memory as the library's boundary reports it.
    if (!owned) throw std::bad_alloc();
    Player* scratch = owned.get();
    scratch->rate = player->rate;
    configureOutput(scratch, scratch->rate);
    resetPlayState(&scratch->replayer, song);
    auto watch = std::make_unique<ScanWatch>();
    watch->scan = &scan;
    watch->findRepeat = !endAtRepeat || repeatCount != 0;
    watch->rowsPastRepeat = endAtRepeat;
    RenderPlan plan;
    plan.startOrder = startOrder;
    plan.limitFrames = limitFrames;
    plan.endAtRepeat = endAtRepeat;
    plan.repeatCount = repeatCount;
    plan.observer = noteRowStart;
    plan.context = watch.get();
    beginRun(scratch, plan);
    scan.orderStarts.assign(song->songLength, -1);
    const int32_t blockFrames = scratch->blockFrames;
    const int64_t every = std::max<int64_t>(int64_t(checkpointSeconds) * scratch->rate / blockFrames, 1);
    // Room for all of them at once: a growing list would copy them over and over.
    scan.checkpoints.reserve(size_t(std::max<int64_t>(limitFrames, 0) / (every * blockFrames) + 1));
    int64_t frame = 0;
    for (int64_t block = 0;; ++block) {
        const int64_t ended = scratch->run.endFrame.load(std::memory_order_relaxed);
        if ((ended >= 0 && ended <= frame) || frame >= limitFrames) break;
        if (block % every == 0) scan.checkpoints.push_back(Checkpoint{frame, scratch->replayer});
        advanceSongFrames(scratch, song, blockFrames);
        frame += blockFrames;
    }
    const int64_t ended = scratch->run.endFrame.load(std::memory_order_relaxed);
    if (!endAtRepeat) {
        if (!scan.repeats) scan.frames = limitFrames;
    } else {
        scan.frames = ended >= 0 ? std::min(ended, limitFrames) : limitFrames;
        if (ended >= 0 && ended < limitFrames && !scan.repeats) {
            scan.repeats = true;
            scan.repeatOrder = scratch->replayer.songState.orderPosition;
            scan.repeatRow = scratch->replayer.songState.row;
        }
    }
    return scan;
}

ChannelView channelView(const Player* player, int32_t channel)
{
    if (!player || channel < 0 || channel >= maxChannels) return {};
    const Channel& c = player->replayer.channels[channel];
    return {c.note, c.instrument + 1, c.volume, c.period, c.panning};
}

uint8_t channelLevel(const Player* player, int32_t channel)
{
    if (!player || channel < 0 || channel >= maxChannels) return 0;
    constexpr uint32_t window = 256;
    float level = 0.0f;
    for (int32_t v : {channel, channel + maxChannels}) {
        const Voice& voice = player->replayer.voices[v];
        const Sample* sample = voice.sample;
        const VoiceTargets heard = heardTargets(player->controls, channel, {voice.volumeA, voice.volumeB});
        int32_t gain = std::max(heard.a, heard.b);
        if (!sample || !sample->data || sample->length == 0 || gain <= 0) continue;
        uint32_t from = std::min(uint32_t(std::max(voice.position, 0)), sample->length);
        uint32_t to = from + std::min(window, sample->length - from);
        int32_t peak = 0;
        for (uint32_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int32_t(sample->data[i])));
        level = std::max(level, float(peak) / 32768.0f * float(gain) / 255.0f);
    }
    return uint8_t(std::lround(std::min(level, 1.0f) * 255.0f));
}

bool startRender(Player* player, const RenderPlan& plan)
{
    if (!checkPlan(player, plan, "render")) return false;
    // A render and a live playback of one player do not mix: the render
    // takes the replayer over.
    stopPlayback(player);
    configureOutput(player, player->rate);
    resetPlayState(&player->replayer, player->song);
    beginRun(player, plan);
    settleOutputControls(player);
    return true;
}

int32_t seekRender(Player* player, const RenderPlan& plan, const Checkpoint* from, int64_t frame)
{
    if (!startRender(player, plan)) return -1;
    // The checkpoint sits on a block boundary of the render from the start,
    // so the blocks from it on are the render's own.
    if (from) {
        player->replayer = from->replayer;
        player->run.renderedFrames = from->frame;
    }
    const int32_t blockFrames = player->blockFrames;
    const Module* song = player->song;
    Run& run = player->run;
    while (run.renderedFrames + blockFrames <= frame) {
        const int64_t ended = run.endFrame.load(std::memory_order_relaxed);
        if ((ended >= 0 && ended <= run.renderedFrames) || run.renderedFrames >= run.plan.limitFrames) break;
        advanceSongFrames(player, song, blockFrames);
        run.renderedFrames += blockFrames;
    }
    return int32_t(std::clamp<int64_t>(frame - run.renderedFrames, 0, blockFrames));
}

int32_t renderBlockFrames(const Player* player)
{
    return player ? player->blockFrames : 0;
}

int32_t renderBlockFloats(Player* player, float* floats)
{
    if (!player || !player->run.active) return 0;
    const Module* song = player->song;
    Run& run = player->run;
    const int32_t blockFrames = player->blockFrames;
    if (!song || blockFrames <= 0) return 0;
    const int64_t first = run.renderedFrames;
    int64_t end = run.plan.limitFrames;
    int64_t ended = run.endFrame.load(std::memory_order_relaxed);
    if (ended >= 0) end = std::min(end, ended);
    if (first >= end) return 0;
    // The tick at a block's first frame runs in there, so a song that ends
    // right at a block boundary is known to have ended only now.
    mixSongFrames(player, song, floats, blockFrames);
    shapeOutput(player, floats, blockFrames);
    run.renderedFrames += blockFrames;
    ended = run.endFrame.load(std::memory_order_relaxed);
    if (ended >= 0) end = std::min(end, ended);
    return int32_t(std::clamp<int64_t>(end - first, 0, blockFrames));
}

int32_t renderBlock(Player* player, int16_t* pcm)
{
    if (!player) return 0;
    // The same float block the output stream mixes into, from the same
    // 16-byte boundary, so the mixer takes the same paths.
    std::vector<float>& floats = player->renderFloats;
    floats.assign(2 * size_t(std::max(player->blockFrames, 0)) + 4, 0.0f);
    float* block = alignMixBlock(floats.data());
    const int32_t frames = renderBlockFloats(player, block);
    if (frames > 0) convertToPcm16(pcm, block, frames);
    return frames;
}

void endRender(Player* player)
{
    if (player) player->run.active = false;
}

bool openPlaybackDevice(Player* player)
{
    if (!player) return failWith("no player to open the sound device for");
    // The output stream opens only with song input in place; the engine's
    // songs are read from memory.
    if (!streamCallbacksComplete(player->streams)) player->streams = memoryStreamCallbacks();
    return openAudio(player, player->rate);
}

void closePlaybackDevice(Player* player)
{
    closeAudio(player);
}

bool playSong(Player* player, const RenderPlan& plan)
{
    if (!checkPlan(player, plan, "play")) return false;
    // The streaming thread must be done with the voices before they are reset.
    stopPlayback(player);
    beginRun(player, plan);
    // Resets the play state and the channels, pre-mixes the ring from the
    // song's first tick, and hands it to the device.
    return startPlayback(player, player->song);
}

int64_t playbackEndFrame(const Player* player)
{
    return player ? player->run.endFrame.load(std::memory_order_acquire) : -1;
}

void stopSong(Player* player)
{
    if (!player) return;
    stopPlayback(player);
    player->run.active = false;
}
