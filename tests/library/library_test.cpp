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

namespace {

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The four songs: the show's and the three shared test songs.
const char* const realSongs[] = {SHOWSONG, TESTDATA "/milky-theday.xm", TESTDATA "/milky-universalnetwork2_real.xm",
                                 TESTDATA "/mzx-bit_loader.xm"};

struct Player {
    fhxm_player* player = nullptr;
    Player(const std::vector<uint8_t>& bytes, int rate) : player(fhxm_open(bytes.data(), bytes.size(), rate)) {}
    ~Player() { fhxm_close(player); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
};

fhxm_song_info infoOf(const fhxm_player* player)
{
    fhxm_song_info info{};
    info.size = sizeof info;
    EXPECT_EQ(fhxm_get_info(player, &info), 0) << fhxm_last_error();
    return info;
}

// Everything the player hands out, asked for `piece` frames at a time.
std::vector<int16_t> renderAll(fhxm_player* player, long piece)
{
    std::vector<int16_t> all, buffer(2 * size_t(piece));
    for (;;) {
        const long got = fhxm_render_s16(player, buffer.data(), piece);
        EXPECT_GE(got, 0) << fhxm_last_error();
        if (got <= 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * got);
        if (got < piece) {
            EXPECT_EQ(fhxm_render_s16(player, buffer.data(), piece), 0) << "after the end";
            break;
        }
    }
    return all;
}

constexpr int32_t tickFrames = 882;   // at speed 6 and 125 BPM, 44100 Hz

// Two channels, orders 0 and 1 (patterns 0 and 1, 16 rows, a note every
// fourth row); the last row of order 1 jumps to order 1 and breaks to row 3
// there, so the song repeats at order 1 row 3: an order and a row that
// differ.
SongDraft repeatingSong()
{
    SongDraft song;
    song.name = "little \x01tune   ";
    song.channels = 2;
    song.orders = {0, 1};
    song.patterns.assign(2, XmPatternSpec{});
    for (XmPatternSpec& pattern : song.patterns) {
        pattern.rows = 16;
        for (int row = 0; row < 16; row += 4) cellAt(pattern, row, 0, 2) = XmCell{uint8_t(49 + row), 1, 0, 0, 0};
    }
    cellAt(song.patterns[1], 15, 0, 2) = XmCell{0, 0, 0, 0x0B, 1};   // B01
    cellAt(song.patterns[1], 15, 1, 2) = XmCell{0, 0, 0, 0x0D, 3};   // D03
    song.instruments.push_back(simpleInstrument(loopedSample(512)));
    return song;
}

constexpr int64_t repeatingSongFrames = 32 * 6 * tickFrames;

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, got);
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return out;
}

TEST(Library, RefusesWithItsReason)
{
    const std::vector<uint8_t> song = buildXm(repeatingSong());
    const std::vector<uint8_t> garbage{'E', 'x', 't', 'e', 'n', 'd', 'e', 'd'};
    struct Case {
        const char* name;
        const void* data;
        size_t size;
        int rate;
        const char* reason;   // part of it
    } cases[] = {
        {"rate below 8000", song.data(), song.size(), 7999, "7999 Hz is outside 8000 to 192000"},
        {"rate above 192000", song.data(), song.size(), 192001, "192001 Hz"},
        {"rate 0", song.data(), song.size(), 0, "0 Hz"},
        {"no bytes", nullptr, 100, 44100, "no song bytes"},
        {"not an XM song", garbage.data(), garbage.size(), 44100, ""},
        {"nothing", song.data(), 0, 44100, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fhxm_open(c.data, c.size, c.rate), nullptr);
        const std::string reason = fhxm_last_error();
        EXPECT_NE(reason, "");
        EXPECT_EQ(reason.find('\n'), std::string::npos);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    for (int rate : {8000, 22050, 48000, 192000}) {
        Player edge(song, rate);
        EXPECT_NE(edge.player, nullptr) << rate << ": " << fhxm_last_error();
    }
    fhxm_close(nullptr);
}

TEST(Library, EachThreadHasItsOwnReason)
{
    const std::vector<uint8_t> song = buildXm(repeatingSong());
    EXPECT_EQ(fhxm_open(song.data(), song.size(), 1), nullptr);
    const std::string mine = fhxm_last_error();
    std::string theirs, theirsAfterSuccess = "unset";
    std::thread other([&] {
        EXPECT_EQ(fhxm_open(song.data(), song.size(), 200000), nullptr);
        theirs = fhxm_last_error();
        fhxm_close(fhxm_open(song.data(), song.size(), 44100));
        theirsAfterSuccess = fhxm_last_error();
    });
    other.join();
    EXPECT_NE(theirs.find("200000"), std::string::npos) << theirs;
    EXPECT_EQ(theirsAfterSuccess, "") << "a call that succeeds leaves no reason";
    EXPECT_EQ(fhxm_last_error(), mine) << "another thread's refusal replaced this thread's reason";
}

TEST(Library, InfoOfASongThatRepeats)
{
    const std::vector<uint8_t> bytes = buildXm(repeatingSong());
    Player song(bytes, 44100);
    ASSERT_NE(song.player, nullptr) << fhxm_last_error();
    const fhxm_song_info info = infoOf(song.player);
    EXPECT_STREQ(info.title, "little  tune");
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.orders, 2);
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.start_order, 0);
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
    struct {
        fhxm_song_info info;
        unsigned char guard[8];
    } held;
    std::memset(&held, 0xAB, sizeof held);
    held.info.size = sizeof(Older);
    ASSERT_EQ(fhxm_get_info(song.player, &held.info), 0);
    EXPECT_STREQ(held.info.title, "little  tune");
    EXPECT_EQ(held.info.channels, 2);
    const auto* bytesAfter = reinterpret_cast<const unsigned char*>(&held) + sizeof(Older);
    for (size_t i = 0; i < sizeof held - sizeof(Older); ++i) ASSERT_EQ(bytesAfter[i], 0xAB) << "byte " << i;

    fhxm_song_info tiny{};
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
        whole = renderAll(song.player, 1 << 20);
    }
    ASSERT_EQ(whole.size(), 2 * size_t(repeatingSongFrames));
    for (long piece : {1L, 7L, 883L, 884L, 885L, 4096L}) {
        SCOPED_TRACE(piece);
        Player song(bytes, 44100);
        EXPECT_TRUE(renderAll(song.player, piece) == whole);
    }
    Player song(bytes, 44100);
    std::vector<float> floats(whole.size());
    ASSERT_EQ(fhxm_render_float(song.player, floats.data(), repeatingSongFrames), repeatingSongFrames);
    std::vector<int16_t> converted(whole.size());
    fhxm_float_to_s16(converted.data(), floats.data(), repeatingSongFrames);
    EXPECT_TRUE(converted == whole);
    EXPECT_EQ(fhxm_render_s16(song.player, converted.data(), -1), -1);
    EXPECT_EQ(fhxm_render_s16(nullptr, converted.data(), 1), -1);
}

TEST(Library, StartsAndEndsWhereAsked)
{
    const std::vector<uint8_t> bytes = buildXm(repeatingSong());
    Player song(bytes, 44100);
    ASSERT_NE(song.player, nullptr);
    const int64_t orderOne = 16 * 6 * tickFrames;
    EXPECT_EQ(fhxm_order_frame(song.player, 0), 0);
    EXPECT_EQ(fhxm_order_frame(song.player, 1), orderOne);
    EXPECT_EQ(fhxm_order_frame(song.player, 2), -1);

    // On the way: it ends where the song played through ends.
    ASSERT_EQ(fhxm_start(song.player, 1, FHXM_START_ON_THE_WAY), 0);
    EXPECT_EQ(infoOf(song.player).frames, repeatingSongFrames - orderOne);
    EXPECT_EQ(renderAll(song.player, 4096).size(), 2 * size_t(repeatingSongFrames - orderOne));
    EXPECT_EQ(fhxm_order_frame(song.player, 1), orderOne) << "a start on the way keeps the song's own times";

    // Fresh at order 1: order 1's 16 rows, then the jump back to its row 3.
    ASSERT_EQ(fhxm_start(song.player, 1, FHXM_START_FRESH), 0);
    fhxm_song_info info = infoOf(song.player);
    EXPECT_EQ(info.start_order, 1);
    EXPECT_EQ(info.frames, orderOne);
    EXPECT_EQ(info.repeat_order, 1);
    EXPECT_EQ(info.repeat_row, 3);
    EXPECT_EQ(fhxm_order_frame(song.player, 1), 0);
    EXPECT_EQ(fhxm_order_frame(song.player, 0), -1);

    // Past its repeat, to a limit that cuts a tick.
    ASSERT_EQ(fhxm_set_end(song.player, 0, 1000001), 0);
    EXPECT_EQ(infoOf(song.player).frames, 1000001);
    EXPECT_EQ(renderAll(song.player, 65536).size(), 2 * size_t(1000001));
    ASSERT_EQ(fhxm_set_end(song.player, 1, 1000), 0);
    EXPECT_EQ(renderAll(song.player, 300).size(), 2 * size_t(1000));

    EXPECT_EQ(fhxm_set_end(song.player, 1, -1), -1);
    EXPECT_NE(std::string(fhxm_last_error()).find("-1"), std::string::npos);
    for (int order : {-1, 2, 256}) {
        EXPECT_EQ(fhxm_start(song.player, order, FHXM_START_FRESH), -1);
        EXPECT_NE(std::string(fhxm_last_error()).find("outside the song's 2"), std::string::npos)
            << fhxm_last_error();
    }
}

struct Watched {
    int ticks = 0;
    long long lastFrame = -1;
    bool framesApart = true;
    int rowsAtZero = 0;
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
            if (tick->tick == 0 && tick->row % 4 == 0) {
                fhxm_channel view{};
                view.size = sizeof view;
                if (fhxm_get_channel(player, 0, &view) == 0 && view.note == 48 + tick->row && view.instrument == 1)
                    w.notesSeen += 1;
                fhxm_channel outside = view;
                if (fhxm_get_channel(player, 2, &outside) == -1) w.rowsAtZero += 1;
            }
        },
        &watched);
    renderAll(song.player, 10000);
    EXPECT_EQ(watched.ticks, 32 * 6);
    EXPECT_TRUE(watched.framesApart);
    EXPECT_EQ(watched.lastFrame, repeatingSongFrames - tickFrames);
    EXPECT_EQ(watched.notesSeen, 8) << "the channel view at the rows that start notes";
    EXPECT_EQ(watched.rowsAtZero, 8) << "channel 2 of 2 refused";

    fhxm_position position{};
    position.size = sizeof position;
    ASSERT_EQ(fhxm_get_position(song.player, &position), 0);
    EXPECT_EQ(position.frame, repeatingSongFrames);
    EXPECT_EQ(position.ended, 1);
    EXPECT_EQ(position.order, 1);
    EXPECT_EQ(position.row, 15);
    EXPECT_EQ(position.speed, 6);
    EXPECT_EQ(position.tempo, 125);
}

// At other rates a song lasts as long, within one tick, on the four songs;
// the render at another rate hands out the frames its scan found.
TEST(Library, OtherRatesKeepTheLength)
{
    for (const char* path : realSongs) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = readFile(path);
        ASSERT_GT(bytes.size(), 80u);
        Player show(bytes, 44100);
        ASSERT_NE(show.player, nullptr) << fhxm_last_error();
        const fhxm_song_info atShow = infoOf(show.player);
        ASSERT_EQ(atShow.repeats, 1);
        const int tempo = bytes[78] | bytes[79] << 8;
        const double tick = 2.5 / tempo;
        for (int rate : {48000, 22050}) {
            SCOPED_TRACE(rate);
            Player other(bytes, rate);
            ASSERT_NE(other.player, nullptr) << fhxm_last_error();
            const fhxm_song_info info = infoOf(other.player);
            EXPECT_NEAR(double(info.frames) / rate, double(atShow.frames) / 44100, tick);
            EXPECT_EQ(info.repeat_order, atShow.repeat_order);
            EXPECT_EQ(info.repeat_row, atShow.repeat_row);
        }
    }
    const std::vector<uint8_t> bytes = buildXm(repeatingSong());
    for (int rate : {48000, 22050, 8000}) {
        SCOPED_TRACE(rate);
        Player song(bytes, rate);
        const int64_t frames = infoOf(song.player).frames;
        EXPECT_EQ(frames, repeatingSongFrames * rate / 44100);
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
            const std::string rendered = run(std::string(XMRENDER) + " " + path + " - --raw --seconds 12 --start " +
                                             std::to_string(start));
            const std::vector<uint8_t> bytes = readFile(path);
            Player song(bytes, 44100);
            ASSERT_EQ(fhxm_start(song.player, start, FHXM_START_FRESH), 0);
            ASSERT_EQ(fhxm_set_end(song.player, 0, 12 * 44100), 0);
            const std::vector<int16_t> ours = renderAll(song.player, 5000);
            ASSERT_EQ(rendered.size(), ours.size() * 2);
            EXPECT_EQ(std::memcmp(rendered.data(), ours.data(), rendered.size()), 0);
        }
    }
}

}  // namespace

namespace {

struct ToolRun {
    int status;
    std::string err;
};

ToolRun runTool(const std::string& arguments, const std::string& dir)
{
    const std::string err = dir + "/stderr.txt";
    const int status = std::system((std::string(XMRENDER) + " " + arguments + " 2> " + err).c_str());
    std::ifstream in(err);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(err.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

class LibraryThreads : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char pattern[] = "/tmp/library-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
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
        const std::string suffix = *form ? ".raw" : ".wav";
        const ToolRun together = runTool("--out-dir " + dir + " -j 2 --seconds 4 --start 1" + form + " " + songs[0] +
                                         " " + songs[1],
                                     dir);
        ASSERT_EQ(together.status, 0) << together.err;
        EXPECT_EQ(together.err, "");
        for (int i = 0; i < 2; ++i) {
            const std::string alone = dir + "/alone" + suffix;
            ASSERT_EQ(runTool(songs[i] + " " + alone + " --seconds 4 --start 1" + form, dir).status, 0);
            const std::vector<uint8_t> expected = readFile(alone);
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
    const long pieces[] = {1000, 4096};
    auto render = [&](int which, std::vector<int16_t>& out) {
        Player song(songs[which], 44100);
        ASSERT_NE(song.player, nullptr) << fhxm_last_error();
        ASSERT_EQ(fhxm_start(song.player, 1, FHXM_START_FRESH), 0);
        ASSERT_EQ(fhxm_set_end(song.player, 0, 6 * 44100), 0);
        out = renderAll(song.player, pieces[which]);
    };
    std::vector<int16_t> alone[2], together[2];
    render(0, alone[0]);
    render(1, alone[1]);
    ASSERT_EQ(alone[0].size(), 2u * 6 * 44100);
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
    std::ofstream(bad) << "Extended Module: nothing more";
    const ToolRun result = runTool("--out-dir " + dir + " --seconds 1 " + bad + " " + good, dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("xmrender: " + bad + " is not an XM song that can be played (", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_EQ(readFile(dir + "/milky-theday.wav").size(), 44u + 4 * 44100);
    EXPECT_TRUE(readFile(dir + "/bad.wav").empty()) << "nothing written for the bad song";

    // Two songs of one name would write one file.
    const ToolRun same = runTool("--out-dir " + dir + " " + good + " " + good, dir);
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(same.err.find("two songs would both be written to"), std::string::npos) << same.err;
}

}  // namespace
