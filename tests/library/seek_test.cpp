// Seeks through the C library's header alone: after fhxm_seek_frame the
// frames handed out are the whole render's own from that frame on, byte for
// byte, at every rate, for the real songs and for a song built to hold the
// places a seek can go wrong (a pattern loop, a pattern delay, a jump, a
// break, notes ramping out, a tempo change).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fernhollow/xm.h"
#include "tests/common/xmbuilder.h"
#include "tests/library/fixture.h"

namespace {

const int rates[] = {44100, 48000, 22050};

fhxm_position positionOf(const fhxm_player* player)
{
    fhxm_position position{};
    position.size = sizeof position;
    EXPECT_EQ(fhxm_get_position(player, &position), 0) << fhxm_last_error();
    return position;
}

// Up to `frames` frames, fewer at the end, in pieces of `piece`.
std::vector<int16_t> renderUpTo(fhxm_player* player, int64_t frames, long piece = 1000)
{
    std::vector<int16_t> all, buffer(2 * size_t(piece));
    while (int64_t(all.size() / 2) < frames) {
        const long ask = long(std::min<int64_t>(piece, frames - int64_t(all.size() / 2)));
        const long got = fhxm_render_s16(player, buffer.data(), ask);
        EXPECT_GE(got, 0) << fhxm_last_error();
        if (got <= 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * got);
        if (got < ask) break;
    }
    return all;
}

// Every tick of a whole render, as the observer sees them.
struct Tick {
    int64_t frame;
    int order, row, tick, speed;
};

void noteTick(const fhxm_player* player, const fhxm_tick* tick, void* context)
{
    fhxm_position position{};
    position.size = sizeof position;
    fhxm_get_position(player, &position);
    static_cast<std::vector<Tick>*>(context)->push_back(
        Tick{tick->frame, tick->order, tick->row, tick->tick, position.speed});
}

struct Whole {
    std::vector<int16_t> pcm;
    std::vector<Tick> ticks;
    int64_t frames() const { return int64_t(pcm.size() / 2); }
};

Whole renderWhole(const std::vector<uint8_t>& bytes, int rate)
{
    Whole whole;
    Player player(bytes, rate);
    EXPECT_NE(player.player, nullptr) << fhxm_last_error();
    if (!player.player) return whole;
    fhxm_set_tick_observer(player.player, noteTick, &whole.ticks);
    whole.pcm = renderUpTo(player.player, INT64_MAX, 4096);
    EXPECT_EQ(whole.frames(), infoOf(player.player).frames);
    return whole;
}

// The frames where a seek has most to get right, found in the song's ticks:
// the middle of a tick, a row a pattern loop plays again, a tick inside a
// pattern delay, the rows after a jump or a break, and a voice ramping out
// just after a row started a note.
std::vector<int64_t> framesOfInterest(const Whole& whole, int* kindsFound = nullptr)
{
    std::vector<int64_t> frames;
    const std::vector<Tick>& ticks = whole.ticks;
    bool loop = false, delay = false, jump = false;
    int lastOrder = -1, lastRow = -1;
    for (size_t i = 0; i + 1 < ticks.size(); ++i) {
        const Tick& t = ticks[i];
        if (i == ticks.size() / 3) {
            frames.push_back(t.frame + (ticks[i + 1].frame - t.frame) / 2);   // the middle of a tick
            if (t.tick == 0) frames.push_back(t.frame + 40);
        }
        if (t.tick == 0) {
            if (!loop && t.order == lastOrder && t.row <= lastRow) {
                loop = true;   // a row played again inside its order: a pattern loop
                frames.push_back(t.frame);
            }
            if (!jump && lastOrder >= 0 && t.order != lastOrder && (t.row != 0 || t.order != lastOrder + 1)) {
                jump = true;   // a new order not at its top, or not the next: a break or a jump
                frames.push_back(t.frame + 1);
                frames.push_back(t.frame + 40);   // the notes of the row before ramping out
            }
            lastOrder = t.order;
            lastRow = t.row;
        } else if (!delay && t.speed > 0 && t.tick >= t.speed) {
            delay = true;   // a tick beyond the row's speed: a pattern delay
            frames.push_back(t.frame + 3);
        }
    }
    if (kindsFound) *kindsFound = int(loop) + int(delay) + int(jump);
    return frames;
}

// Seeks to each frame in turn and renders `seconds` (or to the end): the
// whole render's frames from there, and the position reads the frame.
void expectSeeksMatch(const std::vector<uint8_t>& bytes, int rate, const Whole& whole, std::vector<int64_t> frames,
                      int seconds = 2)
{
    const int64_t total = whole.frames();
    ASSERT_GT(total, 2 * int64_t(rate)) << "a song too short to seek in";
    // The first frames, around where the player keeps its play state (every
    // two seconds, at a block of 20 ms), the end and past it.
    const int64_t block = (int64_t(rate) * 20 / 1000 + 3) & ~int64_t(3);
    const int64_t kept = (2 * int64_t(rate) / block) * block;
    for (int64_t f : {int64_t(0), int64_t(1), kept - 1, kept, kept + 1, 3 * kept + block / 2, total - rate,
                      total - 1, total, total + 1})
        frames.push_back(f);
    Player player(bytes, rate);
    ASSERT_NE(player.player, nullptr) << fhxm_last_error();
    // Forwards, then every other one backwards: a seek does not depend on
    // the seek before it.
    std::vector<int64_t> order = frames;
    for (size_t i = frames.size(); i-- > 0;)
        if (i % 2 == 0) order.push_back(frames[i]);
    for (int64_t frame : order) {
        SCOPED_TRACE("rate " + std::to_string(rate) + ", frame " + std::to_string(frame) + " of " +
                     std::to_string(total));
        ASSERT_EQ(fhxm_seek_frame(player.player, frame), 0) << fhxm_last_error();
        EXPECT_EQ(positionOf(player.player).frame, std::min(frame, total));
        const int64_t from = std::min(frame, total);
        const int64_t to = std::min(from + seconds * int64_t(rate), total);
        const std::vector<int16_t> got = renderUpTo(player.player, seconds * int64_t(rate) + 1, 1789);
        ASSERT_EQ(int64_t(got.size() / 2), std::min(to - from + (to == total ? 0 : 1), total - from));
        const bool same = std::equal(got.begin(), got.begin() + 2 * (to - from), whole.pcm.begin() + 2 * from);
        EXPECT_TRUE(same) << "the frames after the seek differ from the whole render's";
        if (to == total) {
            EXPECT_EQ(positionOf(player.player).ended, 1);
            EXPECT_EQ(renderUpTo(player.player, 10).size(), 0u) << "past the end";
        }
    }
}

TEST(Seek, RealSongsAtEveryRateGiveTheWholeRendersFrames)
{
    for (const char* path : realSongs) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = readFile(path);
        ASSERT_FALSE(bytes.empty()) << path;
        for (int rate : rates) {
            const Whole whole = renderWhole(bytes, rate);
            // And a few frames anywhere.
            std::vector<int64_t> frames = framesOfInterest(whole);
            uint32_t seed = 12345;
            for (int i = 0; i < 4; ++i) {
                seed = seed * 1103515245u + 12345u;
                frames.push_back(int64_t(seed % uint32_t(whole.frames())));
            }
            expectSeeksMatch(bytes, rate, whole, frames, 1);
        }
    }
}

// Two channels at speed 3: notes that cut each other off (the old voice
// ramps out), a pattern loop, a pattern delay, a break into the middle of
// the next pattern, a jump, a tempo change, a set finetune and a global
// volume slide, so that every kind of state a seek restores is in play.
SongDraft eventfulSong()
{
    SongDraft song;
    song.channels = 2;
    song.speed = 3;
    song.orders = {0, 1, 2, 1};
    song.patterns.assign(3, XmPatternSpec{});
    for (XmPatternSpec& pattern : song.patterns) pattern.rows = 16;
    auto put = [&](int pattern, int row, int channel, XmCell cell) {
        cellAt(song.patterns[size_t(pattern)], row, channel, 2) = cell;
    };
    for (int pattern = 0; pattern < 3; ++pattern)
        for (int row = 0; row < 16; row += 2) put(pattern, row, 0, XmCell{uint8_t(40 + row + pattern), 1, 0, 0, 0});
    put(0, 1, 1, XmCell{60, 2, 0, 0xE, 0x53});     // E53: finetune of instrument 2's sample
    put(0, 4, 1, XmCell{0, 0, 0, 0xE, 0x60});      // E60: the loop starts here
    put(0, 7, 1, XmCell{0, 0, 0, 0xE, 0x62});      // E62: and goes back twice
    put(0, 10, 1, XmCell{0, 0, 0, 0xE, 0xE3});     // EE3: three rows of delay
    put(0, 15, 1, XmCell{0, 0, 0, 0xD, 0x05});     // D05: the next pattern from row 5
    put(1, 6, 1, XmCell{62, 2, 0, 0x11, 0x00});    // H00 with no slide before
    put(1, 8, 1, XmCell{0, 0, 0, 0x11, 0x03});     // H03: the global volume slides down
    put(1, 12, 1, XmCell{0, 0, 0, 0xB, 0x02});     // B02: jump to order 2
    put(2, 0, 1, XmCell{0, 0, 0, 0xF, 0x8C});      // F8C: 140 BPM
    put(2, 3, 1, XmCell{64, 2, 0, 0x0, 0x37});     // arpeggio with the new finetune
    XmSampleSpec pingPong = loopedSample(300);
    pingPong.loopType = 2;
    song.instruments.push_back(simpleInstrument(loopedSample(700)));
    song.instruments.push_back(simpleInstrument(pingPong));
    return song;
}

TEST(Seek, AnEventfulSongAtEveryRateGivesTheWholeRendersFrames)
{
    const std::vector<uint8_t> bytes = buildXm(eventfulSong());
    for (int rate : rates) {
        const Whole whole = renderWhole(bytes, rate);
        int kinds = 0;
        const std::vector<int64_t> frames = framesOfInterest(whole, &kinds);
        EXPECT_EQ(kinds, 3) << "the song holds a loop, a delay and a jump";
        expectSeeksMatch(bytes, rate, whole, frames);
    }
}

TEST(Seek, RefusesANegativeFrameAndANullPlayer)
{
    const std::vector<uint8_t> bytes = buildXm(eventfulSong());
    Player player(bytes, 44100);
    EXPECT_EQ(fhxm_seek_frame(player.player, -1), -1);
    EXPECT_EQ(std::string(fhxm_last_error()), "a seek to frame -1: frames count from 0");
    EXPECT_EQ(fhxm_seek_frame(nullptr, 0), -1);
    EXPECT_EQ(std::string(fhxm_last_error()), "no player to seek");
}

// A start on the way goes to where the song reaches the order, in its state
// there: each order lasts what it lasts played through, and the song ends
// where the whole render ends.
TEST(Seek, AStartOnTheWayPlaysEachOrderAsTheSongPlaysIt)
{
    const std::vector<uint8_t> bytes = readFile(TESTDATA "/milky-theday.xm");
    ASSERT_FALSE(bytes.empty());
    const Whole whole = renderWhole(bytes, 44100);
    Player player(bytes, 44100);
    ASSERT_NE(player.player, nullptr);
    const int orders = infoOf(player.player).orders;
    int reached = 0;
    for (int order = 0; order < orders; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        const int64_t at = fhxm_order_frame(player.player, order);
        if (at < 0) continue;
        ++reached;
        ASSERT_EQ(fhxm_start(player.player, order, FHXM_START_ON_THE_WAY), 0) << fhxm_last_error();
        EXPECT_EQ(positionOf(player.player).frame, at);
        EXPECT_EQ(infoOf(player.player).frames, whole.frames() - at);
        // The order as it plays through, to the next one's first frame; and
        // from the first, a middle and the last order on to the song's end.
        int64_t next = whole.frames();
        for (int later = order + 1; later < orders && next == whole.frames(); ++later)
            if (fhxm_order_frame(player.player, later) > at) next = fhxm_order_frame(player.player, later);
        const bool toTheEnd = order == 0 || order == orders / 2 || order == orders - 1;
        const std::vector<int16_t> rest = renderUpTo(player.player, toTheEnd ? INT64_MAX : next - at, 8192);
        ASSERT_EQ(int64_t(rest.size() / 2), (toTheEnd ? whole.frames() : next) - at)
            << "the song ends where the whole render ends";
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.pcm.begin() + 2 * at));
    }
    EXPECT_EQ(reached, orders);
}

// Header speed 3, F06 on the first row, orders {0, 1}, restart 0: played
// through, order 1 runs at speed 6. A start there on the way did run it at
// the header's speed 3, and ended at half the frames info promised.
TEST(Seek, AStartOnTheWayHandsOutTheFramesInfoSays)
{
    SongDraft song;
    song.channels = 1;
    song.speed = 3;
    song.orders = {0, 1};
    song.patterns.assign(2, XmPatternSpec{});
    for (XmPatternSpec& pattern : song.patterns) pattern.rows = 16;
    cellAt(song.patterns[0], 0, 0, 1) = XmCell{49, 1, 0, 0xF, 0x06};
    cellAt(song.patterns[1], 0, 0, 1) = XmCell{52, 1, 0, 0, 0};
    song.instruments.push_back(simpleInstrument(loopedSample(256)));
    const std::vector<uint8_t> bytes = buildXm(song);
    Player player(bytes, 44100);
    ASSERT_NE(player.player, nullptr);
    const int64_t orderOne = fhxm_order_frame(player.player, 1);
    EXPECT_EQ(orderOne, 16 * 6 * 882);
    ASSERT_EQ(fhxm_start(player.player, 1, FHXM_START_ON_THE_WAY), 0);
    EXPECT_EQ(infoOf(player.player).frames, 16 * 6 * 882);
    EXPECT_EQ(int64_t(renderUpTo(player.player, INT64_MAX, 4096).size() / 2), infoOf(player.player).frames);
}

TEST(Seek, RowFrameIsWhereTheSongFirstReachesTheRow)
{
    const std::vector<uint8_t> bytes = buildXm(eventfulSong());
    Player player(bytes, 44100);
    ASSERT_NE(player.player, nullptr);
    const Whole whole = renderWhole(bytes, 44100);
    // Every row start of the whole render, first reach only.
    std::vector<std::pair<std::pair<int, int>, int64_t>> first;
    for (const Tick& t : whole.ticks) {
        if (t.tick != 0) continue;
        const auto key = std::make_pair(t.order, t.row);
        if (std::none_of(first.begin(), first.end(), [&](const auto& f) { return f.first == key; }))
            first.emplace_back(key, t.frame);
    }
    ASSERT_GT(first.size(), 30u);
    for (const auto& [key, frame] : first)
        EXPECT_EQ(fhxm_row_frame(player.player, key.first, key.second), frame) << key.first << " " << key.second;
    for (int order = 0; order < 4; ++order)
        EXPECT_EQ(fhxm_order_frame(player.player, order), fhxm_row_frame(player.player, order, 0));
    // Rows 0 to 4 of order 1 are skipped by the break to its row 5.
    EXPECT_EQ(fhxm_row_frame(player.player, 1, 2), -1);
    EXPECT_EQ(fhxm_order_frame(player.player, 1), -1);
    EXPECT_GT(fhxm_row_frame(player.player, 1, 5), 0);
    EXPECT_EQ(std::string(fhxm_last_error()), "");
    struct Refusal {
        int order, row;
        const char* reason;
    } refusals[] = {{-1, 0, "order -1 is outside the song's 4"},
                    {4, 0, "order 4 is outside the song's 4"},
                    {0, -1, "row -1 is outside 0 to 255"},
                    {0, 256, "row 256 is outside 0 to 255"}};
    for (const Refusal& r : refusals) {
        EXPECT_EQ(fhxm_row_frame(player.player, r.order, r.row), -1);
        EXPECT_EQ(std::string(fhxm_last_error()), r.reason);
    }
    EXPECT_EQ(fhxm_row_frame(nullptr, 0, 0), -1);
    EXPECT_EQ(std::string(fhxm_last_error()), "no player");
}

}  // namespace

namespace {

// A song whose end falls on a block boundary, and one whose end does not:
// the position says ended only once the last frame is handed out.
TEST(Seek, EndedOnlyAfterTheLastFrame)
{
    const std::vector<uint8_t> bytes = buildXm(eventfulSong());
    const int64_t block = 884;   // a block at 44100
    for (int64_t limit : {3 * block, 3 * block + 100}) {
        SCOPED_TRACE(limit);
        Player player(bytes, 44100);
        ASSERT_EQ(fhxm_set_end(player.player, 1, limit), 0);
        EXPECT_EQ(int64_t(renderUpTo(player.player, limit - 1).size() / 2), limit - 1);
        EXPECT_EQ(positionOf(player.player).ended, 0) << "one frame is left";
        EXPECT_EQ(renderUpTo(player.player, 1).size(), 2u);
        EXPECT_EQ(renderUpTo(player.player, 5).size(), 0u);
        EXPECT_EQ(positionOf(player.player).ended, 1);
        EXPECT_EQ(positionOf(player.player).frame, limit);
    }
}

// The position's speed and tempo are the song's own as it plays, not the
// header's.
TEST(Seek, PositionShowsTheSongsSpeedAndTempo)
{
    SongDraft song;
    song.channels = 1;
    song.speed = 6;
    song.bpm = 125;
    song.patterns[0].rows = 8;
    cellAt(song.patterns[0], 0, 0, 1) = XmCell{0, 0, 0, 0xF, 0x03};   // F03
    cellAt(song.patterns[0], 1, 0, 1) = XmCell{0, 0, 0, 0xF, 0x8C};   // F8C: 140 BPM
    const std::vector<uint8_t> bytes = buildXm(song);
    Player player(bytes, 44100);
    fhxm_position position = positionOf(player.player);
    EXPECT_EQ(position.speed, 6);
    EXPECT_EQ(position.tempo, 125);
    renderUpTo(player.player, 4 * 882);   // into row 1
    position = positionOf(player.player);
    EXPECT_EQ(position.row, 1);
    EXPECT_EQ(position.speed, 3);
    EXPECT_EQ(position.tempo, 140);
    // After a seek, as the song has them there.
    ASSERT_EQ(fhxm_seek_frame(player.player, 6 * 882), 0);
    position = positionOf(player.player);
    EXPECT_EQ(position.speed, 3);
    EXPECT_EQ(position.tempo, 140);
    ASSERT_EQ(fhxm_seek_frame(player.player, 0), 0);
    renderUpTo(player.player, 1);
    EXPECT_EQ(positionOf(player.player).speed, 3) << "row 0's F03 has run";
    EXPECT_EQ(positionOf(player.player).tempo, 125);
}

// At 140 BPM a tick lasts 787.5 frames at 44100, 857.14 at 48000: the
// remainder carries from tick to tick, and must start again at 0 with
// every render.
TEST(Seek, TwoRendersAtAnUnevenTickAreTheSame)
{
    SongDraft song = eventfulSong();
    song.bpm = 140;
    const std::vector<uint8_t> bytes = buildXm(song);
    Player player(bytes, 48000);
    const int64_t frames = infoOf(player.player).frames;
    const std::vector<int16_t> first = renderUpTo(player.player, INT64_MAX, 4096);
    EXPECT_EQ(int64_t(first.size() / 2), frames);
    ASSERT_EQ(fhxm_start(player.player, 0, FHXM_START_FRESH), 0);
    const std::vector<int16_t> second = renderUpTo(player.player, INT64_MAX, 4096);
    EXPECT_EQ(int64_t(second.size() / 2), frames);
    EXPECT_TRUE(first == second);
}

// A song that never comes back to a row within ten minutes (one pattern of
// 256 rows at speed 31 and 32 BPM: 620 s) ends after ten minutes of the
// player's own frames.
TEST(Seek, TheDefaultLimitIsTenMinutesAtThePlayersRate)
{
    SongDraft song;
    song.channels = 1;
    song.speed = 31;
    song.bpm = 32;
    song.patterns[0].rows = 256;
    const std::vector<uint8_t> bytes = buildXm(song);
    for (int rate : {48000, 22050}) {
        Player player(bytes, rate);
        const fhxm_song_info info = infoOf(player.player);
        EXPECT_EQ(info.frames, int64_t(FHXM_DEFAULT_LIMIT_SECONDS) * rate) << rate;
        EXPECT_EQ(info.repeats, 0);
    }
}

}  // namespace

namespace {

// Played on past its repeat (fhxm_set_end with at_repeat 0), a song seeks
// past the repeat too: the frames are the render's that plays on.
TEST(Seek, PastTheRepeatWhenTheSongPlaysOn)
{
    const std::vector<uint8_t> bytes = buildXm(eventfulSong());
    for (int rate : {44100, 22050}) {
        SCOPED_TRACE(rate);
        Player player(bytes, rate);
        const int64_t once = infoOf(player.player).frames;
        const int64_t limit = 3 * once + 1000;
        ASSERT_EQ(fhxm_set_end(player.player, 0, limit), 0);
        const fhxm_song_info info = infoOf(player.player);
        EXPECT_EQ(info.frames, limit);
        EXPECT_EQ(info.repeats, 1) << "the repeat is still found";
        const std::vector<int16_t> whole = renderUpTo(player.player, INT64_MAX, 4096);
        ASSERT_EQ(int64_t(whole.size() / 2), limit);
        for (int64_t frame : {once - 1, once, once + 12345, 2 * once + 7, limit - 10, limit}) {
            SCOPED_TRACE(frame);
            ASSERT_EQ(fhxm_seek_frame(player.player, frame), 0);
            const std::vector<int16_t> got = renderUpTo(player.player, rate, 1000);
            const int64_t expected = std::min<int64_t>(rate, limit - frame);
            ASSERT_EQ(int64_t(got.size() / 2), expected);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 2 * frame));
        }
    }
}

}  // namespace
