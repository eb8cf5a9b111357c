// The C library over the engine (audio/engine.h): each player owns one
// engine player, and with it one song and the playback of it; records go
// out as copies, never the engine's own. Players share nothing that
// changes, so different players run on different threads at once.
#include "fernhollow/xm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "audio/controls.h"
#include "audio/engine.h"
#include "audio/output.h"
#include "audio/player.h"
#include "platform/failure.h"

struct fhxm_player {
    Player* engine = nullptr;
    const Module* song = nullptr;   // the engine player's, for its header fields
    int32_t rate = FHXM_SHOW_RATE;
    char title[21] = {};
    char tracker[21] = {};
    int32_t patterns = 0;          // the header's count

    // Where the song ends, and the scan from the last fresh start.
    bool atRepeat = true;
    int64_t limit = 0;
    // Times through the repeat before the end, -1: on to the limit. A change
    // scans the base again, so the base always has the count in force.
    int32_t repeatCount = 0;
    SongScan base;
    int64_t baseLimit = -1;        // the limit `base` was scanned with; -1 before any scan
    bool baseAtRepeat = true;      // and whether it ended at the repeat
    // The scan of a start of its own that did not become the base, for its seeks.
    SongScan own;
    bool ownPlays = false;

    // The playback under way: its plan, the frame on its time the render
    // begins at (a seek, or a start on the way), and what info reports.
    RenderPlan plan;
    int64_t startFrame = 0;
    int32_t infoStartOrder = 0;
    int64_t playFrames = 0;
    bool playRepeats = false;
    int32_t playRepeatOrder = -1;
    int32_t playRepeatRow = -1;

    // The render: one engine block at a time, handed out in whatever pieces
    // the caller asks for. The block keeps the 16-byte boundary the output
    // stream's blocks have, so the mixer takes the same paths.
    bool rendering = false;
    std::vector<float> blockStore;
    float* block = nullptr;
    int32_t blockFilled = 0;     // frames of the song in the block
    int32_t blockTaken = 0;      // of those, handed out
    bool lastBlock = false;      // the song ends inside the block
    int64_t handedOut = 0;       // the next frame handed out, on the song's time
    bool seeking = false;        // the caller's observer hears no tick skipped over

    fhxm_tick_observer observer = nullptr;
    void* observerContext = nullptr;
    TickInfo lastTick{};
    int32_t lastSpeed = 0;
    int32_t lastTempo = 0;
    bool anyTick = false;
};

namespace {

// The title as the header holds it (20 bytes from offset 17): characters
// outside printable ASCII shown as blanks, trailing blanks cut.
void readTitle(const uint8_t* bytes, size_t size, char (&title)[21])
{
    size_t length = 0;
    for (size_t i = 17; i < 37 && i < size; ++i) {
        const char c = char(bytes[i]);
        title[length++] = (c >= 32 && c < 127) ? c : ' ';
    }
    while (length > 0 && title[length - 1] == ' ') --length;
    title[length] = '\0';
}

// A name as the file holds it (`count` bytes, perhaps without a zero) as
// the title is shown: characters outside printable ASCII as blanks,
// trailing blanks cut, then cut to fit `size` bytes with its zero.
void cleanName(const char* raw, size_t count, char* name, size_t size)
{
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = raw[i];
        if (length + 1 < size) name[length++] = (c >= 32 && c < 127) ? c : ' ';
    }
    // Blanks cut from the whole name would be cut from any piece of it too.
    while (length > 0 && name[length - 1] == ' ') --length;
    name[length] = '\0';
}

void forwardTick(const TickInfo& tick, void* context)
{
    auto* player = static_cast<fhxm_player*>(context);
    player->lastTick = tick;
    player->lastSpeed = tick.state->speed;
    player->lastTempo = tick.state->bpm;
    player->anyTick = true;
    if (player->observer && !player->seeking) {
        const fhxm_tick seen{tick.frame, tick.tick, tick.order, tick.pattern, tick.row};
        player->observer(player, &seen, player->observerContext);
    }
}

void dropRender(fhxm_player* player)
{
    endRender(player->engine);
    player->rendering = false;
    player->blockFilled = 0;
    player->blockTaken = 0;
    player->lastBlock = false;
    player->handedOut = player->startFrame;
    player->anyTick = false;
}

// The scan of the render the plan makes, for its checkpoints: the base, or
// the start of its own.
const SongScan* scanOfPlan(const fhxm_player* player)
{
    return player->ownPlays ? &player->own : &player->base;
}

// Whether the song ends at its repeat (perhaps after passing through it a
// few times), or plays on to the limit.
bool endsAtRepeat(const fhxm_player* player)
{
    return player->atRepeat && player->repeatCount >= 0;
}

// Where the render from the plan's start ends: at its repeat, or at the limit.
int64_t planEnd(const fhxm_player* player)
{
    return endsAtRepeat(player) ? scanOfPlan(player)->frames : player->limit;
}

RenderPlan planFrom(const fhxm_player* player, int32_t order)
{
    RenderPlan plan;
    plan.startOrder = order;
    plan.limitFrames = player->limit;
    plan.endAtRepeat = endsAtRepeat(player);
    plan.repeatCount = player->repeatCount;
    return plan;
}

SongScan scanFrom(const fhxm_player* player, int32_t order, int32_t repeatCount)
{
    return scanSong(player->engine, order, player->limit, player->atRepeat && repeatCount >= 0, repeatCount);
}

// The playback from `order` as a start of its own; `fresh` makes its scan
// the base later starts on the way are measured against.
void planFresh(fhxm_player* player, int32_t order, bool fresh)
{
    // A scan plays the song through once: opening and then starting afresh
    // at the same place, as every render does, would pay for it twice.
    const bool known = fresh && player->baseLimit == player->limit && player->baseAtRepeat == player->atRepeat &&
                       player->base.startOrder == order;
    SongScan scanned;
    if (!known) scanned = scanFrom(player, order, player->repeatCount);
    const SongScan& scan = known ? player->base : scanned;
    player->plan = planFrom(player, order);
    player->startFrame = 0;
    player->infoStartOrder = order;
    player->playFrames = endsAtRepeat(player) ? scan.frames : player->limit;
    player->playRepeats = scan.repeats;
    player->playRepeatOrder = scan.repeatOrder;
    player->playRepeatRow = scan.repeatRow;
    if (fresh && !known) {
        player->base = std::move(scanned);
        player->baseLimit = player->limit;
        player->baseAtRepeat = player->atRepeat;
    }
    player->ownPlays = !fresh;
    if (!fresh) player->own = std::move(scanned);
    dropRender(player);
}

// The last checkpoint at or before `frame`; null when there is none.
const Checkpoint* checkpointBefore(const SongScan& scan, int64_t frame)
{
    auto after = std::upper_bound(scan.checkpoints.begin(), scan.checkpoints.end(), frame,
                                  [](int64_t f, const Checkpoint& c) { return f < c.frame; });
    return after == scan.checkpoints.begin() ? nullptr : &*(after - 1);
}

// Starts the render of the plan at startFrame: from its start, or from the
// checkpoint before startFrame, on without sound to the block that holds
// it, that block mixed and its frames before startFrame thrown away.
bool startRendering(fhxm_player* player)
{
    RenderPlan plan = player->plan;
    plan.observer = forwardTick;
    plan.context = player;
    int32_t skip = 0;
    if (player->startFrame <= 0) {
        if (!startRender(player->engine, plan)) return false;
    } else {
        player->seeking = true;
        skip = seekRender(player->engine, plan, checkpointBefore(*scanOfPlan(player), player->startFrame),
                          player->startFrame);
        player->seeking = false;
        if (skip < 0) return false;
    }
    // Sized once the render has set the engine's block up.
    const int32_t blockFrames = renderBlockFrames(player->engine);
    const size_t values = 2 * size_t(blockFrames);
    player->blockStore.assign(values + 4, 0.0f);
    player->block = alignMixBlock(player->blockStore.data());
    player->rendering = true;
    if (player->startFrame > 0) {
        player->blockFilled = renderBlockFloats(player->engine, player->block);
        player->lastBlock = player->blockFilled < blockFrames;
        player->blockTaken = std::min(skip, player->blockFilled);
    }
    return true;
}

// The render from now on starts at `frame` of the plan's render.
bool startAt(fhxm_player* player, int64_t frame)
{
    player->startFrame = std::min(frame, planEnd(player));
    dropRender(player);
    return startRendering(player);
}

// Hands out up to `frames` frames through `take(from, count)`, from the
// block, mixing the next one when it is used up.
template <typename Take>
long renderPieces(fhxm_player* player, long frames, Take take)
{
    if (!player->rendering && !startRendering(player)) return -1;
    const int32_t blockFrames = renderBlockFrames(player->engine);
    long done = 0;
    while (done < frames) {
        if (player->blockTaken == player->blockFilled) {
            if (player->lastBlock) break;
            std::fill(player->block, player->block + 2 * size_t(blockFrames), 0.0f);
            player->blockFilled = renderBlockFloats(player->engine, player->block);
            player->blockTaken = 0;
            player->lastBlock = player->blockFilled < blockFrames;
            if (player->blockFilled == 0) break;
        }
        const long count = std::min<long>(frames - done, player->blockFilled - player->blockTaken);
        take(player->block + 2 * size_t(player->blockTaken), done, count);
        player->blockTaken += int32_t(count);
        done += count;
    }
    player->handedOut += done;
    return done;
}

template <typename Record>
bool sizeFits(const Record* record, size_t least)
{
    if (!record) return failWith("no record to fill");
    if (record->size < least) return failWith("the record's size is %zu: set it to sizeof", record->size);
    return true;
}

// Copies the whole record where the caller's is as large, else as much of
// it as the caller's holds.
template <typename Record>
void copyOut(const Record& filled, Record* out)
{
    const size_t size = out->size;
    std::memcpy(out, &filled, std::min(size, sizeof filled));
    out->size = size;
}

// The C boundary: nothing thrown inside crosses it. A C caller cannot catch,
// and would end in std::terminate; it gets `failed` and the reason instead.
template <typename Result, typename Body>
Result guarded(const char* what, Result failed, Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        failWith("out of memory %s", what);
    } catch (const std::exception& e) {
        failWith("cannot go on %s: %s", what, e.what());
    } catch (...) {
        failWith("cannot go on %s", what);
    }
    return failed;
}

struct PlayerCloser {
    void operator()(fhxm_player* player) const { fhxm_close(player); }
};

template <typename Sample, typename Take>
long renderFrames(fhxm_player* player, Sample* stereo, long frames, Take take)
{
    clearFailure();
    if (!player) return failWith("no player to render"), -1;
    if (frames < 0) return failWith("a render of %ld frames", frames), -1;
    if (!stereo && frames > 0) return failWith("no buffer to render %ld frames into", frames), -1;
    const long done = guarded("to render", -1L, [&] { return renderPieces(player, frames, take); });
    // Whatever stopped it midway, the next render begins at the start.
    if (done < 0) dropRender(player);
    return done;
}

bool channelInSong(const fhxm_player* player, int channel)
{
    if (channel < 0 || channel >= player->song->channelCount)
        return failWith("channel %d is outside the song's %d", channel, int(player->song->channelCount));
    return true;
}

// Instruments the song holds: 1 to this, as patterns name them.
int32_t loadedInstruments(const Module* song)
{
    return song->instruments ? song->instrumentCount : 0;
}

// The instrument a name is asked of, once the arguments hold; null with the
// reason otherwise.
const Instrument* instrumentNamed(const fhxm_player* player, int instrument, char* name, size_t size)
{
    if (!player) return failWith("no player"), nullptr;
    if (!name || size == 0) return failWith("no room for the name"), nullptr;
    name[0] = '\0';
    const int32_t count = loadedInstruments(player->song);
    if (instrument < 1 || instrument > count)
        return failWith("instrument %d is outside the song's 1 to %d", instrument, int(count)), nullptr;
    return &player->song->instruments[instrument - 1];
}

// A song file is read whole, up to a size no song comes near: a path that
// names an endless device must not take all memory.
constexpr size_t largestSongFile = size_t(256) << 20;

bool readSongBytes(int fd, const char* path, std::vector<uint8_t>& bytes)
{
    struct stat about {};
    if (fstat(fd, &about) == 0 && S_ISDIR(about.st_mode))
        return failWith("cannot open %s: %s", path, std::strerror(EISDIR));
    if (S_ISREG(about.st_mode) && uint64_t(about.st_size) > largestSongFile)
        return failWith("cannot open %s: larger than %zu MiB, more than any song", path, largestSongFile >> 20);
    try {
        if (S_ISREG(about.st_mode) && about.st_size > 0) bytes.reserve(size_t(about.st_size));
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return failWith("cannot read %s: %s", path, std::strerror(errno));
            if (got == 0) return true;
            if (bytes.size() + size_t(got) > largestSongFile)
                return failWith("cannot open %s: larger than %zu MiB, more than any song", path, largestSongFile >> 20);
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
    } catch (const std::bad_alloc&) {
        return failWith("no memory to read %s", path);
    }
}

bool readSongFile(const char* path, std::vector<uint8_t>& bytes)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failWith("cannot open %s: %s", path, std::strerror(errno));
    const bool read = readSongBytes(fd, path, bytes);
    close(fd);
    return read;
}


}  // namespace

extern "C" {

fhxm_player* fhxm_open(const void* data, size_t size, int rate)
{
    clearFailure();
    if (rate < FHXM_LOWEST_RATE || rate > FHXM_HIGHEST_RATE) {
        failWith("a rate of %d Hz is outside %d to %d", rate, FHXM_LOWEST_RATE, FHXM_HIGHEST_RATE);
        return nullptr;
    }
    if (!data && size > 0) {
        failWith("no song bytes");
        return nullptr;
    }
    return guarded("to open the song", static_cast<fhxm_player*>(nullptr), [&]() -> fhxm_player* {
        // Closed again on every way out but the last, a throw included.
        std::unique_ptr<fhxm_player, PlayerCloser> player(new (std::nothrow) fhxm_player);
        if (!player) {
            failWith("out of memory for a player");
            return nullptr;
        }
        player->engine = createPlayer();
        if (!player->engine) {
            failWith("out of memory for a player");
            return nullptr;
        }
        player->engine->rate = rate;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The reason of a refusal is the loader's; closing the player keeps it.
        if (!openSong(player->engine, bytes, size)) return nullptr;
        player->song = songOf(player->engine);
        player->rate = rate;
        player->limit = int64_t(FHXM_DEFAULT_LIMIT_SECONDS) * rate;
        readTitle(bytes, size, player->title);
        // The loader took the header whole, so these bytes are there.
        cleanName(reinterpret_cast<const char*>(bytes) + 38, 20, player->tracker, sizeof player->tracker);
        player->patterns = bytes[70] | bytes[71] << 8;
        planFresh(player.get(), 0, true);
        return player.release();
    });
}

int fhxm_version(void)
{
    return (FHXM_VERSION_MAJOR << 16) | (FHXM_VERSION_MINOR << 8) | FHXM_VERSION_PATCH;
}

const char* fhxm_last_error(void)
{
    return failureReason();
}

void fhxm_close(fhxm_player* player)
{
    if (!player) return;
    destroyPlayer(player->engine);
    delete player;
}

long fhxm_render_float(fhxm_player* player, float* stereo, long frames)
{
    return renderFrames(player, stereo, frames, [&](const float* from, long at, long count) {
        std::copy(from, from + 2 * size_t(count), stereo + 2 * size_t(at));
    });
}

long fhxm_render_s16(fhxm_player* player, int16_t* stereo, long frames)
{
    return renderFrames(player, stereo, frames, [&](const float* from, long at, long count) {
        convertToPcm16(stereo + 2 * size_t(at), from, int32_t(count));
    });
}

void fhxm_float_to_s16(int16_t* stereo_out, const float* stereo_in, long frames)
{
    if (!stereo_out || !stereo_in) return;
    // In pieces an int32_t frame count holds.
    constexpr long piece = 1L << 24;
    for (long done = 0; done < frames; done += piece)
        convertToPcm16(stereo_out + 2 * size_t(done), stereo_in + 2 * size_t(done),
                       int32_t(std::min(piece, frames - done)));
}

int fhxm_get_info(const fhxm_player* player, fhxm_song_info* info)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (!sizeFits(info, offsetof(fhxm_song_info, title) + sizeof info->title)) return -1;
    fhxm_song_info filled{};
    std::memcpy(filled.title, player->title, sizeof filled.title);
    filled.channels = player->song->channelCount;
    filled.orders = player->song->songLength;
    filled.restart_order = player->song->restartPosition;
    filled.rate = player->rate;
    filled.start_order = player->infoStartOrder;
    filled.frames = player->playFrames;
    filled.repeats = player->playRepeats ? 1 : 0;
    filled.repeat_order = player->playRepeatOrder;
    filled.repeat_row = player->playRepeatRow;
    std::memcpy(filled.tracker, player->tracker, sizeof filled.tracker);
    filled.instruments = loadedInstruments(player->song);
    filled.samples = 0;
    for (int32_t i = 0; i < filled.instruments; ++i)
        filled.samples += std::clamp<int32_t>(player->song->instruments[i].sampleCount, 0, maxSamplesPerInstrument);
    filled.patterns = player->patterns;
    filled.linear_frequencies = (player->song->flags & LinearFrequencies) ? 1 : 0;
    filled.default_speed = player->song->defaultSpeed;
    filled.default_bpm = player->song->defaultBpm;
    copyOut(filled, info);
    return 0;
}

// The start and the end as the caller asked, the arguments checked; the
// entry points below call them behind the boundary's guard.
static int startChecked(fhxm_player* player, int order, int how)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (order < 0 || order >= player->song->songLength)
        return failWith("order %d is outside the song's %d", order, int(player->song->songLength)), -1;
    if (how != FHXM_START_FRESH && how != FHXM_START_ON_THE_WAY)
        return failWith("how is %d, neither FHXM_START_FRESH (%d) nor FHXM_START_ON_THE_WAY (%d)", how,
                        FHXM_START_FRESH, FHXM_START_ON_THE_WAY), -1;
    const int64_t reached =
        size_t(order) < player->base.orderStarts.size() ? player->base.orderStarts[size_t(order)] : -1;
    if (how == FHXM_START_ON_THE_WAY && endsAtRepeat(player) && reached >= 0) {
        // The render from the last fresh start, from the frame it reaches the order.
        player->plan = RenderPlan{};
        player->plan.startOrder = player->base.startOrder;
        player->plan.limitFrames = player->baseLimit;
        player->plan.endAtRepeat = true;
        player->plan.repeatCount = player->repeatCount;
        player->ownPlays = false;
        player->infoStartOrder = order;
        player->playFrames = std::max<int64_t>(player->base.frames - reached, 0);
        player->playRepeats = player->base.repeats;
        player->playRepeatOrder = player->base.repeatOrder;
        player->playRepeatRow = player->base.repeatRow;
        return startAt(player, reached) ? 0 : -1;
    }
    planFresh(player, order, how != FHXM_START_ON_THE_WAY);
    return 0;
}

static int seekChecked(fhxm_player* player, long long frame)
{
    clearFailure();
    if (!player) return failWith("no player to seek"), -1;
    if (frame < 0) return failWith("a seek to frame %lld: frames count from 0", frame), -1;
    // On the render from the plan's start, which info describes again.
    const SongScan* scan = scanOfPlan(player);
    player->infoStartOrder = player->plan.startOrder;
    player->playFrames = planEnd(player);
    player->playRepeats = scan->repeats;
    player->playRepeatOrder = scan->repeatOrder;
    player->playRepeatRow = scan->repeatRow;
    return startAt(player, frame) ? 0 : -1;
}

static long long rowFrameChecked(const fhxm_player* player, int order, int row)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (order < 0 || order >= player->song->songLength)
        return failWith("order %d is outside the song's %d", order, int(player->song->songLength)), -1;
    if (row < 0 || row > 255) return failWith("row %d is outside 0 to 255", row), -1;
    for (const RowStart& start : player->base.rows)
        if (start.order == order && start.row == row) return start.frame;
    return -1;
}

static int setEndChecked(fhxm_player* player, int at_repeat, long long limit_frames)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (limit_frames < 0) return failWith("a limit of %lld frames", limit_frames), -1;
    if (at_repeat != 0 && at_repeat != 1) return failWith("at_repeat is %d, neither 0 nor 1", at_repeat), -1;
    player->atRepeat = at_repeat != 0;
    player->limit = limit_frames;
    planFresh(player, player->plan.startOrder, true);
    return 0;
}

// The render goes on from the frame it has reached, now on the render with
// the new count: the two are the same up to where the shorter ends, so what
// is heard goes on unbroken, and a song already past its new end has ended.
static int setRepeatCountChecked(fhxm_player* player, int count)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (count < -1) return failWith("count %d is below -1, which plays on to the limit", count), -1;
    if (count == player->repeatCount) return 0;
    // Both scans before anything changes: one that fails leaves the count as it was.
    SongScan base = scanFrom(player, player->base.startOrder, count);
    SongScan own;
    if (player->ownPlays) own = scanFrom(player, player->plan.startOrder, count);
    // Where info's start order lies on the plan's time: 0 but after a start on the way.
    const int64_t infoOffset = std::max<int64_t>(planEnd(player) - player->playFrames, 0);
    const int64_t at = player->handedOut;
    player->repeatCount = count;
    player->base = std::move(base);
    if (player->ownPlays) player->own = std::move(own);
    player->plan.endAtRepeat = endsAtRepeat(player);
    player->plan.repeatCount = count;
    const SongScan* scan = scanOfPlan(player);
    player->playFrames = std::max<int64_t>(planEnd(player) - infoOffset, 0);
    player->playRepeats = scan->repeats;
    player->playRepeatOrder = scan->repeatOrder;
    player->playRepeatRow = scan->repeatRow;
    if (at <= 0) {
        dropRender(player);
        return 0;
    }
    return startAt(player, at) ? 0 : -1;
}

int fhxm_start(fhxm_player* player, int order, int how)
{
    return guarded("to start the song", -1, [&] { return startChecked(player, order, how); });
}

int fhxm_set_end(fhxm_player* player, int at_repeat, long long limit_frames)
{
    // A scan that fails leaves the end as it was, with the plan it made.
    const bool atRepeat = player ? player->atRepeat : true;
    const int64_t limit = player ? player->limit : 0;
    const int done = guarded("to find the song's end", -1, [&] { return setEndChecked(player, at_repeat, limit_frames); });
    if (done != 0 && player) {
        player->atRepeat = atRepeat;
        player->limit = limit;
    }
    return done;
}

int fhxm_set_repeat_count(fhxm_player* player, int count)
{
    return guarded("to find the song's end", -1, [&] { return setRepeatCountChecked(player, count); });
}

long long fhxm_order_frame(const fhxm_player* player, int order)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (order < 0 || order >= player->song->songLength) return -1;
    return rowFrameChecked(player, order, 0);
}

int fhxm_seek_frame(fhxm_player* player, long long frame)
{
    return guarded("to seek", -1, [&] { return seekChecked(player, frame); });
}

long long fhxm_row_frame(const fhxm_player* player, int order, int row)
{
    return rowFrameChecked(player, order, row);
}

int fhxm_get_position(const fhxm_player* player, fhxm_position* position)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (!sizeFits(position, offsetof(fhxm_position, frame) + sizeof position->frame)) return -1;
    fhxm_position filled{};
    filled.frame = player->handedOut;
    filled.order = player->anyTick ? player->lastTick.order : player->infoStartOrder;
    filled.pattern = player->anyTick ? player->lastTick.pattern : player->song->orderTable[player->infoStartOrder];
    filled.row = player->anyTick ? player->lastTick.row : 0;
    filled.tick = player->anyTick ? player->lastTick.tick : 0;
    filled.speed = player->anyTick ? player->lastSpeed : player->song->defaultSpeed;
    filled.tempo = player->anyTick ? player->lastTempo : player->song->defaultBpm;
    filled.ended = player->lastBlock && player->blockTaken == player->blockFilled ? 1 : 0;
    copyOut(filled, position);
    return 0;
}

int fhxm_get_channel(const fhxm_player* player, int channel, fhxm_channel* view)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (!sizeFits(view, offsetof(fhxm_channel, note) + sizeof view->note)) return -1;
    if (channel < 0 || channel >= player->song->channelCount)
        return failWith("channel %d is outside the song's %d", channel, int(player->song->channelCount)), -1;
    fhxm_channel filled{};
    if (player->anyTick) {
        const ChannelView seen = channelView(player->engine, channel);
        filled.note = seen.note;
        filled.instrument = seen.instrument;
        filled.volume = seen.volume;
        filled.period = seen.period;
        // As the voice takes it: a volume-column slide may carry the
        // channel's own value past either side.
        filled.panning = std::clamp(seen.panning, 0, 255);
        filled.level = channelLevel(player->engine, channel);
    } else {
        filled.panning = 128;
    }
    copyOut(filled, view);
    return 0;
}

void fhxm_set_tick_observer(fhxm_player* player, fhxm_tick_observer observer, void* context)
{
    if (!player) return;
    player->observer = observer;
    player->observerContext = context;
}

int fhxm_set_channel_mute(fhxm_player* player, int channel, int muted)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (!channelInSong(player, channel)) return -1;
    setChannelMuted(player->engine, channel, muted != 0);
    return 0;
}

int fhxm_set_channel_volume(fhxm_player* player, int channel, int percent)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (!channelInSong(player, channel)) return -1;
    if (percent < 0 || percent > 200) return failWith("percent %d is outside 0 to 200", percent), -1;
    setChannelPercent(player->engine, channel, percent);
    return 0;
}

int fhxm_set_gain(fhxm_player* player, int millibel)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (millibel < -10000 || millibel > 1200) return failWith("millibel %d is outside -10000 to 1200", millibel), -1;
    setGainMillibel(player->engine, millibel);
    return 0;
}

int fhxm_set_stereo_separation(fhxm_player* player, int percent)
{
    clearFailure();
    if (!player) return failWith("no player"), -1;
    if (percent < 0 || percent > 200) return failWith("percent %d is outside 0 to 200", percent), -1;
    setSeparationPercent(player->engine, percent);
    return 0;
}

int fhxm_get_instrument_name(const fhxm_player* player, int instrument, char* name, size_t size)
{
    clearFailure();
    const Instrument* found = instrumentNamed(player, instrument, name, size);
    if (!found) return -1;
    cleanName(found->name, sizeof found->name, name, size);
    return 0;
}

int fhxm_get_sample_name(const fhxm_player* player, int instrument, int sample, char* name, size_t size)
{
    clearFailure();
    const Instrument* found = instrumentNamed(player, instrument, name, size);
    if (!found) return -1;
    const int32_t samples = std::clamp<int32_t>(found->sampleCount, 0, maxSamplesPerInstrument);
    if (sample < 0 || sample >= samples)
        return failWith("sample %d is outside instrument %d's %d", sample, instrument, int(samples)), -1;
    const Sample* named = found->samples[sample];
    if (!named) return failWith("sample %d of instrument %d is missing", sample, instrument), -1;
    cleanName(named->name, sizeof named->name, name, size);
    return 0;
}

fhxm_player* fhxm_open_file(const char* path, int rate)
{
    clearFailure();
    if (!path) {
        failWith("no path to open");
        return nullptr;
    }
    // A bad rate is refused before the file is read.
    if (rate < FHXM_LOWEST_RATE || rate > FHXM_HIGHEST_RATE) return fhxm_open(nullptr, 0, rate);
    std::vector<uint8_t> bytes;
    if (!readSongFile(path, bytes)) return nullptr;
    fhxm_player* player = fhxm_open(bytes.data(), bytes.size(), rate);
    if (!player) {
        // The loader's reason, copied before the new one is written over it.
        char reason[512];
        std::snprintf(reason, sizeof reason, "%s", failureReason());
        failWith("%s: %s", path, reason);
    }
    return player;
}

}  // extern "C"
