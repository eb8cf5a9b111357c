// The offline renderer, run as the program it is: its WAV files, where it
// stops, its failures, and that it writes exactly what the block mixer makes.
#include <gtest/gtest.h>

#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/playback/songplayer.h"

#include "replayer/effects.h"
#include "version.h"
#include "audio/engine.h"
#include "platform/failure.h"
#include "tests/common/testplayer.h"
#include "tests/common/playerptr.h"

using namespace playback;

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

class XmRender : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char pattern[] = "/tmp/xmrender-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        for (const std::string& name : files()) std::remove((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* entry = readdir(d))
                if (entry->d_name[0] != '.') names.push_back(entry->d_name);
            closedir(d);
        }
        return names;
    }

    std::string writeSong(const SongDraft& draft, const std::string& name = "song.xm") const
    {
        std::vector<uint8_t> bytes = buildXm(draft);
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
        return path(name);
    }

    ToolRun run(const std::string& arguments) const
    {
        std::string out = path("stdout.txt"), err = path("stderr.txt");
        std::string command = std::string(XMRENDER) + " " + arguments + " > " + out + " 2> " + err;
        int status = std::system(command.c_str());
        ToolRun result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
        std::remove(out.c_str());
        std::remove(err.c_str());
        return result;
    }

    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
};

uint32_t le32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

// Frames of audio in a WAV file the renderer wrote, after checking its header.
size_t wavFrames(const std::string& wav)
{
    EXPECT_GE(wav.size(), 44u);
    if (wav.size() < 44) return 0;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1);        // PCM
    EXPECT_EQ(le16(wav, 22), 2);        // stereo
    EXPECT_EQ(le32(wav, 24), 44100u);
    EXPECT_EQ(le32(wav, 28), 44100u * 4);
    EXPECT_EQ(le16(wav, 32), 4);
    EXPECT_EQ(le16(wav, 34), 16);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    return (wav.size() - 44) / 4;
}

// A short tune: a note on every fourth row, with a slide and a vibrato.
SongDraft tune()
{
    SongDraft draft = makeSong(2, 16, 2, 3);
    draft.name = "little tune";
    draft.instruments[0].name = "square lead";
    draft.instruments.push_back(toneInstrument(40, 30, 256));
    draft.instruments[1].name = "second voice";
    for (int row = 0; row < 16; row += 4) {
        put(draft, 0, row, 0, cell(uint8_t(C4 + row), 1, 0, EffectVolumeSlide, 0x01));
        put(draft, 1, row, 1, cell(uint8_t(C4 - row), 2, 0x30, EffectVibrato, 0x46));
    }
    return draft;
}

constexpr size_t framesPerTick = 882;   // at 125 BPM

TEST_F(XmRender, SameSongSameBytesTwice)
{
    std::string song = writeSong(tune());
    ASSERT_EQ(run(song + " " + path("a.wav")).status, 0);
    ASSERT_EQ(run(song + " " + path("b.wav")).status, 0);
    std::string a = read(path("a.wav")), b = read(path("b.wav"));
    EXPECT_GT(wavFrames(a), 0u);
    EXPECT_EQ(a, b);
}

// What the tool writes is what a player renders, block
// after block from block 0, cut at the requested length.
TEST_F(XmRender, WritesWhatTheBlockMixerMakes)
{
    SongDraft draft = tune();
    std::string song = writeSong(draft);
    ASSERT_EQ(run(song + " " + path("out.wav") + " --seconds 2.5").status, 0);
    std::string wav = read(path("out.wav"));
    ASSERT_EQ(wavFrames(wav), 110250u);

    std::vector<uint8_t> bytes = buildXm(draft);
    PlayerPtr player = makePlayer();
    ASSERT_TRUE(openSong(player.get(), bytes.data(), bytes.size())) << failureReason();
    RenderPlan plan;
    plan.limitFrames = 110250;
    plan.endAtRepeat = false;   // as --seconds renders
    ASSERT_TRUE(startRender(player.get(), plan)) << failureReason();
    std::vector<int16_t> pcm;
    std::vector<int16_t> block(2 * size_t(renderBlockFrames(player.get())));
    bool sound = false;
    while (pcm.size() < 110250 * 2) {
        const int32_t frames = renderBlock(player.get(), block.data());
        ASSERT_GT(frames, 0);
        pcm.insert(pcm.end(), block.begin(), block.begin() + 2 * frames);
    }
    endRender(player.get());
    pcm.resize(110250 * 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        int16_t fromFile = int16_t(le16(wav, 44 + 2 * i));
        ASSERT_EQ(fromFile, pcm[i]) << "sample " << i;
        sound = sound || fromFile != 0;
    }
    EXPECT_TRUE(sound);
}

TEST_F(XmRender, StopsWhereTheSongWouldRepeat)
{
    struct Case {
        std::string name;
        SongDraft draft;
        size_t ticks;
    };
    // Two rows of one tick, then row 0 again.
    SongDraft plain = makeSong(1, 2, 1, 1);
    // Rows 0 and 1 play twice by a pattern loop, which is no repeat; then 2 and 3.
    SongDraft looped = makeSong(1, 4, 1, 1);
    put(looped, 0, 0, 0, fx(EffectExtended, 0x60));
    put(looped, 0, 1, 0, fx(EffectExtended, 0x61));
    // Orders 0, 1, 2, then the restart position 1.
    SongDraft restarting = makeSong(1, 1, 3, 1);
    restarting.restart = 1;
    // A jump back to order 0 from row 2 of order 1.
    SongDraft jumping = makeSong(1, 4, 2, 2);
    put(jumping, 1, 2, 0, fx(EffectPositionJump, 0x00));
    for (const Case& c : {Case{"plain", plain, 2}, Case{"pattern loop", looped, 6},
                          Case{"restart position", restarting, 3}, Case{"position jump", jumping, 14}}) {
        SCOPED_TRACE(c.name);
        std::string song = writeSong(c.draft);
        ASSERT_EQ(run(song + " " + path("out.wav")).status, 0);
        EXPECT_EQ(wavFrames(read(path("out.wav"))), c.ticks * framesPerTick);
    }
}

TEST_F(XmRender, SecondsOverrideTheRepeat)
{
    std::string song = writeSong(makeSong(1, 2, 1, 1));
    ASSERT_EQ(run(song + " " + path("out.wav") + " --seconds 0.5").status, 0);
    EXPECT_EQ(wavFrames(read(path("out.wav"))), 22050u);
    ASSERT_EQ(run(song + " " + path("out.wav") + " --seconds 0").status, 0);
    EXPECT_EQ(wavFrames(read(path("out.wav"))), 0u);
}

TEST_F(XmRender, FailuresLeaveNoFileBehind)
{
    std::string garbage = path("garbage.xm");
    std::ofstream(garbage) << "Extended module: not really";
    std::string truncated = writeSong(tune(), "truncated.xm");
    {
        std::string bytes = read(truncated);
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, 70);
    }
    std::string song = writeSong(tune());
    struct Case {
        std::string name, arguments, output;
    };
    for (const Case& c : {Case{"missing song", path("missing.xm") + " " + path("out.wav"), path("out.wav")},
                          Case{"unreadable song", dir + " " + path("out.wav"), path("out.wav")},
                          Case{"refused song", garbage + " " + path("out.wav"), path("out.wav")},
                          Case{"cut-short song", truncated + " " + path("out.wav"), path("out.wav")},
                          Case{"unwritable output", song + " " + path("nowhere/out.wav"), path("nowhere/out.wav")}}) {
        SCOPED_TRACE(c.name);
        ToolRun result = run(c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.find("xmrender: "), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(std::ifstream(c.output).good());
        EXPECT_EQ(files().size(), 3u);   // the three songs, nothing else
    }
}

// A refused song's line carries the loader's own sentence, numbers and all,
// once: the reason is not lost nor said twice on its way out.
TEST_F(XmRender, ARefusalSaysTheLoadersOwnSentence)
{
    std::string cut = writeSong(tune(), "cut.xm");
    {
        // Cut inside pattern 0's cells: 16 rows of 2 channels in 2 patterns.
        std::string bytes = read(cut);
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, 60 + 276 + 9 + 20);
    }
    SongDraft tall = tune();
    tall.patterns[1].rows = 300;
    std::string tallSong = writeSong(tall, "tall.xm");
    struct Case {
        std::string song, reason;
    };
    for (const Case& c :
         {Case{cut, "the file ends inside pattern 0: 16 rows of 2 channels take 32 bytes at least, 20 are left"},
          Case{tallSong, "pattern 1 claims 300 rows; a pattern has 1 to 256"}}) {
        SCOPED_TRACE(c.song);
        const std::string said = "xmrender: " + c.song + " is not an XM song that can be played (" + c.reason + ")\n";
        EXPECT_EQ(run(c.song + " " + path("out.wav")).err, said);
        EXPECT_EQ(run(c.song + " --info").err, said);
        EXPECT_EQ(run("--out-dir " + dir + " " + c.song).err, said);
    }
    EXPECT_EQ(files().size(), 2u);   // the two songs, nothing else
}

// The file written gets the mode the umask gives a new file (0666 masked),
// whatever the umask, not the temporary file's private 0600.
TEST_F(XmRender, TheOutputGetsTheModeTheUmaskGives)
{
    std::string song = writeSong(tune());
    struct Case {
        const char* umask;
        mode_t mode;
    };
    for (const Case& c : {Case{"027", 0640}, Case{"002", 0664}, Case{"077", 0600}}) {
        SCOPED_TRACE(c.umask);
        const std::string out = path(std::string("out") + c.umask + ".wav");
        const int status =
            std::system(("sh -c 'umask " + std::string(c.umask) + "; " + XMRENDER + " " + song + " " + out + "'").c_str());
        ASSERT_EQ(status, 0);
        struct stat info {};
        ASSERT_EQ(stat(out.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.mode);
    }
}

// A render replaces a file of the output's name; a failed one leaves it be.
TEST_F(XmRender, ReplacesAnOldOutputAndKeepsItWhenRenderingFails)
{
    std::string song = writeSong(tune());
    ASSERT_EQ(run(song + " " + path("fresh.wav")).status, 0);
    std::ofstream(path("out.wav")) << "an older render";
    ASSERT_EQ(run(song + " " + path("out.wav")).status, 0);
    std::string rendered = read(path("out.wav"));
    EXPECT_EQ(rendered, read(path("fresh.wav")));
    EXPECT_EQ(files().size(), 3u);   // the song and the two renders

    std::string garbage = path("garbage.xm");
    std::ofstream(garbage) << "Extended module: not really";
    EXPECT_EQ(run(garbage + " " + path("out.wav")).status, 1);
    EXPECT_EQ(read(path("out.wav")), rendered);
    EXPECT_EQ(files().size(), 4u);
}

// The file is written on a thread of its own; a write refused part way (here
// by a file size limit) ends the render with the reason and leaves nothing.
TEST_F(XmRender, AWriteRefusedMidSongLeavesNoFile)
{
    std::string command = "trap '' XFSZ; ulimit -f 200; " + std::string(XMRENDER) + " " + std::string(TESTDATA) +
                          "/milky-theday.xm " + path("out.wav") + " --seconds 30 2> " + path("err.txt");
    int status = std::system(("sh -c \"" + command + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string err = read(path("err.txt"));
    EXPECT_NE(err.find("cannot write " + path("out.wav")), std::string::npos) << err;
    std::remove(path("err.txt").c_str());
    EXPECT_TRUE(files().empty());
}

TEST_F(XmRender, BadArgumentsAreUsageErrors)
{
    std::string song = writeSong(tune());
    for (const std::string& arguments : {std::string(""), song, song + " " + path("out.wav") + " --seconds",
                                         song + " " + path("out.wav") + " --seconds -1",
                                         song + " " + path("out.wav") + " --seconds abc",
                                         song + " " + path("out.wav") + " --seconds 0.5s",
                                         song + " " + path("out.wav") + " --seconds nan",
                                         song + " - --trace", song + " --raw",
                                         song + " " + path("out.wav") + " --bogus",
                                         song + " " + path("out.wav") + " -j 2",
                                         "--out-dir " + dir + " " + song + " -"}) {
        SCOPED_TRACE(arguments);
        ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("usage: xmrender"), std::string::npos);
    }
    EXPECT_EQ(files().size(), 1u);
}

// "-" writes to standard output: the bytes of the file render, with the
// header's sizes true from the start (a reader that cannot seek back reads
// them first), also through a pipe into a decoder; --raw is the WAV's data
// chunk alone.
TEST_F(XmRender, StandardOutputIsTheFileRender)
{
    std::string song = writeSong(tune());
    for (const std::string options : {"", " --seconds 1.3", " --start 1", " --start 0", " --seconds 0"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(run(song + " " + path("file.wav") + options).status, 0);
        const std::string file = read(path("file.wav"));
        ToolRun piped = run(song + " -" + options);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_TRUE(piped.out == file);
        EXPECT_EQ(wavFrames(piped.out), (file.size() - 44) / 4);
        ToolRun raw = run(song + " - --raw" + options);
        ASSERT_EQ(raw.status, 0) << raw.err;
        EXPECT_TRUE(raw.out == file.substr(44));
        ASSERT_EQ(run(song + " " + path("raw.pcm") + " --raw" + options).status, 0);
        EXPECT_TRUE(read(path("raw.pcm")) == file.substr(44));
    }
    // A decoder reading the stream as it comes.
    ASSERT_EQ(run(song + " " + path("file.wav")).status, 0);
    const std::string command = std::string(XMRENDER) + " " + song + " - | ffmpeg -v error -nostdin -f wav -i - -f s16le -c:a pcm_s16le -y " + path("decoded.pcm");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(read(path("decoded.pcm")) == read(path("file.wav")).substr(44));
}

// A reader that goes away early ends the render quietly: status 1 and at
// most one line, with or without the header.
TEST_F(XmRender, AReaderThatLeavesEndsTheRender)
{
    for (const std::string options : {"", " --raw"}) {
        SCOPED_TRACE(options);
        const std::string command = "bash -c '" + std::string(XMRENDER) + " " + std::string(TESTDATA) +
                                    "/milky-theday.xm -" + options + " 2> " + path("err.txt") +
                                    " | head -c 1000 > /dev/null; exit ${PIPESTATUS[0]}'";
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const std::string err = read(path("err.txt"));
        EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1) << err;
        std::remove(path("err.txt").c_str());
    }
}

// --from writes the whole render's frames from that time on, in seconds or
// in minutes and seconds; with --seconds an excerpt; past the end it is
// refused with its reason.
TEST_F(XmRender, FromWritesTheWholeRendersFramesFromThere)
{
    const std::string song = writeSong(tune());
    ASSERT_EQ(run(song + " " + path("whole.raw") + " --raw").status, 0);
    const std::string whole = read(path("whole.raw"));
    ASSERT_GT(whole.size(), 4u * 44100);
    struct Case {
        const char* arguments;
        int64_t from, frames;   // -1: to the end
    } cases[] = {
        {"--from 0.5", 22050, -1},
        {"--from 0:00.75", 33075, -1},
        {"--from 0.25 --seconds 0.5", 11025, 22050},
        {"--from 1 --trace", 44100, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ToolRun result = run(song + " " + path("part.raw") + " --raw " + c.arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string part = read(path("part.raw"));
        const size_t from = size_t(c.from) * 4;
        const size_t size = c.frames < 0 ? whole.size() - from : size_t(c.frames) * 4;
        EXPECT_EQ(part.size(), size);
        EXPECT_TRUE(part == whole.substr(from, size));
    }
    // To standard output, the header's length true from the start.
    ToolRun piped = run(song + " - --from 0.5");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(wavFrames(piped.out), whole.size() / 4 - 22050);
    EXPECT_TRUE(piped.out.substr(44) == whole.substr(22050 * 4));

    const double seconds = double(whole.size() / 4) / 44100;
    char past[64];
    std::snprintf(past, sizeof past, " --from %.6f", seconds + 0.001);
    ToolRun refused = run(song + " " + path("late.raw") + past);
    EXPECT_EQ(refused.status, 2);
    char reason[256];
    std::snprintf(reason, sizeof reason, "xmrender: --from %g is past the end of %s, %.3f s long\n", seconds + 0.001,
                  song.c_str(), seconds);
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n') + 1), reason);
    for (const char* bad : {"--from -1", "--from 1:60", "--from :30", "--from 1:-5", "--from x"}) {
        ToolRun result = run(song + " " + path("bad.raw") + " " + bad);
        EXPECT_EQ(result.status, 2) << bad;
        EXPECT_NE(result.err.find("not a time (seconds, or minutes:seconds)"), std::string::npos) << bad << result.err;
    }
}

TEST_F(XmRender, VersionIsTheProjects)
{
    ToolRun result = run("--version");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("xmrender ") + fernhollowVersion + "\n");
}

TEST_F(XmRender, InfoComesFromTheFile)
{
    SongDraft draft = tune();
    draft.flags = 0;
    draft.bpm = 140;
    draft.orders = {1, 0, 1};
    draft.tracker = "Tracker\x01 2.0";
    draft.instruments[1].samples[0].name = "voice\xffsample";
    std::string song = writeSong(draft);
    ToolRun result = run(song + " --info");
    EXPECT_EQ(result.status, 0);
    for (const char* line : {"name: little tune\n", "tracker: Tracker  2.0\n", "channels: 2\n", "patterns: 2\n",
                             "instruments: 2\n", "samples: 2\n", "order length: 3 (restart at 0)\n",
                             "frequency table: amiga\n", "speed: 3\n", "tempo: 140\n", "  1: square lead\n",
                             "  2: second voice\n       sample 0: voice sample\n",
                             // Three orders of 16 rows, 3 ticks of 787 frames each at 140 BPM.
                             "duration: 0:02.5 (113328 frames, then order 0 row 0 again)\n"})
        EXPECT_NE(result.out.find(line), std::string::npos) << line << "\nin:\n" << result.out;
    EXPECT_TRUE(files().size() == 1u);
}

// The repeat is named by its order and its row: a song that jumps back to
// order 1 and breaks to row 3 there repeats at "order 1 row 3".
TEST_F(XmRender, InfoNamesWhereTheSongRepeats)
{
    SongDraft draft = makeSong(2, 16, 2, 6);
    put(draft, 0, 0, 0, cell(C4, 1));
    put(draft, 1, 15, 0, fx(0x0B, 1));
    put(draft, 1, 15, 1, fx(0x0D, 3));
    ToolRun result = run(writeSong(draft) + " --info");
    EXPECT_EQ(result.status, 0) << result.err;
    // 32 rows of 6 ticks of 882 frames.
    EXPECT_NE(result.out.find("duration: 0:03.8 (169344 frames, then order 1 row 3 again)\n"), std::string::npos)
        << result.out;
}

// What --info and --trace print lost to a full disk is a failure with its
// reason, and the trace's render is not left behind without its trace.
TEST_F(XmRender, OutputLostToAFullDiskFails)
{
    const std::string song = writeSong(tune());
    for (const std::string& arguments : {song + " --info", song + " " + path("out.wav") + " --trace --seconds 1",
                                         song + " " + path("out.wav") + " --info"}) {
        SCOPED_TRACE(arguments);
        const std::string command = std::string(XMRENDER) + " " + arguments + " > /dev/full 2> " + path("err.txt");
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const std::string err = read(path("err.txt"));
        std::remove(path("err.txt").c_str());
        EXPECT_EQ(err, "xmrender: cannot write to standard output: No space left on device\n");
        EXPECT_EQ(files().size(), 1u) << "only the song";
    }
}

// Both ends of --start are taken: order 255 of a song of 256.
TEST_F(XmRender, StartsAtTheLastOfAll256Orders)
{
    SongDraft draft = makeSong(2, 4, 2, 6);
    draft.orders.assign(256, 0);
    draft.orders[255] = 1;
    put(draft, 1, 0, 0, cell(C4, 1));
    const std::string song = writeSong(draft);
    ToolRun result = run(song + " " + path("out.wav") + " --start 255");
    ASSERT_EQ(result.status, 0) << result.err;
    // Order 255's 4 rows, then the song goes on at its restart, order 0,
    // and through every order position, new each one, back to order 255.
    std::string wav = read(path("out.wav"));
    EXPECT_EQ(wavFrames(wav), 256u * 4 * 6 * 882);
    EXPECT_NE(wav.substr(44, 4 * 6 * 882 * 4), std::string(4 * 6 * 882 * 4, '\0')) << "order 255 plays its note";
    EXPECT_EQ(run(song + " " + path("out.wav") + " --start 256").status, 2);
}

TEST_F(XmRender, TracePrintsEveryTick)
{
    SongDraft draft = makeSong(2, 4, 1, 2);
    put(draft, 0, 0, 0, cell(C4, 1));
    put(draft, 0, 1, 1, cell(C4 + 12, 1, 0x20));
    std::string song = writeSong(draft);
    // 0.1 s is 4410 frames: the ticks starting at 0, 882, ..., 3528.
    ToolRun result = run(song + " " + path("out.wav") + " --seconds 0.1 --trace");
    ASSERT_EQ(result.status, 0);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(result.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), 5u);
    const char* const expected[] = {"  0   0  0 | C-4   1  64  4608 128 | C-0   1   0     0   0 |",
                                    "  0   0  1 | C-4   1  64  4608 128 | C-0   1   0     0   0 |",
                                    "  0   1  0 | C-4   1  64  4608 128 | C-5   1  16  3840 128 |",
                                    "  0   1  1 | C-4   1  64  4608 128 | C-5   1  16  3840 128 |",
                                    "  0   2  0 | C-4   1  64  4608 128 | C-5   1  16  3840 128 |"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(lines[i], expected[i]);
}

// A header speed of 0 is played as it stands, like F00: every tick starts a
// row, so the song does not open six times slower than it says.
TEST_F(XmRender, HeaderSpeedZeroStartsARowEveryTick)
{
    SongDraft draft = makeSong(1, 8, 1, 0);
    put(draft, 0, 0, 0, cell(C4, 1));
    std::string song = writeSong(draft);
    // 0.1 s at 125 BPM is 4410 frames: five ticks of 882.
    ToolRun result = run(song + " " + path("out.wav") + " --seconds 0.1 --trace");
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(result.out.substr(start, std::min<size_t>(end - start, 10)));
    // Order, row and tick of each traced tick.
    const std::vector<std::string> expected = {"  0   0  0", "  0   1  0", "  0   2  0", "  0   3  0", "  0   4  0"};
    EXPECT_EQ(lines, expected);
}

// The real songs play to their end, with the sanitizers watching in that
// build. Their lengths agree with other players' to the frame.
class XmRenderRealSong : public XmRender {
protected:
    void renderToTheEnd(const char* file, size_t frames)
    {
        ToolRun result = run(std::string(TESTDATA) + "/" + file + " " + path("out.wav"));
        ASSERT_EQ(result.status, 0) << result.err;
        std::ifstream wav(path("out.wav"), std::ios::binary);
        std::string header(44, '\0');
        wav.read(header.data(), 44);
        wav.seekg(0, std::ios::end);
        size_t size = size_t(wav.tellg());
        EXPECT_EQ(le32(header, 40), size - 44);
        EXPECT_EQ((size - 44) / 4, frames);
        // Something is heard within the first ten seconds.
        std::vector<char> start(441000 * 4);
        wav.seekg(44);
        wav.read(start.data(), std::streamsize(start.size()));
        EXPECT_NE(std::count(start.begin(), start.end(), 0), std::ptrdiff_t(start.size()));
    }
};

TEST_F(XmRenderRealSong, TheDay) { renderToTheEnd("milky-theday.xm", 7651264); }
TEST_F(XmRenderRealSong, UniversalNetwork) { renderToTheEnd("milky-universalnetwork2_real.xm", 4910976); }
TEST_F(XmRenderRealSong, BitLoader) { renderToTheEnd("mzx-bit_loader.xm", 3727440); }

}  // namespace
