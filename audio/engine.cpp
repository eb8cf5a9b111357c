#include "audio/engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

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

template <typename Visit>
void forEachSample(Module* song, Visit visit)
{
    for (int32_t i = 0; i < song->instrumentCount; ++i) {
        Instrument& instrument = song->instruments[i];
        const int32_t count = std::clamp<int32_t>(instrument.sampleCount, 0, maxSamplesPerInstrument);
        // The shared placeholder is never the song's to change.
        for (int32_t s = 0; s < count; ++s)
            if (instrument.samples[s] && instrument.samples[s] != &silentSample) visit(*instrument.samples[s]);
    }
}

const SongDefaults& defaultsOf(Player* player, Module* song)
{
    SongDefaults& known = player->defaults;
    if (known.song == song) return known;
    known = SongDefaults{song, song->globalVolumeSlideMemory, {}};
    forEachSample(song, [&](Sample& sample) { known.finetunes.push_back(sample.finetune); });
    return known;
}

void restoreDefaults(Player* player, Module* song)
{
    const SongDefaults& known = defaultsOf(player, song);
    song->globalVolumeSlideMemory = known.globalVolumeSlideMemory;
    size_t next = 0;
    forEachSample(song, [&](Sample& sample) {
        if (next < known.finetunes.size()) sample.finetune = known.finetunes[next++];
    });
}

int32_t patternAt(const Module* song, int32_t order)
{
    return order >= 0 && order < 256 ? song->orderTable[order] : 0;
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

void endAt(Player* player, Module* song, int64_t frame)
{
    Run& run = player->run;
    // Stopped outright rather than ramped: a render's file ends at this frame.
    for (Voice& voice : player->replayer.voices) voice.sample = nullptr;
    run.over = true;
    song->samplesPerTick = quietTickFrames;
    run.endFrame.store(frame, std::memory_order_release);
}

// Everything that plays, as a fresh start has it: the voices (an earlier
// start or song may have left them sounding), and the run.
void beginRun(Player* player, Module* song, const RenderPlan& plan)
{
    Run& run = player->run;
    restoreDefaults(player, song);
    resetVoices(&player->replayer);
    run.active = true;
    run.tick = engineTick;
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
}

// What a scan plays: the loaded part of a song and its sample headers as
// loaded, so that the replayer's writes (the play state, E5x's finetune)
// land in the copy. Only fields no playback writes are read from the song,
// so a scan may run while the song plays on another thread.
struct ScanCopy {
    Module module{};
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
};

void copyForScan(const Module& song, const SongDefaults& defaults, ScanCopy& copy)
{
    Module& m = copy.module;
    m.patterns = song.patterns;
    m.songLength = song.songLength;
    m.restartPosition = song.restartPosition;
    m.channelCount = song.channelCount;
    m.referencedPatternCount = song.referencedPatternCount;
    m.patternSlotCount = song.patternSlotCount;
    m.instrumentCount = song.instrumentCount;
    m.flags = song.flags;
    m.defaultSpeed = song.defaultSpeed;
    m.defaultBpm = song.defaultBpm;
    std::copy(std::begin(song.orderTable), std::end(song.orderTable), std::begin(m.orderTable));
    m.initialGlobalVolume = song.initialGlobalVolume;
    m.globalVolumeSlideMemory = defaults.globalVolumeSlideMemory;
    m.tickHandler = song.tickHandler;

    const int32_t instruments = song.instruments ? song.instrumentCount : 0;
    copy.instruments.assign(song.instruments, song.instruments + instruments);
    m.instruments = instruments > 0 ? copy.instruments.data() : nullptr;
    size_t sampleCount = 0;
    for (const Instrument& instrument : copy.instruments)
        sampleCount += size_t(std::clamp<int32_t>(instrument.sampleCount, 0, maxSamplesPerInstrument));
    // Reserved, so the instruments' pointers into it stay valid.
    copy.samples.reserve(sampleCount);
    size_t next = 0;
    for (Instrument& instrument : copy.instruments) {
        const int32_t count = std::clamp<int32_t>(instrument.sampleCount, 0, maxSamplesPerInstrument);
        for (int32_t s = 0; s < count; ++s) {
            const Sample* from = instrument.samples[s];
            if (!from || from == &silentSample) continue;
            Sample sample{};
            sample.data = from->data;
            sample.length = from->length;
            sample.loopStart = from->loopStart;
            sample.loopLength = from->loopLength;
            sample.volume = from->volume;
            sample.panning = from->panning;
            sample.bits = from->bits;
            sample.loopMode = from->loopMode;
            sample.relativeNote = from->relativeNote;
            // The order restoreDefaults counts them in.
            sample.finetune = next < defaults.finetunes.size() ? defaults.finetunes[next] : 0;
            ++next;
            copy.samples.push_back(sample);
            instrument.samples[s] = &copy.samples.back();
        }
    }
}

// The song the engine works on: the player's own.
bool checkPlan(const Player* player, const RenderPlan& plan, const char* what)
{
    if (!player || !player->song) return failWith("no song to %s", what);
    if (plan.startOrder < 0 || plan.startOrder >= player->song->songLength)
        return failWith("order %d is outside the song's %d", int(plan.startOrder), int(player->song->songLength));
    return true;
}

}  // namespace

void engineTick(Player* player, Module* song)
{
    Run& run = player->run;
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
        endAt(player, song, frame);
        return;
    }
    const int32_t tick = song->tick;
    playerTick(&player->replayer, song);
    if (tick == 0 && run.plan.endAtRepeat && rowRepeats(run.rows, song)) {
        endAt(player, song, frame);
        return;
    }
    if (run.plan.observer) {
        TickInfo info{song, frame, tick, song->orderPosition, patternAt(song, song->orderPosition), song->row};
        run.plan.observer(info, run.plan.context);
    }
    song->samplesPerTick = scaledTickFrames(song, player->rate, run.tickCarry);
    int64_t next = frame + song->samplesPerTick;
    if (next > run.plan.limitFrames) {
        // Cut the tick short so that the handler runs again at the limit
        // and silences the voices there.
        song->samplesPerTick = int32_t(run.plan.limitFrames - frame);
        next = run.plan.limitFrames;
    }
    run.nextTickFrame = next;
}

namespace {

// Takes a song just loaded as the player's own.
bool adopt(Player* player, Module* song)
{
    if (!song) return false;
    song->tickHandler = playerTick;
    player->song = song;
    defaultsOf(player, song);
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

SongScan scanSong(Player* player, int32_t startOrder, int64_t limitFrames)
{
    SongScan scan;
    scan.startOrder = startOrder;
    Module* song = player ? player->song : nullptr;
    if (!song || startOrder < 0 || startOrder >= song->songLength) return scan;
    // The ticks run on a replayer and a copy of the song of the scan's own:
    // a song playing on the player goes on undisturbed, and the scan starts
    // from the song as loaded.
    auto replayer = std::make_unique<Replayer>();
    replayer->outputRate = player->rate;
    ScanCopy copy;
    copyForScan(*song, defaultsOf(player, song), copy);
    Module& state = copy.module;
    scan.orderStarts.assign(song->songLength, -1);
    RowsPlayed rows;
    resetPlayState(replayer.get(), &state);
    state.orderPosition = startOrder;
    int64_t frame = 0;
    int64_t carry = 0;
    while (frame < limitFrames) {
        const int32_t tick = state.tick;
        playerTick(replayer.get(), &state);
        if (tick == 0) {
            if (rowRepeats(rows, &state)) {
                scan.repeats = true;
                scan.repeatOrder = state.orderPosition;
                scan.repeatRow = state.row;
                break;
            }
            const int32_t order = state.orderPosition;
            if (order >= 0 && size_t(order) < scan.orderStarts.size() && scan.orderStarts[size_t(order)] < 0)
                scan.orderStarts[size_t(order)] = frame;
            scan.rows.push_back(RowStart{frame, order, state.row});
        }
        frame += scaledTickFrames(&state, player->rate, carry);
    }
    scan.frames = std::min(frame, limitFrames);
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
    beginRun(player, player->song, plan);
    settleOutputControls(player);
    return true;
}

int32_t renderBlockFrames(const Player* player)
{
    return player ? player->blockFrames : 0;
}

int32_t renderBlockFloats(Player* player, float* floats)
{
    if (!player || !player->run.active) return 0;
    Module* song = player->song;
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
    beginRun(player, player->song, plan);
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
