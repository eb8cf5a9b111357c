// A song played through its repeat a number of times (fhxm_set_repeat_count):
// after the repeat it plays the same rows again, in order, and ends where
// it comes back there the last time; the length info tells is what the
// render hands out, seeks past a repeat give the whole render's frames, and
// the limit bounds every count. Through fernhollow/xm.h alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fernhollow/xm.h"
#include "tests/common/xmbuilder.h"
#include "tests/library/fixture.h"

namespace {


// Up to `frames` frames, fewer at the end, in pieces no engine block divides.
std::vector<int16_t> renderUpTo(fhxm_player* player, int64_t frames)
{
    std::vector<int16_t> all, buffer(2 * 1789);
    while (int64_t(all.size() / 2) < frames) {
        const long ask = long(std::min<int64_t>(1789, frames - int64_t(all.size() / 2)));
        const long got = fhxm_render_s16(player, buffer.data(), ask);
        EXPECT_GE(got, 0) << fhxm_last_error();
        if (got <= 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * got);
    }
    return all;
}

struct RowStart {
    int64_t frame;
    int order, row;
    bool operator==(const RowStart& other) const { return order == other.order && row == other.row; }
};

void noteRowStart(const fhxm_player*, const fhxm_tick* tick, void* context)
{
    if (tick->tick == 0)
        static_cast<std::vector<RowStart>*>(context)->push_back(RowStart{tick->frame, tick->order, tick->row});
}

std::string rowsText(const std::vector<RowStart>& rows, size_t from, size_t count)
{
    std::string text;
    for (size_t i = from; i < rows.size() && i < from + count; ++i)
        text += " " + std::to_string(rows[i].order) + ":" + std::to_string(rows[i].row);
    return text;
}

// A whole render with the repeat count, and the row starts its ticks showed.
struct Whole {
    std::vector<int16_t> pcm;
    std::vector<RowStart> rows;
    fhxm_song_info info{};
    int64_t frames() const { return int64_t(pcm.size() / 2); }
};

Whole renderWhole(const std::vector<uint8_t>& bytes, int count)
{
    Whole whole;
    Player player(bytes);
    if (!player.player) return whole;
    EXPECT_EQ(fhxm_set_repeat_count(player.player, count), 0) << fhxm_last_error();
    fhxm_set_tick_observer(player.player, noteRowStart, &whole.rows);
    whole.info = infoOf(player.player);
    whole.pcm = renderUpTo(player.player, INT64_MAX);
    return whole;
}

// The rows a render played once ends with: from the first time it reached
// the row it repeats at, to its end.
std::vector<RowStart> repeatedStretch(const Whole& once)
{
    const RowStart repeat{0, once.info.repeat_order, once.info.repeat_row};
    const auto first = std::find(once.rows.begin(), once.rows.end(), repeat);
    return std::vector<RowStart>(first, once.rows.end());
}

// The rows of `once` followed by its repeated stretch `times` times.
std::vector<RowStart> playedThrough(const Whole& once, int times)
{
    std::vector<RowStart> rows = once.rows;
    const std::vector<RowStart> stretch = repeatedStretch(once);
    for (int i = 0; i < times; ++i) rows.insert(rows.end(), stretch.begin(), stretch.end());
    return rows;
}

void expectRowsEqual(const std::vector<RowStart>& got, const std::vector<RowStart>& expected)
{
    ASSERT_EQ(got.size(), expected.size()) << "rows played";
    const auto differ = std::mismatch(got.begin(), got.end(), expected.begin());
    if (differ.first != got.end()) {
        const size_t at = size_t(differ.first - got.begin());
        ADD_FAILURE() << "row start " << at << " differs: played" << rowsText(got, at, 8) << ", expected"
                      << rowsText(expected, at, 8);
    }
}

constexpr int64_t tickFrames = 882;          // speed 6, 125 BPM, 44100 Hz
constexpr int64_t rowFrames = 6 * tickFrames;

// Orders 0 and 1 of eight rows; order 1 loops rows 2 to 5 once (E60, E61)
// and its last row jumps back to its row 2 (B01, D02), the loop's start,
// where the song repeats. Played once: order 0's 8 rows, order 1's rows 0
// to 5, 2 to 5 again, 6 and 7: 20 rows, the last 10 of them (from 1:2 on)
// the stretch each repeat plays again, its pattern loop included.
SongDraft loopAtRepeatSong()
{
    SongDraft song;
    song.channels = 2;
    song.orders = {0, 1};
    song.patterns.assign(2, XmPatternSpec{});
    for (XmPatternSpec& pattern : song.patterns) {
        pattern.rows = 8;
        for (int row = 0; row < 8; row += 2) cellAt(pattern, row, 0, 2) = XmCell{uint8_t(49 + row), 1, 0, 0, 0};
    }
    cellAt(song.patterns[1], 2, 1, 2) = XmCell{0, 0, 0, 0x0E, 0x60};   // E60
    cellAt(song.patterns[1], 5, 1, 2) = XmCell{0, 0, 0, 0x0E, 0x61};   // E61
    // The break after the jump: a jump clears the row a break before it set.
    cellAt(song.patterns[1], 7, 0, 2) = XmCell{0, 0, 0, 0x0B, 0x01};   // B01
    cellAt(song.patterns[1], 7, 1, 2) = XmCell{0, 0, 0, 0x0D, 0x02};   // D02
    song.instruments.push_back(simpleInstrument(loopedSample(512)));
    return song;
}

TEST(LibraryRepeats, RefusesACountBelowMinusOneNamingIt)
{
    const std::vector<uint8_t> bytes = buildXm(loopAtRepeatSong());
    Player song(bytes);
    ASSERT_EQ(fhxm_set_repeat_count(song.player, 1), 0) << fhxm_last_error();
    const struct {
        fhxm_player* player;
        int count;
        const char* reason;   // "" when it is taken
    } cases[] = {
        {nullptr, 0, "no player"},
        {song.player, -2, "count -2 is below -1, which plays on to the limit"},
        {song.player, INT_MIN, "count -2147483648 is below -1, which plays on to the limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(fhxm_set_repeat_count(c.player, c.count), -1);
        EXPECT_EQ(std::string(fhxm_last_error()), c.reason);
    }
    EXPECT_EQ(infoOf(song.player).frames, 30 * rowFrames) << "a refused count leaves the one before";
    for (int count : {-1, 0, 1, INT_MAX}) {
        EXPECT_EQ(fhxm_set_repeat_count(song.player, count), 0) << count;
        EXPECT_STREQ(fhxm_last_error(), "");
    }
}

// The built song through a pattern loop at its repeat: the exact rows and
// lengths, the PCM the same as played once up to its end, and the repeat
// reported where the song first comes back.
TEST(LibraryRepeats, TheRepeatedRowsPlayAgainInOrderLoopIncluded)
{
    const std::vector<uint8_t> bytes = buildXm(loopAtRepeatSong());
    const Whole once = renderWhole(bytes, 0);
    ASSERT_EQ(once.frames(), 20 * rowFrames);
    ASSERT_EQ(once.info.repeat_order, 1);
    ASSERT_EQ(once.info.repeat_row, 2);
    ASSERT_EQ(repeatedStretch(once).size(), 10u);
    for (int count : {1, 2}) {
        SCOPED_TRACE(count);
        const Whole whole = renderWhole(bytes, count);
        EXPECT_EQ(whole.frames(), (20 + 10 * count) * rowFrames);
        EXPECT_EQ(whole.info.frames, whole.frames());
        EXPECT_EQ(whole.info.repeats, 1);
        EXPECT_EQ(whole.info.repeat_order, 1);
        EXPECT_EQ(whole.info.repeat_row, 2);
        expectRowsEqual(whole.rows, playedThrough(once, count));
        EXPECT_TRUE(std::equal(once.pcm.begin(), once.pcm.end(), whole.pcm.begin()));
    }
}

// The four real songs through their repeat once and twice: after the repeat
// the rows of the stretch it repeats play again, in order, and the song ends
// where it comes back there the last time, at the frame info tells. A seek
// around and past each repeat gives the whole render's frames from there,
// and the song still ends where the whole render ends. One player, its count
// raised from 0 to 2: the renders with counts 0 and 1 are the first frames
// of the render with count 2, whose frames their ends are checked against.
// At the lowest rate, which ends and seeks alike and mixes a fifth of the
// frames: three passes of the four songs are half an hour of sound.
TEST(LibraryRepeats, RealSongsPlayTheRepeatedStretchAgainAndEndWhereItComesBack)
{
    constexpr int rate = FHXM_LOWEST_RATE;
    constexpr int64_t tail = 600;
    for (const char* path : realSongs) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = readFile(path);
        ASSERT_FALSE(bytes.empty());
        Player player(bytes, rate);
        Whole once;
        once.info = infoOf(player.player);
        ASSERT_EQ(once.info.repeats, 1) << "a song that comes back";
        int64_t frames[3] = {};
        std::vector<int16_t> ends[2];   // the last frames of the renders with counts 0 and 1
        for (int count : {0, 1, 2}) {
            ASSERT_EQ(fhxm_set_repeat_count(player.player, count), 0) << fhxm_last_error();
            frames[count] = infoOf(player.player).frames;
            if (count == 2) break;
            ASSERT_EQ(fhxm_seek_frame(player.player, frames[count] - tail), 0);
            ends[count] = renderUpTo(player.player, INT64_MAX);
        }
        Whole twice;
        twice.info = infoOf(player.player);
        ASSERT_EQ(fhxm_seek_frame(player.player, 0), 0);
        fhxm_set_tick_observer(player.player, noteRowStart, &twice.rows);
        twice.pcm = renderUpTo(player.player, INT64_MAX);
        fhxm_set_tick_observer(player.player, nullptr, nullptr);
        EXPECT_EQ(twice.frames(), frames[2]);
        EXPECT_EQ(twice.info.repeat_order, once.info.repeat_order);
        EXPECT_EQ(twice.info.repeat_row, once.info.repeat_row);

        // The song played once: the rows up to where it ends at count 0.
        for (const RowStart& row : twice.rows)
            if (row.frame < frames[0]) once.rows.push_back(row);
        const std::vector<RowStart> stretch = repeatedStretch(once);
        ASSERT_FALSE(stretch.empty());
        expectRowsEqual(twice.rows, playedThrough(once, 2));
        ASSERT_EQ(twice.rows.size(), once.rows.size() + 2 * stretch.size());
        // Each pass starts at a row start that comes back to the repeat,
        // where the render with the count before ends, and that render's
        // last frames are the render's through the repeat twice.
        for (int count : {0, 1}) {
            SCOPED_TRACE(count);
            const RowStart& back = twice.rows[once.rows.size() + size_t(count) * stretch.size()];
            EXPECT_EQ(back, (RowStart{0, once.info.repeat_order, once.info.repeat_row}));
            EXPECT_EQ(back.frame, frames[count]);
            ASSERT_EQ(int64_t(ends[count].size() / 2), tail);
            EXPECT_TRUE(std::equal(ends[count].begin(), ends[count].end(),
                                   twice.pcm.begin() + 2 * (frames[count] - tail)));
        }
        // The tempo where the song comes back may differ from its first
        // arrival there, so a stretch lasts about as long, not exactly.
        const int64_t stretchFrames = frames[0] - stretch.front().frame;
        for (int count : {1, 2}) {
            const int64_t expected = frames[0] + count * stretchFrames;
            EXPECT_NEAR(double(frames[count]), double(expected), 0.01 * double(expected)) << count;
        }

        const int64_t end = twice.frames();
        for (int64_t frame : {frames[0] + 1, frames[0] + 2, frames[0] - 1, frames[1] + 1, frames[1] + 2, end - 1000}) {
            SCOPED_TRACE("a seek to frame " + std::to_string(frame) + " of " + std::to_string(end));
            ASSERT_EQ(fhxm_seek_frame(player.player, frame), 0) << fhxm_last_error();
            const std::vector<int16_t> got = renderUpTo(player.player, rate / 2);
            ASSERT_EQ(int64_t(got.size() / 2), std::min<int64_t>(rate / 2, end - frame));
            EXPECT_TRUE(std::equal(got.begin(), got.end(), twice.pcm.begin() + 2 * frame));
            if (frame == end - 1000) {
                EXPECT_EQ(renderUpTo(player.player, 10).size(), 0u) << "past the end";
            }
        }
    }
}

// -1 plays on to the limit, and the limit bounds any count; with at_repeat
// 0 the song plays to the limit whatever the count.
TEST(LibraryRepeats, TheLimitBoundsEveryCount)
{
    const std::vector<uint8_t> bytes = buildXm(loopAtRepeatSong());
    const Whole twice = renderWhole(bytes, 2);   // 40 rows
    const int64_t limit = 47 * rowFrames + 123;
    const struct {
        int atRepeat, count;
        int64_t frames;
    } cases[] = {
        {1, -1, limit},
        {1, 0, 20 * rowFrames},
        {1, 2, 40 * rowFrames},
        {1, 3, limit},   // would be 50 rows
        {1, INT_MAX, limit},
        {0, 0, limit},
        {0, 1, limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("at_repeat " + std::to_string(c.atRepeat) + ", count " + std::to_string(c.count));
        Player player(bytes);
        ASSERT_EQ(fhxm_set_end(player.player, c.atRepeat, limit), 0);
        ASSERT_EQ(fhxm_set_repeat_count(player.player, c.count), 0);
        std::vector<RowStart> rows;
        fhxm_set_tick_observer(player.player, noteRowStart, &rows);
        const fhxm_song_info info = infoOf(player.player);
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.repeats, 1) << "the song comes back all the same";
        EXPECT_EQ(info.repeat_order, 1);
        EXPECT_EQ(info.repeat_row, 2);
        const std::vector<int16_t> pcm = renderUpTo(player.player, INT64_MAX);
        EXPECT_EQ(int64_t(pcm.size() / 2), c.frames);
        // Every pass plays the stretch again, to the limit.
        const size_t same = std::min(rows.size(), twice.rows.size());
        EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + same, twice.rows.begin()));
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 2 * std::min(pcm.size() / 2, twice.pcm.size() / 2),
                               twice.pcm.begin()));
    }
}

// The count holds across starts and a new end; a start on the way plays
// the render with the repeats from where it reaches the order.
TEST(LibraryRepeats, KeptAcrossStartsAndEnds)
{
    const std::vector<uint8_t> bytes = buildXm(loopAtRepeatSong());
    const Whole twice = renderWhole(bytes, 2);
    Player player(bytes);
    ASSERT_EQ(fhxm_set_repeat_count(player.player, 2), 0);
    EXPECT_EQ(renderUpTo(player.player, INT64_MAX), twice.pcm);
    ASSERT_EQ(fhxm_start(player.player, 0, FHXM_START_FRESH), 0);
    EXPECT_EQ(infoOf(player.player).frames, twice.frames());
    EXPECT_EQ(renderUpTo(player.player, INT64_MAX), twice.pcm) << "a second render from the start";
    ASSERT_EQ(fhxm_set_end(player.player, 1, int64_t(FHXM_DEFAULT_LIMIT_SECONDS) * 44100), 0);
    EXPECT_EQ(infoOf(player.player).frames, twice.frames());
    // Order 0 on the way is the render from the start itself.
    ASSERT_EQ(fhxm_start(player.player, 0, FHXM_START_ON_THE_WAY), 0);
    EXPECT_EQ(renderUpTo(player.player, INT64_MAX), twice.pcm) << "order 0 on the way";
    ASSERT_EQ(fhxm_start(player.player, 1, FHXM_START_ON_THE_WAY), 0);
    const int64_t orderOne = 8 * rowFrames;
    EXPECT_EQ(infoOf(player.player).frames, twice.frames() - orderOne);
    const std::vector<int16_t> fromOrderOne = renderUpTo(player.player, INT64_MAX);
    ASSERT_EQ(int64_t(fromOrderOne.size() / 2), twice.frames() - orderOne);
    EXPECT_TRUE(std::equal(fromOrderOne.begin(), fromOrderOne.end(), twice.pcm.begin() + 2 * orderOne));
    // A fresh start at order 1 repeats there too: its rows 0 and 1, then
    // the stretch three times in all.
    ASSERT_EQ(fhxm_start(player.player, 1, FHXM_START_FRESH), 0);
    EXPECT_EQ(infoOf(player.player).frames, (2 + 3 * 10) * rowFrames);
    EXPECT_EQ(int64_t(renderUpTo(player.player, INT64_MAX).size() / 2), (2 + 3 * 10) * rowFrames);
}

// A count changed while the song plays takes effect there, the sound going
// on unbroken: fewer repeats end a song already past its new end, more let
// an ended song go on.
TEST(LibraryRepeats, AChangeWhilePlayingGoesOnFromThere)
{
    const std::vector<uint8_t> bytes = buildXm(loopAtRepeatSong());
    const Whole twice = renderWhole(bytes, 2);   // 40 rows
    Player player(bytes);
    ASSERT_EQ(fhxm_set_repeat_count(player.player, 2), 0);
    const int64_t inSecondPass = 25 * rowFrames + 77;
    std::vector<int16_t> pcm = renderUpTo(player.player, inSecondPass);
    ASSERT_EQ(fhxm_set_repeat_count(player.player, 1), 0);
    EXPECT_EQ(infoOf(player.player).frames, 30 * rowFrames);
    const std::vector<int16_t> rest = renderUpTo(player.player, INT64_MAX);
    pcm.insert(pcm.end(), rest.begin(), rest.end());
    ASSERT_EQ(int64_t(pcm.size() / 2), 30 * rowFrames);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), twice.pcm.begin()));

    // Ended after one pass; two more let it go on where it stopped.
    ASSERT_EQ(fhxm_set_repeat_count(player.player, 3), 0);
    const std::vector<int16_t> more = renderUpTo(player.player, 10 * rowFrames);
    ASSERT_EQ(int64_t(more.size() / 2), 10 * rowFrames);
    EXPECT_TRUE(std::equal(more.begin(), more.end(), twice.pcm.begin() + 2 * 30 * rowFrames));

    // After a start on the way, info counts from the order started at.
    const int64_t orderOne = 8 * rowFrames;
    ASSERT_EQ(fhxm_start(player.player, 1, FHXM_START_ON_THE_WAY), 0);
    ASSERT_EQ(fhxm_set_repeat_count(player.player, 1), 0);
    EXPECT_EQ(infoOf(player.player).frames, 30 * rowFrames - orderOne);
    EXPECT_EQ(infoOf(player.player).start_order, 1);
    const std::vector<int16_t> fromOrderOne = renderUpTo(player.player, INT64_MAX);
    ASSERT_EQ(int64_t(fromOrderOne.size() / 2), 30 * rowFrames - orderOne);
    EXPECT_TRUE(std::equal(fromOrderOne.begin(), fromOrderOne.end(), twice.pcm.begin() + 2 * orderOne));
    ASSERT_EQ(fhxm_set_repeat_count(player.player, 3), 0);
    ASSERT_EQ(fhxm_seek_frame(player.player, 40 * rowFrames - 1), 0);
    ASSERT_EQ(renderUpTo(player.player, 1).size(), 2u);

    // Now in the fourth pass: a count of 0 has ended the song before here.
    ASSERT_EQ(fhxm_set_repeat_count(player.player, 0), 0);
    EXPECT_EQ(renderUpTo(player.player, 100).size(), 0u);
    fhxm_position position{};
    position.size = sizeof position;
    ASSERT_EQ(fhxm_get_position(player.player, &position), 0);
    EXPECT_EQ(position.ended, 1);
}

}  // namespace
