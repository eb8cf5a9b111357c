// What the command-line tools share (tools/shared/toolkit.h): numbers taken
// whole, files written through a temporary name, the write-all loop and the
// clock's text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "tools/shared/toolkit.h"

namespace {

class Toolkit : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        char pattern[] = "/tmp/toolkit-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    static std::string contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static void write(const std::string& file, const std::string& text) { std::ofstream(file) << text; }

    // The names in the folder: a temporary file left behind shows here.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        std::unique_ptr<FILE, int (*)(FILE*)> list(popen(("ls -A " + dir).c_str(), "r"), pclose);
        char line[512];
        while (list && std::fgets(line, sizeof line, list.get())) {
            std::string name = line;
            if (!name.empty() && name.back() == '\n') name.pop_back();
            found.push_back(name);
        }
        return found;
    }
};

// The bounds are both allowed: the highest value an option takes (--start
// 255, --scale 8, --fps 240) must not be refused.
TEST(ToolkitNumbers, WholeNumbersTakeBothBoundsAndNothingElse)
{
    struct Case {
        const char* text;
        long low, high;
        bool taken;
        int value;
    } cases[] = {
        {"0", 0, 255, true, 0},         {"255", 0, 255, true, 255},  {"256", 0, 255, false, 0},
        {"-1", 0, 255, false, 0},       {"8", 1, 8, true, 8},        {"9", 1, 8, false, 0},
        {"240", 1, 240, true, 240},     {"1", 1, 240, true, 1},      {"1.5", 0, 255, false, 0},
        {"", 0, 255, false, 0},         {"12x", 0, 255, false, 0},   {"99999999999999999999", 0, 255, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int value = -7;
        EXPECT_EQ(parseWhole(c.text, c.low, c.high, value), c.taken);
        EXPECT_EQ(value, c.taken ? c.value : -7) << "a refused value is left as it was";
    }
    double seconds = -1;
    EXPECT_TRUE(parseSeconds("10800", 0.0, 10800.0, seconds));
    EXPECT_EQ(seconds, 10800.0);
    EXPECT_FALSE(parseSeconds("10800.001", 0.0, 10800.0, seconds));
    EXPECT_FALSE(parseSeconds("nan", 0.0, 10800.0, seconds));
}

TEST(ToolkitText, ClockCutsTheTenths)
{
    struct Case {
        int64_t frames;
        int32_t rate;
        const char* text;
    } cases[] = {
        {0, 44100, "0:00.0"},       {4409, 44100, "0:00.0"},          {4410, 44100, "0:00.1"},
        {44099, 44100, "0:00.9"},   {44100 * 61 + 4410, 44100, "1:01.1"}, {-5, 44100, "0:00.0"},
        {48000 * 600, 48000, "10:00.0"}, {22050 * 59 + 22049, 22050, "0:59.9"},
    };
    for (const Case& c : cases) EXPECT_EQ(minutesText(c.frames, c.rate), c.text) << c.frames << " at " << c.rate;
}

TEST_F(Toolkit, WriteAllGoesOnAfterShortWritesAndSaysWhyItStops)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // More than a pipe holds, so that writes come back short.
    std::string sent(1 << 20, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = char(i * 7);
    std::string received;
    std::thread reader([&] {
        char chunk[3000];
        ssize_t got;
        while ((got = read(ends[0], chunk, sizeof chunk)) > 0) received.append(chunk, size_t(got));
    });
    EXPECT_TRUE(writeAll(ends[1], sent.data(), sent.size()));
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_TRUE(received == sent);

    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    std::signal(SIGPIPE, SIG_IGN);
    errno = 0;
    EXPECT_FALSE(writeAll(ends[1], sent.data(), 10));
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
}

TEST_F(Toolkit, PendingFileGetsTheUsualModeAndTheFinalName)
{
    const mode_t before = umask(027);
    PendingFile file;
    const bool created = createPendingFile(path("out.wav"), file);
    umask(before);
    ASSERT_TRUE(created) << failureReason();
    EXPECT_EQ(names().size(), 1u) << "the temporary file beside the final one";
    EXPECT_TRUE(writeAll(file.fd, "new", 3));
    ASSERT_TRUE(commitPendingFile(file)) << failureReason();
    EXPECT_EQ(contents(path("out.wav")), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
    struct stat info {};
    ASSERT_EQ(stat(path("out.wav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the mode the umask gives, not mkstemp's 0600";
}

TEST_F(Toolkit, PendingFileRefusesAFolderWithoutTouchingIt)
{
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    PendingFile file;
    EXPECT_FALSE(createPendingFile(path("folder"), file));
    EXPECT_NE(std::string(failureReason()).find("it is a directory"), std::string::npos) << failureReason();
    EXPECT_EQ(names(), std::vector<std::string>{"folder"}) << "no temporary file left beside it";
    EXPECT_EQ(file.fd, -1);
}

// A device or a pipe under the final name is written in place: a file
// renamed over it would take its place (as root, over /dev/null).
TEST_F(Toolkit, PendingFileWritesIntoAPipeInPlace)
{
    const std::string fifo = path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader first, so that opening the pipe for writing does not wait.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    PendingFile file;
    ASSERT_TRUE(createPendingFile(fifo, file)) << failureReason();
    EXPECT_TRUE(writeAll(file.fd, "sound", 5));
    ASSERT_TRUE(commitPendingFile(file)) << failureReason();
    char got[16] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 5);
    EXPECT_STREQ(got, "sound");
    close(reader);
    struct stat info {};
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced";
    EXPECT_EQ(names(), std::vector<std::string>{"pipe"});

    // A render that fails into the pipe discards what it wrote there, but
    // the pipe is not the render's to remove.
    const int secondReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(secondReader, 0);
    PendingFile failed;
    ASSERT_TRUE(createPendingFile(fifo, failed)) << failureReason();
    discardPendingFile(failed);
    close(secondReader);
    ASSERT_EQ(stat(fifo.c_str(), &info), 0) << "the pipe was removed";
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

TEST_F(Toolkit, AFailedRenameKeepsTheOldFile)
{
    write(path("out.wav"), "old");
    PendingFile file;
    ASSERT_TRUE(createPendingFile(path("out.wav"), file)) << failureReason();
    EXPECT_TRUE(writeAll(file.fd, "new", 3));
    // The temporary file goes away behind the writer's back: the rename
    // that would put it in place fails.
    ASSERT_EQ(unlink(file.temporaryPath.c_str()), 0);
    EXPECT_FALSE(commitPendingFile(file));
    EXPECT_NE(std::string(failureReason()).find("cannot write " + path("out.wav")), std::string::npos)
        << failureReason();
    EXPECT_EQ(contents(path("out.wav")), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});

    PendingFile discarded;
    ASSERT_TRUE(createPendingFile(path("out.wav"), discarded));
    discardPendingFile(discarded);
    EXPECT_EQ(names(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(contents(path("out.wav")), "old");
}

}  // namespace
