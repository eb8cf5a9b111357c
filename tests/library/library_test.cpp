// The C library as a program outside the project uses it: only
// fernhollow/xm.h, songs built in code or read from the shared test songs,
// and xmrender's output to compare with.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fernhollow/xm.h"
#include "tests/common/xmbuilder.h"
#include "tests/library/fixture.h"

namespace {


// Everything the player hands out, asked for `piece` frames at a time.
std::vector<int16_t> renderAll(fhxm_player* player, long piece)
{
    // Output is interleaved stereo, so a piece of `piece` frames needs twice as many int16 slots;
    // `all` grows by two samples for each frame handed out.
    std::vector<int16_t> all, buffer(2 * size_t(piece));
    for (;;) {
        // The render returns the number of frames it wrote: fewer than asked only when the song
        // runs out, 0 once it has ended, and negative on a refused call.
        const long got = fhxm_render_s16(player, buffer.data(), piece);
        EXPECT_GE(got, 0) << fhxm_last_error();
        // Stops on the end (0) as well as on a refusal, which the EXPECT above has already
        // flagged, so a failing player cannot loop forever.
        if (got <= 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * got);
        // A short piece is the last one, and the player must then hand out nothing more; this
        // checks that the end holds rather than restarting.
        if (got < piece) {
            EXPECT_EQ(fhxm_render_s16(player, buffer.data(), piece), 0) << "after the end";
            break;
        }
    }
    return all;
}

// One tick lasts 2.5 / BPM seconds, so at 125 BPM and 44100 Hz it is 44100 * 2.5 / 125 = 882
// frames; speed 6 only sets how many ticks a row has.
constexpr int32_t tickFrames = 882;   // at speed 6 and 125 BPM, 44100 Hz

// Two channels, orders 0 and 1 (patterns 0 and 1, 16 rows, a note every
// fourth row); the last row of order 1 jumps to order 1 and breaks to row 3
// there, so the song repeats at order 1 row 3: an order and a row that
// differ.
SongDraft repeatingSong()
{
    SongDraft song;
    // The control byte and the trailing spaces test the title cleanup: the info test expects
    // "little  tune", with the byte shown as a space and the padding trimmed.
    song.name = "little \x01tune   ";
    song.channels = 2;
    song.orders = {0, 1};
    // Two empty patterns, filled by the loop below; both orders play one of them each.
    song.patterns.assign(2, XmPatternSpec{});
    for (XmPatternSpec& pattern : song.patterns) {
        pattern.rows = 16;
        // Notes on rows 0, 4, 8 and 12 with values 49, 53, 57 and 61, all instrument 1, in channel
        // 0; the observer test counts these eight rows across both orders.
        for (int row = 0; row < 16; row += 4) cellAt(pattern, row, 0, 2) = XmCell{uint8_t(49 + row), 1, 0, 0, 0};
    }
    // Effect B01 on the last row of pattern 1 jumps to order 1.
    cellAt(song.patterns[1], 15, 0, 2) = XmCell{0, 0, 0, 0x0B, 1};   // B01
    // Effect D03 on the same row breaks to row 3, so together they make the repeat point order 1,
    // row 3, rather than row 0.
    cellAt(song.patterns[1], 15, 1, 2) = XmCell{0, 0, 0, 0x0D, 3};   // D03
    // A looped sample keeps the voice sounding, so every frame of the song carries sound.
    song.instruments.push_back(simpleInstrument(loopedSample(512)));
    return song;
}

// 16 rows in each of the two orders, 6 ticks a row, 882 frames a tick: 32 * 6 * 882 = 169344
// frames before the repeat.
constexpr int64_t repeatingSongFrames = 32 * 6 * tickFrames;

std::string run(const std::string& command)
{
    std::string out;
    // Runs the command through the shell and gathers all of its standard output; if popen fails,
    // the result is empty and the caller's size check fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
        // A nonzero exit status from the command fails the test, with the command line shown.
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return out;
}

TEST(Library, RefusesWithItsReason)
{
    // A built song that opens without trouble, so each refusal below comes only from the argument
    // that case changes.
    const std::vector<uint8_t> song = buildXm(repeatingSong());
    // Eight bytes that start like an XM signature but are far too short to be one.
    const std::vector<uint8_t> garbage{'E', 'x', 't', 'e', 'n', 'd', 'e', 'd'};
    struct Case {
        const char* name;
        const void* data;
        size_t size;
        int rate;
        const char* reason;
    } cases[] = {
        {"rate below 8000", song.data(), song.size(), 7999, "a rate of 7999 Hz is outside 8000 to 192000"},
        {"rate above 192000", song.data(), song.size(), 192001, "a rate of 192001 Hz is outside 8000 to 192000"},
        {"rate 0", song.data(), song.size(), 0, "a rate of 0 Hz is outside 8000 to 192000"},
        {"no bytes", nullptr, 100, 44100, "no song bytes"},
        {"not an XM song", garbage.data(), garbage.size(), 44100, "not an XM file"},
        {"nothing", song.data(), 0, 44100, "not an XM file"},
        {"cut inside the header", song.data(), 70, 44100, "the file ends inside the song header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fhxm_open(c.data, c.size, c.rate), nullptr);
        EXPECT_STREQ(fhxm_last_error(), c.reason);
    }
    // Both ends of the rate range, and two rates in between, must open.
    for (int rate : {8000, 22050, 48000, 192000}) {
        Player edge(song, rate);
        EXPECT_NE(edge.player, nullptr) << rate << ": " << fhxm_last_error();
    }
    // Closing no player is accepted, as the Player destructor relies on when fhxm_open failed.
    fhxm_close(nullptr);
}

TEST(Library, EachThreadHasItsOwnReason)
{
    const std::vector<uint8_t> song = buildXm(repeatingSong());
    // Rate 1 is out of range, so this thread now holds a reason.
    EXPECT_EQ(fhxm_open(song.data(), song.size(), 1), nullptr);
    const std::string mine = fhxm_last_error();
    std::string theirs, theirsAfterSuccess = "unset";
    std::thread other([&] {
        // The other thread fails on a rate of its own, so its reason differs from this thread's
        // and names 200000.
        EXPECT_EQ(fhxm_open(song.data(), song.size(), 200000), nullptr);
        theirs = fhxm_last_error();
        // A successful open on that thread must clear its reason to empty.
        fhxm_close(fhxm_open(song.data(), song.size(), 44100));
        theirsAfterSuccess = fhxm_last_error();
    });
    other.join();
    EXPECT_NE(theirs.find("200000"), std::string::npos) << theirs;
    EXPECT_EQ(theirsAfterSuccess, "") << "a call that succeeds leaves no reason";
    // The last-error text is kept per thread: the other thread's refusal and success leave this
    // thread's reason as it was.
    EXPECT_EQ(fhxm_last_error(), mine) << "another thread's refusal replaced this thread's reason";
}

TEST(Library, InfoOfASongThatRepeats)
{
    const std::vector<uint8_t> bytes = buildXm(repeatingSong());
    Player song(bytes, 44100);
    ASSERT_NE(song.player, nullptr) << fhxm_last_error();
    const fhxm_song_info info = infoOf(song.player);
    // The stored title was "little \x01tune   ": the control byte comes out as a space and the
    // trailing spaces are dropped.
    EXPECT_STREQ(info.title, "little  tune");
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.orders, 2);
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.start_order, 0);
    // From the start, the song plays once through to its repeat: 169344 frames.
    EXPECT_EQ(info.frames, repeatingSongFrames);
    EXPECT_EQ(info.repeats, 1);
    EXPECT_EQ(info.repeat_order, 1);
    EXPECT_EQ(info.repeat_row, 3);

    // A record from an older header, shorter than today's: filled as far as
    // it reaches, not a byte further.
    struct Older {
        size_t size;
        char title[21];
        int channels;
    };
    // The guard bytes follow the full record, so a write past `size` lands in bytes this test can
    // inspect.
    struct {
        fhxm_song_info info;
        unsigned char guard[8];
    } held;
    // Every byte is set to 0xAB first; the loop below then requires that everything from
    // sizeof(Older) to the end still holds 0xAB.
    std::memset(&held, 0xAB, sizeof held);
    // The size field tells the library how much of the record it may fill.
    held.info.size = sizeof(Older);
    ASSERT_EQ(fhxm_get_info(song.player, &held.info), 0);
    EXPECT_STREQ(held.info.title, "little  tune");
    EXPECT_EQ(held.info.channels, 2);
    const auto* bytesAfter = reinterpret_cast<const unsigned char*>(&held) + sizeof(Older);
    for (size_t i = 0; i < sizeof held - sizeof(Older); ++i) ASSERT_EQ(bytesAfter[i], 0xAB) << "byte " << i;

    fhxm_song_info tiny{};
    // A size of 1 cannot even hold the fields before the title, so the call is refused with a
    // reason.
    tiny.size = 1;
    EXPECT_EQ(fhxm_get_info(song.player, &tiny), -1);
    EXPECT_NE(std::string(fhxm_last_error()), "");
    EXPECT_EQ(fhxm_get_info(song.player, nullptr), -1);
    EXPECT_EQ(fhxm_get_info(nullptr, &tiny), -1);
}

// However the caller cuts the render, the same frames come out, and the
// floats turned to 16 bits are those frames.
TEST(Library, RendersTheSameInAnyPieces)
{
    const std::vector<uint8_t> bytes = buildXm(repeatingSong());
    std::vector<int16_t> whole;
    {
        Player song(bytes, 44100);
        // A piece of 1 << 20 frames exceeds the song's 169344, so one call returns the whole song
        // and the next returns 0.
        whole = renderAll(song.player, 1 << 20);
    }
    ASSERT_EQ(whole.size(), 2 * size_t(repeatingSongFrames));
    // 883, 884 and 885 frames sit just past one tick of 882, so piece edges fall at a different
    // point in each tick; 1 and 7 force very many calls.
    for (long piece : {1L, 7L, 883L, 884L, 885L, 4096L}) {
        SCOPED_TRACE(piece);
        Player song(bytes, 44100);
        EXPECT_TRUE(renderAll(song.player, piece) == whole);
    }
    Player song(bytes, 44100);
    std::vector<float> floats(whole.size());
    // One float render of the full length must return exactly that many frames.
    ASSERT_EQ(fhxm_render_float(song.player, floats.data(), repeatingSongFrames), repeatingSongFrames);
    std::vector<int16_t> converted(whole.size());
    // The float buffer is converted to 16 bits two samples per frame; the result must match the
    // direct 16-bit render sample for sample.
    fhxm_float_to_s16(converted.data(), floats.data(), repeatingSongFrames);
    EXPECT_TRUE(converted == whole);
    // A negative frame count is refused even with a valid player and buffer.
    EXPECT_EQ(fhxm_render_s16(song.player, converted.data(), -1), -1);
    EXPECT_EQ(fhxm_render_s16(nullptr, converted.data(), 1), -1);
}

TEST(Library, StartsAndEndsWhereAsked)
{
    const std::vector<uint8_t> bytes = buildXm(repeatingSong());
    Player song(bytes, 44100);
    ASSERT_NE(song.player, nullptr);
    // Order 0 has 16 rows, so order 1 starts 16 * 6 * 882 = 84672 frames in.
    const int64_t orderOne = 16 * 6 * tickFrames;
    EXPECT_EQ(fhxm_order_frame(song.player, 0), 0);
    EXPECT_EQ(fhxm_order_frame(song.player, 1), orderOne);
    // The song has orders 0 and 1 only, so order 2 has no frame.
    EXPECT_EQ(fhxm_order_frame(song.player, 2), -1);

    // On the way: it ends where the song played through ends.
    ASSERT_EQ(fhxm_start(song.player, 1, FHXM_START_ON_THE_WAY), 0);
    EXPECT_EQ(infoOf(song.player).frames, repeatingSongFrames - orderOne);
    EXPECT_EQ(renderAll(song.player, 4096).size(), 2 * size_t(repeatingSongFrames - orderOne));
    // The frame of each order is still counted from the song's own start after this kind of start.
    EXPECT_EQ(fhxm_order_frame(song.player, 1), orderOne) << "a start on the way keeps the song's own times";

    // Fresh at order 1: order 1's 16 rows, then the jump back to its row 3.
    ASSERT_EQ(fhxm_start(song.player, 1, FHXM_START_FRESH), 0);
    fhxm_song_info info = infoOf(song.player);
    EXPECT_EQ(info.start_order, 1);
    // Order 1's 16 rows come to 84672 frames before the jump to its row 3.
    EXPECT_EQ(info.frames, orderOne);
    EXPECT_EQ(info.repeat_order, 1);
    EXPECT_EQ(info.repeat_row, 3);
    EXPECT_EQ(fhxm_order_frame(song.player, 1), 0);
    // Order 0 is never reached from a fresh start at order 1, so it has no frame.
    EXPECT_EQ(fhxm_order_frame(song.player, 0), -1);

    // Past its repeat, to a limit that cuts a tick.
    ASSERT_EQ(fhxm_set_end(song.player, 0, 1000001), 0);
    EXPECT_EQ(infoOf(song.player).frames, 1000001);
    // The render stops at exactly that frame, mid-tick, through the repeat.
    EXPECT_EQ(renderAll(song.player, 65536).size(), 2 * size_t(1000001));
    // With the first argument 1, the 1000-frame limit still ends the render; pieces of 300 come
    // back as 300, 300, 300 and 100.
    ASSERT_EQ(fhxm_set_end(song.player, 1, 1000), 0);
    EXPECT_EQ(renderAll(song.player, 300).size(), 2 * size_t(1000));

    // A negative end frame is refused, and the reason names the -1.
    EXPECT_EQ(fhxm_set_end(song.player, 1, -1), -1);
    EXPECT_NE(std::string(fhxm_last_error()).find("-1"), std::string::npos);
    for (int order : {-1, 2, 256}) {
        EXPECT_EQ(fhxm_start(song.player, order, FHXM_START_FRESH), -1);
        // Each order outside 0 and 1 is refused, with a reason that gives the song's order count.
        EXPECT_NE(std::string(fhxm_last_error()).find("outside the song's 2"), std::string::npos)
            << fhxm_last_error();
    }
}

// What the tick observer gathers over a whole render.
struct Watched {
    int ticks = 0;
    // -1 marks that no tick has been seen yet, so the first tick has no spacing to check.
    long long lastFrame = -1;
    // Cleared as soon as two ticks in a row are not exactly 882 frames apart.
    bool framesApart = true;
    // Counts the note rows at which a read of channel 2 is refused.
    int rowsAtZero = 0;
    // Counts the note rows at which channel 0 shows the expected note and instrument.
    int notesSeen = 0;
};

TEST(Library, ObserverSeesEveryTickWithTheChannels)
{
    const std::vector<uint8_t> bytes = buildXm(repeatingSong());
    Player song(bytes, 44100);
    ASSERT_NE(song.player, nullptr);
    Watched watched;
    fhxm_set_tick_observer(
        song.player,
        [](const fhxm_player* player, const fhxm_tick* tick, void* context) {
            auto& w = *static_cast<Watched*>(context);
            if (w.lastFrame >= 0 && tick->frame - w.lastFrame != tickFrames) w.framesApart = false;
            w.lastFrame = tick->frame;
            w.ticks += 1;
            // Only the first tick of rows 0, 4, 8 and 12, where the notes start.
            if (tick->tick == 0 && tick->row % 4 == 0) {
                fhxm_channel view{};
                view.size = sizeof view;
                // The cell holds 49 + row, yet the view is expected to report 48 + row, one below
                // the value stored in the cell.
                if (fhxm_get_channel(player, 0, &view) == 0 && view.note == 48 + tick->row && view.instrument == 1)
                    w.notesSeen += 1;
                fhxm_channel outside = view;
                // With two channels, index 2 is past the last one and must be refused; `outside`
                // starts as a copy of a good view.
                if (fhxm_get_channel(player, 2, &outside) == -1) w.rowsAtZero += 1;
            }
        },
        &watched);
    renderAll(song.player, 10000);
    // 32 rows of 6 ticks: one call for each of the 192 ticks.
    EXPECT_EQ(watched.ticks, 32 * 6);
    EXPECT_TRUE(watched.framesApart);
    // The last tick starts one tick before the end: 169344 - 882 = 168462.
    EXPECT_EQ(watched.lastFrame, repeatingSongFrames - tickFrames);
    EXPECT_EQ(watched.notesSeen, 8) << "the channel view at the rows that start notes";
    EXPECT_EQ(watched.rowsAtZero, 8) << "channel 2 of 2 refused";

    fhxm_position position{};
    position.size = sizeof position;
    ASSERT_EQ(fhxm_get_position(song.player, &position), 0);
    // After the render, the position stands at the end frame and is marked ended, at the last row
    // of order 1, still at speed 6 and 125 BPM.
    EXPECT_EQ(position.frame, repeatingSongFrames);
    EXPECT_EQ(position.ended, 1);
    EXPECT_EQ(position.order, 1);
    EXPECT_EQ(position.row, 15);
    EXPECT_EQ(position.speed, 6);
    EXPECT_EQ(position.tempo, 125);
}

// An observer that can tell the order from the pattern and the speed the
// song sets from the header's: orders 0, 1, 2 play patterns 2, 0, 1, and
// order 1's row 8 sets speed 3 and 150 BPM.
TEST(Library, ObserverAndPositionTellOrderFromPatternAndSpeedFromTheHeaders)
{
    SongDraft draft = repeatingSong();
    // Order numbers and pattern numbers now differ at every position, so a mix-up between them
    // shows.
    draft.orders = {2, 0, 1};
    // Pattern 2 copies pattern 0, notes only, and is played first.
    draft.patterns.push_back(draft.patterns[0]);
    // F03 on row 8 of pattern 0, which order 1 plays: an F value below 32 sets the speed to 3.
    cellAt(draft.patterns[0], 8, 1, 2) = XmCell{0, 0, 0, 0x0F, 3};
    // F150 on row 8 of pattern 1, which order 2 plays: a value of 32 or more sets the BPM to 150.
    cellAt(draft.patterns[1], 8, 1, 2) = XmCell{0, 0, 0, 0x0F, 150};
    // The jump and break are cleared, so the song plays orders 0, 1 and 2 once with no repeat.
    cellAt(draft.patterns[1], 15, 0, 2) = XmCell{};
    cellAt(draft.patterns[1], 15, 1, 2) = XmCell{};
    const std::vector<uint8_t> bytes = buildXm(draft);
    Player song(bytes, 44100);
    ASSERT_NE(song.player, nullptr) << fhxm_last_error();
    struct Seen {
        std::vector<std::pair<int, int>> orderAndPattern;
        int speedAtLastTick = 0;
    } seen;
    fhxm_set_tick_observer(
        song.player,
        [](const fhxm_player* player, const fhxm_tick* tick, void* context) {
            auto& s = *static_cast<Seen*>(context);
            // Records order and pattern once per order, at its first tick.
            if (tick->tick == 0 && tick->row == 0) s.orderAndPattern.emplace_back(tick->order, tick->pattern);
            fhxm_position position{};
            position.size = sizeof position;
            // The position is read from inside the observer, and the speed it shows at the final
            // tick is kept.
            if (fhxm_get_position(player, &position) == 0) s.speedAtLastTick = position.speed;
        },
        &seen);
    fhxm_position before{};
    before.size = sizeof before;
    // Before any render, the position shows the first order and its pattern, plus the header's
    // speed and BPM.
    ASSERT_EQ(fhxm_get_position(song.player, &before), 0);
    EXPECT_EQ(before.order, 0);
    EXPECT_EQ(before.pattern, 2);
    EXPECT_EQ(before.speed, 6);
    EXPECT_EQ(before.tempo, 125);
    renderAll(song.player, 4096);
    const std::vector<std::pair<int, int>> expected{{0, 2}, {1, 0}, {2, 1}};
    EXPECT_EQ(seen.orderAndPattern, expected);
    // Speed 3, set in order 1, is still in force at the last tick.
    EXPECT_EQ(seen.speedAtLastTick, 3);
    fhxm_position after{};
    after.size = sizeof after;
    ASSERT_EQ(fhxm_get_position(song.player, &after), 0);
    EXPECT_EQ(after.order, 2);
    EXPECT_EQ(after.pattern, 1);
    // The speed and BPM the song's effects set outlast the render.
    EXPECT_EQ(after.speed, 3);
    EXPECT_EQ(after.tempo, 150);
}

// Arguments a caller can get wrong: each refused with a reason naming it,
// and the player left as it was.
TEST(Library, RefusesBadArgumentsByName)
{
    const std::vector<uint8_t> bytes = buildXm(repeatingSong());
    std::vector<int16_t> whole;
    {
        Player fresh(bytes, 44100);
        // A fresh player's full render, against which the final check compares after all the
        // refused calls.
        whole = renderAll(fresh.player, 4096);
    }
    Player song(bytes, 44100);
    ASSERT_NE(song.player, nullptr);
    // A missing buffer with frames to fill is refused, and the reason names the count.
    EXPECT_EQ(fhxm_render_s16(song.player, nullptr, 10), -1);
    EXPECT_STREQ(fhxm_last_error(), "no buffer to render 10 frames into");
    EXPECT_EQ(fhxm_render_float(song.player, nullptr, 44100), -1);
    EXPECT_STREQ(fhxm_last_error(), "no buffer to render 44100 frames into");
    // A count of 0 needs no buffer: it returns 0 without an error.
    EXPECT_EQ(fhxm_render_s16(song.player, nullptr, 0), 0) << fhxm_last_error();
    EXPECT_EQ(fhxm_render_float(song.player, nullptr, 0), 0) << fhxm_last_error();
    int16_t one[2];
    EXPECT_EQ(fhxm_render_s16(song.player, one, 0), 0) << fhxm_last_error();
    // A negative count is refused even with a buffer.
    EXPECT_EQ(fhxm_render_s16(song.player, one, -3), -1);
    EXPECT_STREQ(fhxm_last_error(), "a render of -3 frames");
    // A conversion with null buffers is only called, to show that it returns without harm to the
    // player.
    fhxm_float_to_s16(nullptr, nullptr, 10);
    fhxm_float_to_s16(one, nullptr, 1);

    ASSERT_EQ(fhxm_start(song.player, 1, FHXM_START_FRESH), 0);
    // Only 0 and 1 are valid start modes, and the reason names the value given along with both
    // constants.
    for (int how : {7, -1, 2}) {
        SCOPED_TRACE(how);
        EXPECT_EQ(fhxm_start(song.player, 0, how), -1);
        EXPECT_EQ(std::string(fhxm_last_error()), "how is " + std::to_string(how) +
                                                      ", neither FHXM_START_FRESH (0) nor FHXM_START_ON_THE_WAY (1)");
    }
    // The fresh start at order 1 from before still holds after the refusals.
    EXPECT_EQ(infoOf(song.player).start_order, 1) << "a refused start changes nothing";
    const long long frames = infoOf(song.player).frames;
    // Only 0 and 1 are valid for the repeat argument.
    for (int atRepeat : {5, -1, 2}) {
        SCOPED_TRACE(atRepeat);
        EXPECT_EQ(fhxm_set_end(song.player, atRepeat, 1000), -1);
        EXPECT_EQ(std::string(fhxm_last_error()), "at_repeat is " + std::to_string(atRepeat) + ", neither 0 nor 1");
    }
    EXPECT_EQ(infoOf(song.player).frames, frames) << "a refused end changes nothing";
    // No player: each call fails and says so.
    fhxm_song_info info{};
    info.size = sizeof info;
    fhxm_position position{};
    position.size = sizeof position;
    fhxm_channel view{};
    view.size = sizeof view;
    struct NoPlayer {
        const char* call;
        // One pointer type fits every entry, so a single loop can call each function with no
        // player, whatever its signature.
        long long (*made)(int16_t* buffer, fhxm_song_info*, fhxm_position*, fhxm_channel*);
        const char* reason;
    } noPlayer[] = {
        {"fhxm_start", [](int16_t*, fhxm_song_info*, fhxm_position*, fhxm_channel*) -> long long {
             return fhxm_start(nullptr, 0, FHXM_START_FRESH); }, "no player"},
        {"fhxm_set_end", [](int16_t*, fhxm_song_info*, fhxm_position*, fhxm_channel*) -> long long {
             return fhxm_set_end(nullptr, 1, 0); }, "no player"},
        {"fhxm_get_info", [](int16_t*, fhxm_song_info* i, fhxm_position*, fhxm_channel*) -> long long {
             return fhxm_get_info(nullptr, i); }, "no player"},
        {"fhxm_get_position", [](int16_t*, fhxm_song_info*, fhxm_position* p, fhxm_channel*) -> long long {
             return fhxm_get_position(nullptr, p); }, "no player"},
        {"fhxm_get_channel", [](int16_t*, fhxm_song_info*, fhxm_position*, fhxm_channel* v) -> long long {
             return fhxm_get_channel(nullptr, 0, v); }, "no player"},
        {"fhxm_order_frame", [](int16_t*, fhxm_song_info*, fhxm_position*, fhxm_channel*) -> long long {
             return fhxm_order_frame(nullptr, 0); }, "no player"},
        {"fhxm_render_s16", [](int16_t* buffer, fhxm_song_info*, fhxm_position*, fhxm_channel*) -> long long {
             return fhxm_render_s16(nullptr, buffer, 1); }, "no player to render"},
    };
    for (const NoPlayer& c : noPlayer) {
        SCOPED_TRACE(c.call);
        // Order 9 is out of range, so this call leaves a different reason each time; the expected
        // reason must then come from the call under test.
        fhxm_start(song.player, 9, FHXM_START_FRESH);   // leaves a reason of its own
        EXPECT_EQ(c.made(one, &info, &position, &view), -1);
        EXPECT_STREQ(fhxm_last_error(), c.reason);
    }
    // Setting an observer on no player is only called, to show that it returns.
    fhxm_set_tick_observer(nullptr, nullptr, nullptr);

    // None of it rendered a frame: from the start, the song as a fresh player has it.
    ASSERT_EQ(fhxm_start(song.player, 0, FHXM_START_FRESH), 0);
    EXPECT_TRUE(renderAll(song.player, 4096) == whole);
}

// Each record at the least size its header comment gives is filled as far
// as it reaches; a byte less is refused.
TEST(Library, SmallestRecordsTheHeaderAllows)
{
    const std::vector<uint8_t> bytes = buildXm(repeatingSong());
    Player song(bytes, 44100);
    ASSERT_NE(song.player, nullptr);
    struct Guarded {
        // The three records share one start, so one guard area serves whichever is being tested.
        union {
            fhxm_song_info info;
            fhxm_position position;
            fhxm_channel channel;
        };
        // As long as the largest of the records, so any write past the given size lands in guard
        // bytes.
        unsigned char after[sizeof(fhxm_song_info)];
    };
    // True when every byte from `from` to the end still holds the 0xAB fill.
    auto untouchedFrom = [](const Guarded& held, size_t from) {
        const auto* all = reinterpret_cast<const unsigned char*>(&held);
        for (size_t i = from; i < sizeof held; ++i)
            if (all[i] != 0xAB) return false;
        return true;
    };
    // The smallest info record ends with the 21-byte title, as `Older` in the earlier test does.
    const size_t leastInfo = offsetof(fhxm_song_info, title) + 21;
    // The smallest position record ends after `frame`; the smallest channel record ends after
    // `note`.
    const size_t leastPosition = offsetof(fhxm_position, frame) + sizeof(long long);
    const size_t leastChannel = offsetof(fhxm_channel, note) + sizeof(int);
    Guarded held;
    std::memset(&held, 0xAB, sizeof held);
    held.info.size = leastInfo;
    ASSERT_EQ(fhxm_get_info(song.player, &held.info), 0) << fhxm_last_error();
    EXPECT_STREQ(held.info.title, "little  tune");
    // Nothing past the given size may be written.
    EXPECT_TRUE(untouchedFrom(held, leastInfo));
    held.info.size = leastInfo - 1;
    EXPECT_EQ(fhxm_get_info(song.player, &held.info), -1);
    // One byte short is refused, with a reason that gives the size passed and says to use sizeof.
    EXPECT_EQ(std::string(fhxm_last_error()),
              "the record's size is " + std::to_string(leastInfo - 1) + ": set it to sizeof");

    std::memset(&held, 0xAB, sizeof held);
    held.position.size = leastPosition;
    ASSERT_EQ(fhxm_get_position(song.player, &held.position), 0) << fhxm_last_error();
    // Before any render, the position frame is 0.
    EXPECT_EQ(held.position.frame, 0);
    EXPECT_TRUE(untouchedFrom(held, leastPosition));
    held.position.size = leastPosition - 1;
    EXPECT_EQ(fhxm_get_position(song.player, &held.position), -1);

    std::memset(&held, 0xAB, sizeof held);
    held.channel.size = leastChannel;
    ASSERT_EQ(fhxm_get_channel(song.player, 0, &held.channel), 0) << fhxm_last_error();
    // Before the first tick, no note is playing on channel 0.
    EXPECT_EQ(held.channel.note, 0);
    EXPECT_TRUE(untouchedFrom(held, leastChannel));
    held.channel.size = leastChannel - 1;
    EXPECT_EQ(fhxm_get_channel(song.player, 0, &held.channel), -1);
}

// The title keeps all 20 of its characters; a view read before any render
// shows the centre panning and no note.
TEST(Library, TitleOfTwentyAndTheViewBeforeTheFirstTick)
{
    SongDraft draft = repeatingSong();
    // Exactly 20 characters, the full XM title length, with no trailing space to trim.
    draft.name = "abcdefghijklmnopqrsT";
    const std::vector<uint8_t> bytes = buildXm(draft);
    Player song(bytes, 44100);
    ASSERT_NE(song.player, nullptr);
    EXPECT_STREQ(infoOf(song.player).title, "abcdefghijklmnopqrsT");
    fhxm_channel view{};
    view.size = sizeof view;
    // Set to -1 first, so the 128 and 0 below must have been written by the call.
    view.panning = -1;
    view.note = -1;
    ASSERT_EQ(fhxm_get_channel(song.player, 1, &view), 0);
    // Before the first tick, a channel shows centre panning, 128 on the 0 to 255 scale, with no
    // note and no volume.
    EXPECT_EQ(view.panning, 128);
    EXPECT_EQ(view.note, 0);
    EXPECT_EQ(view.volume, 0);
}

// A volume-column panning slide takes a channel's own panning past 255 and
// below 0; the view shows what the voice takes, within 0..255, and reaches
// both edges.
TEST(Library, PanningViewStaysWithinItsRange)
{
    SongDraft draft = repeatingSong();
    for (int row = 0; row < 16; ++row) {
        // In the XM volume column, 0xE0 to 0xEF slides the panning right by the low nibble, so
        // 0xEF slides 15 a tick, on every row of pattern 0.
        cellAt(draft.patterns[0], row, 0, 2).volume = 0xEF;   // slide right by 15 a tick
        // Channel 1 plays note 49 on row 0; 0xDF, in the 0xD0 to 0xDF range, slides panning left
        // by 15 a tick.
        cellAt(draft.patterns[0], row, 1, 2) = XmCell{uint8_t(row == 0 ? 49 : 0), uint8_t(row == 0 ? 1 : 0), 0xDF, 0, 0};
    }
    const std::vector<uint8_t> bytes = buildXm(draft);
    Player song(bytes, 44100);
    ASSERT_NE(song.player, nullptr);
    struct Range {
        // Start outside 0 to 255, so the first reading replaces both.
        int least = 1000, most = -1000;
    } range[2];
    fhxm_set_tick_observer(
        song.player,
        [](const fhxm_player* player, const fhxm_tick* tick, void* context) {
            // Only order 0 plays pattern 0, which holds the slides.
            if (tick->order != 0) return;
            auto* r = static_cast<Range*>(context);
            for (int c = 0; c < 2; ++c) {
                fhxm_channel view{};
                view.size = sizeof view;
                if (fhxm_get_channel(player, c, &view) != 0) continue;
                r[c].least = std::min(r[c].least, view.panning);
                r[c].most = std::max(r[c].most, view.panning);
            }
        },
        range);
    renderAll(song.player, 4096);
    EXPECT_EQ(range[0].most, 255) << "slid right";
    EXPECT_GE(range[0].least, 0);
    EXPECT_EQ(range[1].least, 0) << "slid left";
    EXPECT_LE(range[1].most, 255);
}

// A header BPM of 65535 and speed of 1000 play as 255 and 31, the most the
// song's own effects can set: the song lasts its rows at those values.
TEST(Library, HugeHeaderTempoAndSpeedPlayAtTheirMost)
{
    std::vector<uint8_t> bytes = buildXm(repeatingSong());
    // Little-endian 16-bit header fields: offset 76 holds the initial speed, set to 1000, and
    // offset 78 holds the BPM, set to 65535.
    bytes[76] = 1000 & 0xFF, bytes[77] = 1000 >> 8;
    bytes[78] = 0xFF, bytes[79] = 0xFF;
    Player song(bytes, 44100);
    ASSERT_NE(song.player, nullptr) << fhxm_last_error();
    // A tick at 255 BPM is 44100 * 2.5 / 255 = 432.35 frames, here truncated to 432.
    constexpr long long framesAt255 = 110250 / 255;
    // 32 rows at 31 ticks of 432 frames: 428544 frames.
    EXPECT_EQ(infoOf(song.player).frames, 32 * 31 * framesAt255);
    fhxm_position position{};
    position.size = sizeof position;
    ASSERT_EQ(fhxm_get_position(song.player, &position), 0);
    EXPECT_EQ(position.tempo, 255);
    EXPECT_EQ(position.speed, 31);
    std::vector<int16_t> second(2 * 44100);
    // A full second renders, and the capped speed and BPM are still what the position reports
    // afterwards.
    EXPECT_EQ(fhxm_render_s16(song.player, second.data(), 44100), 44100);
    ASSERT_EQ(fhxm_get_position(song.player, &position), 0);
    EXPECT_EQ(position.tempo, 255);
    EXPECT_EQ(position.speed, 31);
}

TEST(Library, VersionIsTheProjects)
{
    const int version = fhxm_version();
    // The version is packed as major in bits 16 and up, minor in bits 8 to 15, and patch in bits 0
    // to 7.
    EXPECT_EQ(version, FHXM_VERSION_MAJOR << 16 | FHXM_VERSION_MINOR << 8 | FHXM_VERSION_PATCH);
    // Unpacking the same fields must give the project's dotted version text.
    EXPECT_EQ(std::to_string(version >> 16) + "." + std::to_string(version >> 8 & 0xFF) + "." +
                  std::to_string(version & 0xFF),
              PROJECT_VERSION_TEXT);
}

// At other rates a song lasts as long, within one tick, on the four songs;
// the render at another rate hands out the frames its scan found.
TEST(Library, OtherRatesKeepTheLength)
{
    for (const char* path : realSongs) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = readFile(path);
        // The header must extend past the BPM field at offsets 78 and 79, read below.
        ASSERT_GT(bytes.size(), 80u);
        Player show(bytes, 44100);
        ASSERT_NE(show.player, nullptr) << fhxm_last_error();
        const fhxm_song_info atShow = infoOf(show.player);
        // Each of these songs must repeat, so the length compared below is a single play-through.
        ASSERT_EQ(atShow.repeats, 1);
        const int tempo = bytes[78] | bytes[79] << 8;
        // One tick, in seconds, at the header's BPM is the tolerance: ticks are rounded to whole
        // frames at each rate, so the total may drift by up to one tick.
        const double tick = 2.5 / tempo;
        for (int rate : {48000, 22050}) {
            SCOPED_TRACE(rate);
            Player other(bytes, rate);
            ASSERT_NE(other.player, nullptr) << fhxm_last_error();
            const fhxm_song_info info = infoOf(other.player);
            EXPECT_NEAR(double(info.frames) / rate, double(atShow.frames) / 44100, tick);
            // The repeat point must not depend on the rate.
            EXPECT_EQ(info.repeat_order, atShow.repeat_order);
            EXPECT_EQ(info.repeat_row, atShow.repeat_row);
        }
    }
    const std::vector<uint8_t> bytes = buildXm(repeatingSong());
    for (int rate : {48000, 22050, 8000}) {
        SCOPED_TRACE(rate);
        Player song(bytes, rate);
        const int64_t frames = infoOf(song.player).frames;
        // For the built song the tick is a whole number of frames at each of these rates (960, 441
        // and 160), so the length scales exactly: at 48000 Hz, 169344 * 48000 / 44100 = 184320.
        EXPECT_EQ(frames, repeatingSongFrames * rate / 44100);
        // The render hands out exactly the frames the scan reported.
        EXPECT_EQ(renderAll(song.player, 1000).size(), 2 * size_t(frames));
    }
}

// At the show's rate the library hands out what xmrender writes, byte for
// byte: from the start and from order 3.
TEST(Library, ShowRateIsWhatXmrenderWrites)
{
    for (const char* path : realSongs) {
        for (int start : {0, 3}) {
            SCOPED_TRACE(std::string(path) + " from order " + std::to_string(start));
            // xmrender writes raw 16-bit output to standard output ("-"), 12 seconds' worth, from
            // the given order.
            const std::string rendered = run(std::string(XMRENDER) + " " + path + " - --raw --seconds 12 --start " +
                                             std::to_string(start));
            const std::vector<uint8_t> bytes = readFile(path);
            Player song(bytes, 44100);
            // The library is set up the same way: a fresh start at that order and an end at 12
            // seconds whatever the repeat.
            ASSERT_EQ(fhxm_start(song.player, start, FHXM_START_FRESH), 0);
            ASSERT_EQ(fhxm_set_end(song.player, 0, 12 * 44100), 0);
            const std::vector<int16_t> ours = renderAll(song.player, 5000);
            // `rendered` counts bytes and `ours` counts int16 samples, hence the factor of 2.
            ASSERT_EQ(rendered.size(), ours.size() * 2);
            EXPECT_EQ(std::memcmp(rendered.data(), ours.data(), rendered.size()), 0);
        }
    }
}

}  // namespace

namespace {

// What a run of xmrender leaves behind: its exit status and everything it wrote to standard error.
struct ToolRun {
    int status;
    std::string err;
};

ToolRun runTool(const std::string& arguments, const std::string& dir)
{
    const std::string err = dir + "/stderr.txt";
    // Standard error goes to a file in the test's directory so that it can be read back after the
    // shell returns.
    const int status = std::system((std::string(XMRENDER) + " " + arguments + " 2> " + err).c_str());
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(err.c_str());
    // The exit code when the program ended normally, otherwise -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

class LibraryThreads : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        // mkdtemp replaces the X's in place with a unique name and creates the directory.
        char pattern[] = "/tmp/library-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Removes the directory and every file the test left in it.
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
};

// Two different songs rendered at once on two threads, each into its own
// file: the same bytes as each rendered alone.
TEST_F(LibraryThreads, OutDirRendersEachSongAsAlone)
{
    const std::string songs[] = {TESTDATA "/milky-theday.xm", TESTDATA "/mzx-bit_loader.xm"};
    const std::string names[] = {"milky-theday", "mzx-bit_loader"};
    for (const char* form : {"", " --raw"}) {
        SCOPED_TRACE(form);
        // An empty form means WAV output; " --raw" means headerless samples.
        const std::string suffix = *form ? ".raw" : ".wav";
        // Both songs in one call with two jobs, each written to the output directory under the
        // song file's base name.
        const ToolRun together = runTool("--out-dir " + dir + " -j 2 --seconds 4 --start 1" + form + " " + songs[0] +
                                         " " + songs[1],
                                     dir);
        ASSERT_EQ(together.status, 0) << together.err;
        // A successful run prints nothing on standard error.
        EXPECT_EQ(together.err, "");
        for (int i = 0; i < 2; ++i) {
            const std::string alone = dir + "/alone" + suffix;
            // The same song, rendered alone to a named output, as the reference.
            ASSERT_EQ(runTool(songs[i] + " " + alone + " --seconds 4 --start 1" + form, dir).status, 0);
            const std::vector<uint8_t> expected = readFile(alone);
            // 4 seconds at 44100 Hz, 4 bytes a frame (two 16-bit channels): 705600 bytes, plus a
            // 44-byte header for WAV.
            EXPECT_EQ(expected.size(), (*form ? 0 : 44) + 4u * 4 * 44100);
            EXPECT_TRUE(readFile(dir + "/" + names[i] + suffix) == expected) << names[i];
        }
    }
}

// Two players, two songs, two threads at once: each renders what it renders
// alone, while the other opens, scans, starts and renders beside it.
TEST_F(LibraryThreads, TwoPlayersOnTwoThreadsRenderAsAlone)
{
    const std::vector<uint8_t> songs[] = {readFile(TESTDATA "/milky-theday.xm"),
                                          readFile(TESTDATA "/mzx-bit_loader.xm")};
    // Different piece sizes on each thread, so the two renders' calls do not line up.
    const long pieces[] = {1000, 4096};
    auto render = [&](int which, std::vector<int16_t>& out) {
        Player song(songs[which], 44100);
        ASSERT_NE(song.player, nullptr) << fhxm_last_error();
        ASSERT_EQ(fhxm_start(song.player, 1, FHXM_START_FRESH), 0);
        ASSERT_EQ(fhxm_set_end(song.player, 0, 6 * 44100), 0);
        out = renderAll(song.player, pieces[which]);
    };
    // Each song is rendered alone first, one after the other, as the reference.
    std::vector<int16_t> alone[2], together[2];
    render(0, alone[0]);
    render(1, alone[1]);
    ASSERT_EQ(alone[0].size(), 2u * 6 * 44100);
    // The two songs must differ, or the two threads' outputs could swap unnoticed.
    ASSERT_FALSE(alone[0] == alone[1]);
    std::thread first([&] { render(0, together[0]); });
    std::thread second([&] { render(1, together[1]); });
    first.join();
    second.join();
    EXPECT_TRUE(together[0] == alone[0]) << "the first song";
    EXPECT_TRUE(together[1] == alone[1]) << "the second song";
}

TEST_F(LibraryThreads, OutDirGoesOnPastASongItCannotRender)
{
    const std::string good = TESTDATA "/milky-theday.xm";
    const std::string bad = dir + "/bad.xm";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xmrender reads it.
    std::ofstream(bad) << "Extended Module: nothing more";
    const ToolRun result = runTool("--out-dir " + dir + " --seconds 1 " + bad + " " + good, dir);
    // A song that cannot be played gives exit status 1, and the tool still goes on to the next
    // one.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "xmrender: " + bad + " is not an XM song that can be played (the file ends inside the song header)\n");
    // The good song is still written in full: 44 header bytes and one second at 4 bytes a frame.
    EXPECT_EQ(readFile(dir + "/milky-theday.wav").size(), 44u + 4 * 44100);
    // A missing file reads as empty, so this confirms that no output exists for the bad song.
    EXPECT_TRUE(readFile(dir + "/bad.wav").empty()) << "nothing written for the bad song";

    // A start past one song's orders is a bad argument, said for that song;
    // the others still render from there.
    const std::string shortSong = dir + "/short.xm";
    const std::vector<uint8_t> twoOrders = buildXm(repeatingSong());
    std::ofstream(shortSong, std::ios::binary).write(reinterpret_cast<const char*>(twoOrders.data()),
                                                     std::streamsize(twoOrders.size()));
    const ToolRun past = runTool("--out-dir " + dir + " --seconds 1 --start 3 " + shortSong + " " + good, dir);
    // A start past a song's orders counts as a bad argument: status 2, and the message is followed
    // by the usage text.
    EXPECT_EQ(past.status, 2);
    EXPECT_EQ(past.err.rfind("xmrender: --start 3 is past the end of " + shortSong + "'s 2 order positions\nusage: ", 0),
              0u)
        << past.err;
    // The good song still renders from order 3, at full length.
    EXPECT_EQ(readFile(dir + "/milky-theday.wav").size(), 44u + 4 * 44100);
    EXPECT_TRUE(readFile(dir + "/short.wav").empty());

    // Two songs of one name would write one file.
    const ToolRun same = runTool("--out-dir " + dir + " " + good + " " + good, dir);
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(same.err.find("two songs would both be written to"), std::string::npos) << same.err;
}

}  // namespace
