// The engine: where a song ends, how long it is and where each order
// position starts, found by the scan (ticks only) and by a full render
// (ticks and mixing) alike; a jump that goes on where the song would have
// ended; and a start that does not depend on what played before.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "platform/failure.h"
#include "replayer/effects.h"
#include "tests/playback/songplayer.h"

using namespace playback;

namespace {

constexpr int64_t framesPerTick = 882;   // at 125 BPM
const int64_t tenMinutes = int64_t(600) * engineRate;

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rendered {
    int64_t frames = 0;
    std::vector<int64_t> orderStarts;
    std::vector<int16_t> pcm;
};

void noteOrderStart(const TickInfo& tick, void* context)
{
    auto& starts = static_cast<Rendered*>(context)->orderStarts;
    if (tick.tick == 0 && tick.order >= 0 && size_t(tick.order) < starts.size() && starts[size_t(tick.order)] < 0)
        starts[size_t(tick.order)] = tick.frame;
}

// A player of its own for each song, as the tools make them.
Player* playerWith(const uint8_t* bytes, size_t size)
{
    Player* player = createPlayer();
    if (player && !openSong(player, bytes, size)) {
        destroyPlayer(player);
        return nullptr;
    }
    return player;
}

Player* showPlayer()
{
    Player* player = createPlayer();
    if (player && !openShowSong(player)) {
        destroyPlayer(player);
        return nullptr;
    }
    return player;
}

Rendered renderWhole(Player* song, RenderPlan plan, bool keepPcm = false)
{
    Rendered rendered;
    rendered.orderStarts.assign(songOf(song)->songLength, -1);
    plan.observer = noteOrderStart;
    plan.context = &rendered;
    EXPECT_TRUE(startRender(song, plan));
    std::vector<int16_t> block(2 * size_t(renderBlockFrames(song)));
    for (int32_t got; (got = renderBlock(song, block.data())) > 0;) {
        rendered.frames += got;
        if (keepPcm) rendered.pcm.insert(rendered.pcm.end(), block.begin(), block.begin() + 2 * got);
    }
    endRender(song);
    return rendered;
}

Rendered renderFrom(Player* song, int32_t order, int64_t limit = tenMinutes)
{
    RenderPlan plan;
    plan.startOrder = order;
    plan.limitFrames = limit;
    return renderWhole(song, plan);
}

// The frames the scan gives up to its end, checked against a render.
void expectScanMatchesRender(Player* song, int32_t order)
{
    const SongScan scan = scanSong(song, order, tenMinutes);
    const Rendered rendered = renderFrom(song, order);
    EXPECT_EQ(scan.frames, rendered.frames);
    EXPECT_EQ(scan.orderStarts, rendered.orderStarts);
    EXPECT_EQ(scan.orderStarts[size_t(order)], 0);
    EXPECT_TRUE(scan.repeats);
}

TEST(Engine, ScanAgreesWithAFullRenderOfEveryRealSong)
{
    for (const std::string& path : {std::string(TESTDATA) + "/milky-theday.xm",
                                   std::string(TESTDATA) + "/milky-universalnetwork2_real.xm",
                                   std::string(TESTDATA) + "/mzx-bit_loader.xm", std::string(SHOWSONG)}) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes = fileBytes(path);
        ASSERT_FALSE(bytes.empty());
        Player* song = playerWith(bytes.data(), bytes.size());
        ASSERT_NE(song, nullptr) << failureReason();
        expectScanMatchesRender(song, 0);
        // From the middle of the song too: orders before the start come
        // round only after the restart, if at all.
        expectScanMatchesRender(song, songOf(song)->songLength / 2);
        destroyPlayer(song);
    }
}

TEST(Engine, TheShowSongIsTheSongInTheAssets)
{
    Player* embedded = showPlayer();
    ASSERT_NE(embedded, nullptr) << failureReason();
    std::vector<uint8_t> bytes = fileBytes(SHOWSONG);
    Player* file = playerWith(bytes.data(), bytes.size());
    ASSERT_NE(file, nullptr);
    const SongScan a = scanSong(embedded, 0, tenMinutes), b = scanSong(file, 0, tenMinutes);
    EXPECT_EQ(a.frames, b.frames);
    EXPECT_EQ(a.orderStarts, b.orderStarts);
    EXPECT_GT(a.frames, int64_t(100) * engineRate);   // about 131 s, with its repeat found
    EXPECT_TRUE(a.repeats);
    destroyPlayer(embedded);
    destroyPlayer(file);
}

// Where a song ends, in ticks of one row each (speed 1).
TEST(Engine, WhereASongEnds)
{
    struct Case {
        std::string name;
        SongDraft draft;
        int64_t ticks;
    };
    // A pattern loop back onto its own row (E62 on row 0): row 0 three
    // times, then rows 1 to 3; only then row 0 again is the repeat.
    SongDraft ownRow = makeSong(1, 4, 1, 1);
    put(ownRow, 0, 0, 0, fx(EffectExtended, 0x62));
    // Long patterns: no row past 63 (or 127) may count as one played before.
    SongDraft longPatterns = makeSong(1, 128, 3, 1);
    SongDraft longest = makeSong(1, 256, 2, 1);
    for (const Case& c : {Case{"loop onto its own row", ownRow, 6}, Case{"128-row patterns", longPatterns, 384},
                          Case{"256-row patterns", longest, 512}}) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = buildXm(c.draft);
        Player* song = playerWith(bytes.data(), bytes.size());
        ASSERT_NE(song, nullptr);
        const SongScan scan = scanSong(song, 0, tenMinutes);
        EXPECT_EQ(scan.frames, c.ticks * framesPerTick);
        EXPECT_TRUE(scan.repeats);
        EXPECT_EQ(renderFrom(song, 0).frames, scan.frames);
        destroyPlayer(song);
    }
}

// A jump inside a scanned song goes on from there and ends where the song
// would have ended had it played through: the orders before the jump are
// not played again after the restart.
TEST(Engine, AJumpEndsWhereTheSongWouldHaveEnded)
{
    SongDraft draft = makeSong(1, 4, 4, 1);   // orders 0..3, then the restart at 0
    std::vector<uint8_t> bytes = buildXm(draft);
    Player* song = playerWith(bytes.data(), bytes.size());
    ASSERT_NE(song, nullptr);
    const SongScan scan = scanSong(song, 0, tenMinutes);
    ASSERT_EQ(scan.frames, 16 * framesPerTick);
    ASSERT_EQ(scan.orderStarts, (std::vector<int64_t>{0, 4 * framesPerTick, 8 * framesPerTick, 12 * framesPerTick}));

    // A seek to where the song reaches order 2, from the scan's last
    // checkpoint before it: the rows played before count as played.
    RenderPlan plan;
    plan.limitFrames = tenMinutes;
    ASSERT_FALSE(scan.checkpoints.empty());
    int64_t handedOut = -seekRender(song, plan, &scan.checkpoints.back(), scan.orderStarts[2]);
    std::vector<int16_t> pcm(2 * size_t(renderBlockFrames(song)));
    for (int32_t got; (got = renderBlock(song, pcm.data())) > 0;) handedOut += got;
    EXPECT_EQ(handedOut, scan.frames - scan.orderStarts[2]);
    // A start of its own at order 2 plays 2, 3, 0, 1 before it repeats.
    EXPECT_EQ(renderFrom(song, 2).frames, scan.frames);
    destroyPlayer(song);
}

// What plays before does not change a start: a scan, a render from another
// order and the song's own effects on its samples (E5x sets a sample's
// finetune for good) are all undone.
TEST(Engine, AStartDoesNotDependOnWhatPlayedBefore)
{
    SongDraft draft = makeSong(2, 8, 2, 3);
    put(draft, 0, 0, 0, cell(C4, 1, 0, EffectVibrato, 0x48));
    put(draft, 0, 2, 1, cell(C4 + 7, 1, 0x30));
    put(draft, 0, 4, 0, cell(C4 + 3, 1, 0, EffectExtended, 0x5F));   // finetune +7/8 from here on
    put(draft, 1, 0, 1, cell(C4 + 5, 1, 0, EffectVolumeSlide, 0x0F));
    std::vector<uint8_t> bytes = buildXm(draft);
    Player* song = playerWith(bytes.data(), bytes.size());
    ASSERT_NE(song, nullptr);
    RenderPlan plan;
    plan.limitFrames = 3 * int64_t(engineRate);
    plan.endAtRepeat = false;
    const Rendered first = renderWhole(song, plan, true);
    scanSong(song, 1, tenMinutes);
    renderFrom(song, 1, engineRate);
    const Rendered again = renderWhole(song, plan, true);
    ASSERT_EQ(first.pcm.size(), size_t(2 * plan.limitFrames));
    EXPECT_TRUE(first.pcm == again.pcm);
    destroyPlayer(song);
}

}  // namespace

namespace {

// A scan stops at its limit, to the frame, wherever in a tick that falls,
// and a render to the same limit ends there too.
TEST(Engine, AScanEndsAtItsLimitToTheFrame)
{
    SongDraft draft = makeSong(1, 16, 2, 1);   // 32 ticks of 882 frames before the repeat
    std::vector<uint8_t> bytes = buildXm(draft);
    Player* song = playerWith(bytes.data(), bytes.size());
    ASSERT_NE(song, nullptr);
    for (int64_t limit : {int64_t(1), framesPerTick - 1, framesPerTick, framesPerTick + 1, 10 * framesPerTick + 100,
                          32 * framesPerTick - 1}) {
        SCOPED_TRACE(limit);
        const SongScan scan = scanSong(song, 0, limit);
        EXPECT_EQ(scan.frames, limit);
        EXPECT_FALSE(scan.repeats);
        EXPECT_EQ(renderFrom(song, 0, limit).frames, limit);
    }
    // Past the repeat the repeat ends it.
    const SongScan whole = scanSong(song, 0, 40 * framesPerTick + 7);
    EXPECT_EQ(whole.frames, 32 * framesPerTick);
    EXPECT_TRUE(whole.repeats);
    destroyPlayer(song);
}

}  // namespace

namespace {

// Two songs loaded in turn into one player each play as they play alone:
// what the first set while it played (a finetune by E5x, the global volume
// slide's memory by H) is the first's alone.
TEST(Engine, TwoSongsInTurnPlayAsTheyPlayAlone)
{
    SongDraft first = makeSong(2, 8, 1, 3);
    put(first, 0, 0, 0, cell(C4, 1, 0, EffectExtended, 0x5F));   // finetune 15 from here on
    put(first, 0, 1, 1, fx(EffectGlobalVolumeSlide, 0x08));     // slides down by 8, remembered
    SongDraft second = makeSong(2, 8, 1, 3);
    put(second, 0, 0, 0, cell(C4 + 2, 1));
    put(second, 0, 2, 1, fx(EffectGlobalVolumeSlide, 0x00));     // the memory: none in this song
    const std::vector<uint8_t> firstBytes = buildXm(first), secondBytes = buildXm(second);
    RenderPlan plan;
    plan.limitFrames = tenMinutes;

    Player* alone = playerWith(secondBytes.data(), secondBytes.size());
    ASSERT_NE(alone, nullptr);
    const Rendered expected = renderWhole(alone, plan, true);
    destroyPlayer(alone);

    Player* player = playerWith(firstBytes.data(), firstBytes.size());
    ASSERT_NE(player, nullptr);
    renderWhole(player, plan);
    ASSERT_TRUE(openSong(player, secondBytes.data(), secondBytes.size())) << failureReason();
    const Rendered got = renderWhole(player, plan, true);
    EXPECT_EQ(got.frames, expected.frames);
    EXPECT_TRUE(got.pcm == expected.pcm);
    destroyPlayer(player);
}

// Each checkpoint of a scan holds what the render from the same start holds
// at that frame, field for field where the sound depends on it: the song's
// place and tempo, the run's progress, the finetunes, the rows played, and
// every voice a channel can still be heard through (position, direction,
// gains, ramp).
TEST(Engine, CheckpointsHoldWhatTheRenderHoldsThere)
{
    const char* const songs[] = {TESTDATA "/milky-theday.xm", TESTDATA "/mzx-bit_loader.xm"};
    for (const char* path : songs) {
        const std::vector<uint8_t> bytes = fileBytes(path);
        for (int32_t rate : {44100, 48000, 22050}) {
            SCOPED_TRACE(std::string(path) + " at " + std::to_string(rate));
            Player* player = playerWith(bytes.data(), bytes.size());
            ASSERT_NE(player, nullptr);
            player->rate = rate;
            const int64_t limit = int64_t(600) * rate;
            const SongScan scan = scanSong(player, 0, limit);
            ASSERT_GT(scan.checkpoints.size(), 10u);
            RenderPlan plan;
            plan.limitFrames = limit;
            ASSERT_TRUE(startRender(player, plan));
            const int32_t blockFrames = renderBlockFrames(player);
            std::vector<int16_t> block(2 * size_t(blockFrames));
            size_t next = 0;
            for (int64_t frame = 0; next < scan.checkpoints.size(); frame += blockFrames) {
                const Checkpoint& kept = scan.checkpoints[next];
                if (kept.frame == frame) {
                    SCOPED_TRACE("frame " + std::to_string(frame));
                    const Replayer& r = player->replayer;
                    const Replayer& k = kept.replayer;
                    const SongState& a = r.songState;
                    const SongState& b = k.songState;
                    ASSERT_EQ(std::vector<int64_t>({a.samplesLeftInTick, a.samplesPerTick, a.globalVolume,
                                                    a.globalVolumeSlideMemory, a.tick, a.speed, a.bpm, a.row,
                                                    a.orderPosition, a.patternDelayTicks, a.nextRow, a.nextOrder,
                                                    r.nextTickFrame, r.tickCarry, r.runStarted, r.runOver}),
                              std::vector<int64_t>({b.samplesLeftInTick, b.samplesPerTick, b.globalVolume,
                                                    b.globalVolumeSlideMemory, b.tick, b.speed, b.bpm, b.row,
                                                    b.orderPosition, b.patternDelayTicks, b.nextRow, b.nextOrder,
                                                    k.nextTickFrame, k.tickCarry, k.runStarted, k.runOver}));
                    ASSERT_EQ(std::memcmp(r.finetunes, k.finetunes, sizeof r.finetunes), 0);
                    ASSERT_EQ(std::memcmp(r.rowsPlayed.bits, k.rowsPlayed.bits, sizeof r.rowsPlayed.bits), 0);
                    for (int v = 0; v < voiceCount; ++v) {
                        const Voice& x = r.voices[v];
                        const Voice& y = k.voices[v];
                        ASSERT_EQ(std::vector<int64_t>({x.volume, x.panning, x.volumeA, x.volumeB, x.stepInteger,
                                                        x.stepFraction, x.rampRemaining}),
                                  std::vector<int64_t>({y.volume, y.panning, y.volumeA, y.volumeB, y.stepInteger,
                                                        y.stepFraction, y.rampRemaining}))
                            << "voice " << v;
                        // A voice its channel handed over and that has ramped
                        // out is never heard again; the scan leaves it be.
                        const bool heard = r.channels[v % maxChannels].voice == v || x.volumeA || x.volumeB ||
                                           x.currentA || x.currentB || x.rampRemaining;
                        if (!heard) continue;
                        ASSERT_EQ(x.sample, y.sample) << "voice " << v;
                        if (!x.sample) continue;
                        ASSERT_EQ(std::vector<int64_t>({x.position, x.positionFraction, x.direction, x.currentA,
                                                        x.currentB, x.rampFromA, x.rampFromB}),
                                  std::vector<int64_t>({y.position, y.positionFraction, y.direction, y.currentA,
                                                        y.currentB, y.rampFromA, y.rampFromB}))
                            << "voice " << v;
                        ASSERT_EQ(std::memcmp(&x.rampStepA, &y.rampStepA, 2 * sizeof(float)), 0) << "voice " << v;
                    }
                    ++next;
                }
                if (renderBlock(player, block.data()) <= 0) break;
            }
            EXPECT_EQ(next, scan.checkpoints.size()) << "every checkpoint was met";
            destroyPlayer(player);
        }
    }
}

}  // namespace
