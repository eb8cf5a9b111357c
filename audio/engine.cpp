#include "audio/engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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

// The show's own name for its song resource.
constexpr const char* showSongName = "REMIX2.XM";

// A tick that never comes: after the end the voices are silent and stay so.
constexpr int32_t quietTickFrames = 1 << 24;

// One flag for each order position and row: a song has at most 256 of each.
struct RowsPlayed {
    std::vector<bool> played = std::vector<bool>(256 * 256);

    static size_t flag(int32_t order, int32_t row) { return size_t(order) * 256 + size_t(row); }
    void mark(int32_t order, int32_t row)
    {
        if (order >= 0 && order <= 255 && row >= 0 && row <= 255) played[flag(order, row)] = true;
    }
};

// Called after the tick that started a row. True when that row was played
// before, unless a pattern loop brought the song back to it.
bool rowRepeats(RowsPlayed& rows, const Module* song)
{
    const int32_t order = song->orderPosition;
    const int32_t row = song->row;
    if (order < 0 || order > 255 || row < 0 || row > 255) return false;
    if (rows.played[RowsPlayed::flag(order, row)]) return true;
    rows.played[RowsPlayed::flag(order, row)] = true;
    // No jump or break and no pattern end, yet the next row is not the one
    // after: a pattern loop jumps back, and the rows it repeats are new again.
    if (song->nextOrder == -1 && song->nextRow <= song->row) {
        for (int32_t again = std::max(song->nextRow, 0); again <= row; ++again)
            rows.played[RowsPlayed::flag(order, again)] = false;
    }
    return false;
}

// The render or playback under way. Written by the tick handler: on the
// rendering thread offline; live on the main thread during the pre-mix and
// on the streaming thread after it. endFrame is read by the main thread
// while the streaming thread runs; everything else only between runs.
struct Run {
    Module* song = nullptr;
    RenderPlan plan;
    int64_t nextTickFrame = 0;
    bool started = false;
    bool over = false;
    RowsPlayed rows;
    std::atomic<int64_t> endFrame{-1};
    int64_t renderedFrames = 0;   // offline: frames handed out so far
    int64_t tickCarry = 0;        // at another rate than the show's: see scaledTickFrames
};

Run run;

// What the replayer changes in a song beyond its play state: E5x sets a
// sample's finetune for good, and H00 takes the global slide from memory.
// A start of the engine is a start of the song as loaded, so these are put
// back as they were first seen.
struct SongDefaults {
    const Module* song;
    uint8_t globalVolumeSlideMemory;
    std::vector<int8_t> finetunes;   // instrument by instrument, sample by sample
};

std::vector<SongDefaults> songDefaults;

template <typename Visit>
void forEachSample(Module* song, Visit visit)
{
    for (int32_t i = 0; i < song->instrumentCount; ++i) {
        Instrument& instrument = song->instruments[i];
        const int32_t count = std::clamp<int32_t>(instrument.sampleCount, 0, maxSamplesPerInstrument);
        for (int32_t s = 0; s < count; ++s)
            if (instrument.samples[s]) visit(*instrument.samples[s]);
    }
}

SongDefaults& defaultsOf(Module* song)
{
    for (SongDefaults& known : songDefaults)
        if (known.song == song) return known;
    SongDefaults seen{song, song->globalVolumeSlideMemory, {}};
    forEachSample(song, [&](Sample& sample) { seen.finetunes.push_back(sample.finetune); });
    songDefaults.push_back(std::move(seen));
    return songDefaults.back();
}

void restoreDefaults(Module* song)
{
    const SongDefaults& known = defaultsOf(song);
    song->globalVolumeSlideMemory = known.globalVolumeSlideMemory;
    size_t next = 0;
    forEachSample(song, [&](Sample& sample) {
        if (next < known.finetunes.size()) sample.finetune = known.finetunes[next++];
    });
}

void forgetDefaults(const Module* song)
{
    std::erase_if(songDefaults, [&](const SongDefaults& known) { return known.song == song; });
}

// At the show's rate a tick lasts as the replayer truncates it. At another
// rate it lasts that many frames scaled, the remainder carried on to the next
// tick: truncating each tick at the new rate instead would drift by up to a
// frame a tick, seconds over a song.
int32_t scaledTickFrames(const Module* song, int32_t rate, int64_t& carry)
{
    if (rate == engineRate) return std::max(song->samplesPerTick, 1);
    const int64_t exact = int64_t(tickFrames(song->bpm, engineRate)) * rate + carry;
    carry = exact % engineRate;
    return std::max(int32_t(exact / engineRate), 1);
}

int32_t patternAt(const Module* song, int32_t order)
{
    return order >= 0 && order < 256 ? song->orderTable[order] : 0;
}

void endAt(Module* song, int64_t frame)
{
    // Stopped outright rather than ramped: a render's file ends at this frame.
    for (Voice& voice : voices) voice.sample = nullptr;
    run.over = true;
    song->samplesPerTick = quietTickFrames;
    run.endFrame.store(frame, std::memory_order_release);
}

void engineTick(Module* song)
{
    if (run.over) {
        song->samplesPerTick = quietTickFrames;
        return;
    }
    if (!run.started) {
        // The play state was just reset to order 0: the first row starts here.
        song->orderPosition = run.plan.startOrder;
        run.started = true;
    }
    const int64_t frame = run.nextTickFrame;
    if (frame >= run.plan.limitFrames) {
        endAt(song, frame);
        return;
    }
    const int32_t tick = song->tick;
    playerTick(song);
    if (tick == 0 && run.plan.endAtRepeat && rowRepeats(run.rows, song)) {
        endAt(song, frame);
        return;
    }
    if (run.plan.observer) {
        TickInfo info{song, frame, tick, song->orderPosition, patternAt(song, song->orderPosition), song->row};
        run.plan.observer(info, run.plan.context);
    }
    song->samplesPerTick = scaledTickFrames(song, run.plan.rate, run.tickCarry);
    int64_t next = frame + song->samplesPerTick;
    if (next > run.plan.limitFrames) {
        // Cut the tick short so that the handler runs again at the limit
        // and silences the voices there.
        song->samplesPerTick = int32_t(run.plan.limitFrames - frame);
        next = run.plan.limitFrames;
    }
    run.nextTickFrame = next;
}

// Everything that plays, as a fresh start has it: the voices (an earlier
// start or song may have left them sounding), and the run.
void beginRun(Module* song, const RenderPlan& plan)
{
    restoreDefaults(song);
    std::fill(std::begin(voices), std::end(voices), Voice{});
    for (int i = 0; i < voiceCount; ++i) {
        voices[i].index = i;
        voices[i].stepInteger = 1;
    }
    run.song = song;
    run.plan = plan;
    run.plan.playedBefore = nullptr;   // not kept: only read here
    run.nextTickFrame = 0;
    run.started = false;
    run.over = false;
    run.rows = RowsPlayed{};
    run.endFrame.store(-1, std::memory_order_relaxed);
    run.renderedFrames = 0;
    run.tickCarry = 0;
    const SongScan* scan = plan.playedBefore;
    if (plan.endAtRepeat && scan && plan.startOrder >= 0 && size_t(plan.startOrder) < scan->orderStarts.size()) {
        const int64_t reached = scan->orderStarts[size_t(plan.startOrder)];
        for (const RowStart& start : scan->rows) {
            if (reached < 0 || start.frame >= reached) break;
            run.rows.mark(start.order, start.row);
        }
    }
    song->tickHandler = engineTick;
}

}  // namespace

Module* openSong(const uint8_t* bytes, size_t size)
{
    clearFailure();
    Module* song = loadModuleFromMemory(bytes, size);
    if (!song) {
        if (failureReason()[0] == '\0') failWith("not an XM song that can be played");
        return nullptr;
    }
    defaultsOf(song);
    return song;
}

Module* openShowSong()
{
    clearFailure();
    registerStreamCallbacks(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
    Module* song = openModule(showSongName);
    if (!song) {
        if (failureReason()[0] == '\0') failWith("the embedded song cannot be loaded");
        return nullptr;
    }
    defaultsOf(song);
    return song;
}

void closeSong(Module* song)
{
    if (!song) return;
    if (run.song == song) run.song = nullptr;
    forgetDefaults(song);
    freeModule(song);
}

SongScan scanSong(Module* song, int32_t startOrder, int64_t limitFrames, int32_t rate)
{
    SongScan scan;
    scan.startOrder = startOrder;
    if (!song || startOrder < 0 || startOrder >= song->songLength) return scan;
    scan.orderStarts.assign(song->songLength, -1);
    RowsPlayed rows;
    // Tick lengths follow the output rate.
    if (outputRate != rate) configureOutput(rate);
    restoreDefaults(song);
    resetPlayState(song);
    song->orderPosition = startOrder;
    int64_t frame = 0;
    int64_t carry = 0;
    while (frame < limitFrames) {
        const int32_t tick = song->tick;
        playerTick(song);
        if (tick == 0) {
            if (rowRepeats(rows, song)) {
                scan.repeats = true;
                scan.repeatOrder = song->orderPosition;
                scan.repeatRow = song->row;
                break;
            }
            const int32_t order = song->orderPosition;
            if (order >= 0 && size_t(order) < scan.orderStarts.size() && scan.orderStarts[size_t(order)] < 0)
                scan.orderStarts[size_t(order)] = frame;
            scan.rows.push_back(RowStart{frame, order, song->row});
        }
        frame += scaledTickFrames(song, rate, carry);
    }
    scan.frames = std::min(frame, limitFrames);
    return scan;
}

ChannelView channelView(int32_t channel)
{
    if (channel < 0 || channel >= maxChannels) return {};
    const Channel& c = channels[channel];
    return {c.note, c.instrument + 1, c.volume, c.period, c.panning};
}

uint8_t channelLevel(int32_t channel)
{
    if (channel < 0 || channel >= maxChannels) return 0;
    constexpr uint32_t window = 256;
    float level = 0.0f;
    for (int32_t v : {channel, channel + maxChannels}) {
        const Voice& voice = voices[v];
        const Sample* sample = voice.sample;
        int32_t gain = std::max(voice.volumeA, voice.volumeB);
        if (!sample || !sample->data || sample->length == 0 || gain <= 0) continue;
        uint32_t from = std::min(uint32_t(std::max(voice.position, 0)), sample->length);
        uint32_t to = from + std::min(window, sample->length - from);
        int32_t peak = 0;
        for (uint32_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int32_t(sample->data[i])));
        level = std::max(level, float(peak) / 32768.0f * float(gain) / 255.0f);
    }
    return uint8_t(std::lround(std::min(level, 1.0f) * 255.0f));
}

bool startRender(Module* song, const RenderPlan& plan)
{
    if (!song) return failWith("no song to render");
    if (plan.startOrder < 0 || plan.startOrder >= song->songLength)
        return failWith("order %d is outside the song's %d", int(plan.startOrder), int(song->songLength));
    if (plan.rate < lowestRenderRate || plan.rate > highestRenderRate)
        return failWith("a rate of %d Hz is outside %d to %d", int(plan.rate), int(lowestRenderRate),
                        int(highestRenderRate));
    configureOutput(plan.rate);
    resetPlayState(song);
    beginRun(song, plan);
    return true;
}

int32_t renderBlockFrames()
{
    return blockFrames;
}

int32_t renderBlockFloats(float* floats)
{
    Module* song = run.song;
    if (!song || blockFrames <= 0) return 0;
    const int64_t first = run.renderedFrames;
    int64_t end = run.plan.limitFrames;
    int64_t ended = run.endFrame.load(std::memory_order_relaxed);
    if (ended >= 0) end = std::min(end, ended);
    if (first >= end) return 0;
    // The tick at a block's first frame runs in there, so a song that ends
    // right at a block boundary is known to have ended only now.
    mixSongFrames(song, floats, blockFrames);
    run.renderedFrames += blockFrames;
    ended = run.endFrame.load(std::memory_order_relaxed);
    if (ended >= 0) end = std::min(end, ended);
    return int32_t(std::clamp<int64_t>(end - first, 0, blockFrames));
}

int32_t renderBlock(int16_t* pcm)
{
    // The same float block the output stream mixes into, from the same
    // 16-byte boundary, so the mixer takes the same paths.
    static std::vector<float> floats;
    floats.assign(2 * size_t(std::max(blockFrames, 0)) + 4, 0.0f);
    float* block = floats.data();
    while (reinterpret_cast<uintptr_t>(block) % 16 != 0) ++block;
    const int32_t frames = renderBlockFloats(block);
    if (frames > 0) convertToPcm16(pcm, block, frames);
    return frames;
}

void endRender()
{
    if (run.song) run.song->tickHandler = playerTick;
    run.song = nullptr;
}

bool openPlaybackDevice()
{
    // The output stream opens only with song input in place; the engine's
    // songs are read from memory.
    if (!streamCallbacksComplete()) registerMemoryStream(nullptr, 0);
    return openAudio(engineRate);
}

void closePlaybackDevice()
{
    closeAudio();
}

bool playSong(Module* song, const RenderPlan& plan)
{
    if (!song) return failWith("no song to play");
    if (plan.startOrder < 0 || plan.startOrder >= song->songLength)
        return failWith("order %d is outside the song's %d", int(plan.startOrder), int(song->songLength));
    // The streaming thread must be done with the voices before they are reset.
    stopPlayback(song);
    RenderPlan live = plan;
    live.rate = engineRate;   // the device's
    beginRun(song, live);
    // Resets the play state and the channels, pre-mixes the ring from the
    // song's first tick, and hands it to the device.
    return startPlayback(song);
}

int64_t playbackEndFrame()
{
    return run.endFrame.load(std::memory_order_acquire);
}

void stopSong(Module* song)
{
    if (!song) return;
    stopPlayback(song);
    if (run.song == song) {
        song->tickHandler = playerTick;
        run.song = nullptr;
    }
}
