// The video capture, run as a program with no display and no wrapper: its
// frames against the show's drawing code in this process, its sound against
// xmrender, the files' facts as ffprobe reads them, and each way it fails.
// This process adopts whatever the capture leaves running, so a helper that
// outlives it is seen.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/random.h"
#include "shell/startup.h"
#include "show/scene.h"
#include "show/snapshot.h"
#include "tools/showcapture/offscreen.h"
#include "tools/showcapture/soundtrack.h"
#include "version.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t frameBytes = static_cast<size_t>(frameWidth) * frameHeight * 3;

// --- running programs -------------------------------------------------------------

struct Result {
    int status = -1;     // exit status, or -1 when killed by a signal
    std::string out;
    std::string err;
};

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes readBytes(const fs::path& path)
{
    const std::string text = readText(path);
    return Bytes(text.begin(), text.end());
}

// Other processes whose parent is this one: what the program left running.
std::vector<pid_t> ourChildren()
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return children;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        const std::string stat = readText(fs::path("/proc") / entry->d_name / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
            children.push_back(pid);
    }
    closedir(proc);
    return children;
}

struct Program {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;   // set, or unset when the value is "\x01"
    // Called while it runs, with its process id.
    std::function<void(pid_t)> whileRunning;
};

const std::string unset = "\x01";

// Runs it with standard output and error in files, waits for it, and checks
// that nothing it started is left.
Result run(const Program& program, const fs::path& scratch)
{
    const fs::path outPath = scratch / "stdout.txt";
    const fs::path errPath = scratch / "stderr.txt";
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // No display, no wrapper: the capture has to find its own context.
    environment.erase("DISPLAY");
    environment.erase("WAYLAND_DISPLAY");
    // Opening this process's own context set it; the program sets its own.
    environment.erase("EGL_LOG_LEVEL");
    for (const auto& [name, value] : program.environment) {
        if (value == unset)
            environment.erase(name);
        else
            environment[name] = value;
    }
    std::vector<std::string> pairs;
    for (const auto& [name, value] : environment)
        pairs.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& pair : pairs)
        envp.push_back(pair.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments = program.arguments;
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(126);
    }
    Result result;
    if (pid < 0)
        return result;
    if (program.whileRunning)
        program.whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readText(outPath);
    result.err = readText(errPath);
    // An orphan is handed to this process (a subreaper) at once; give a
    // loaded machine a moment all the same.
    std::vector<pid_t> left = ourChildren();
    for (int tries = 0; tries < 10 && !left.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left = ourChildren();
    }
    for (pid_t stray : left) {
        ADD_FAILURE() << "process " << stray << " (" << readText(fs::path("/proc") / std::to_string(stray) / "cmdline")
                      << ") outlived " << program.arguments[0];
        kill(stray, SIGKILL);
        waitpid(stray, nullptr, 0);
    }
    return result;
}

int lineCount(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines + (!text.empty() && text.back() != '\n');
}

// Names in the folder other than the test's own bookkeeping.
std::vector<std::string> filesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name != "stdout.txt" && name != "stderr.txt")
            names.push_back(name);
    }
    return names;
}

// --- the frames the show draws, in this process -----------------------------------

uint32_t stateAfterSetup = 0;

Bytes drawFrame(float previous, float t)
{
    drawFrameAt(previous, t);
    Bytes pixels(frameBytes);
    readOffscreenPixels(pixels.data());
    return pixels;
}

// Frames k = 0 .. count-1 at show time start + k / fps, as the show draws
// them having run from time 0 on the same grid: each frame's previous clock
// reading is the frame before's (0 before the very first), and the random
// generator runs on from its state after set-up. With carryRandom false it
// restarts from that state at every frame instead.
std::vector<Bytes> showFrames(double start, int fps, int count, bool carryRandom = true)
{
    sharedRandom.state = stateAfterSetup;
    const int before = static_cast<int>(std::floor(start * fps + 1e-6));
    float previous = 0.0f;
    std::vector<Bytes> frames;
    for (int k = -before; k < count; ++k) {
        const float t = static_cast<float>(std::max(0.0, start + static_cast<double>(k) / fps));
        if (!carryRandom)
            sharedRandom.state = stateAfterSetup;
        if (k < 0)
            drawFrameAt(previous, t);
        else
            frames.push_back(drawFrame(previous, t));
        previous = t;
    }
    return frames;
}

// Empty when equal, else where they first differ and how many pixels do.
std::string frameDifference(const Bytes& expected, const Bytes& actual, int width = frameWidth)
{
    if (expected.size() != actual.size())
        return "sizes differ: " + std::to_string(expected.size()) + " and " + std::to_string(actual.size());
    size_t differing = 0;
    size_t first = 0;
    for (size_t p = 0; p < expected.size(); p += 3)
        if (std::memcmp(&expected[p], &actual[p], 3) != 0 && differing++ == 0)
            first = p;
    if (differing == 0)
        return {};
    const size_t pixel = first / 3;
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels differ, first at (%zu, %zu): %d,%d,%d expected, %d,%d,%d found",
                  differing, pixel % static_cast<size_t>(width), pixel / static_cast<size_t>(width), expected[first],
                  expected[first + 1], expected[first + 2], actual[first], actual[first + 1], actual[first + 2]);
    return text;
}

class Capture : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Orphans of the programs run here come to this process.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        ASSERT_TRUE(openOffscreenContext()) << failureReason();
        setupScene();
        stateAfterSetup = sharedRandom.state;
    }
    static void TearDownTestSuite() { closeOffscreenContext(); }

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "fh-capture-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
    }
    void TearDown() override { fs::remove_all(scratch); }

    Result capture(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {})
    {
        arguments.insert(arguments.begin(), SHOWCAPTURE);
        return run({arguments, environment, {}}, scratch);
    }

    // ffmpeg's decoding of one stream of a file into raw bytes.
    Bytes decode(const fs::path& file, const std::string& stream, const std::vector<std::string>& format)
    {
        const fs::path raw = scratch / "decoded.raw";
        std::vector<std::string> arguments = {FFMPEG, "-v", "error", "-nostdin", "-y", "-i", file.string(),
                                              "-map", stream};
        arguments.insert(arguments.end(), format.begin(), format.end());
        arguments.push_back(raw.string());
        const Result result = run({arguments, {}, {}}, scratch);
        EXPECT_EQ(result.status, 0) << result.err;
        Bytes bytes = readBytes(raw);
        fs::remove(raw);
        return bytes;
    }

    std::vector<Bytes> decodeFrames(const fs::path& file, int width, int height)
    {
        const Bytes all = decode(file, "0:v:0", {"-f", "rawvideo", "-pix_fmt", "rgb24"});
        const size_t size = static_cast<size_t>(width) * height * 3;
        std::vector<Bytes> frames;
        for (size_t at = 0; at + size <= all.size(); at += size)
            frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                                all.begin() + static_cast<std::ptrdiff_t>(at + size));
        EXPECT_EQ(all.size() % size, 0u);
        return frames;
    }

    // The song's PCM frames [first, first + count) as xmrender renders it.
    Bytes xmrenderFrames(int64_t first, int64_t count)
    {
        const fs::path wav = scratch / "song.wav";
        const double seconds = static_cast<double>(first + count) / 44100.0 + 0.1;
        const Result result = run({{XMRENDER, SONG, wav.string(), "--seconds", std::to_string(seconds)}, {}, {}},
                                  scratch);
        EXPECT_EQ(result.status, 0) << result.err;
        const Bytes file = readBytes(wav);
        fs::remove(wav);
        constexpr size_t header = 44;
        if (file.size() < header + static_cast<size_t>(first + count) * 4)
            return {};
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(header + first * 4),
                     file.begin() + static_cast<std::ptrdiff_t>(header + (first + count) * 4));
    }

    // ffprobe's facts about the streams, "index:name" to value.
    std::map<std::string, std::string> probe(const fs::path& file)
    {
        const Result result = run({{FFPROBE, "-v", "error", "-count_frames", "-show_entries",
                                    "stream=index,codec_name,profile,pix_fmt,width,height,r_frame_rate,"
                                    "nb_read_frames,duration,sample_rate,channels,color_space,color_range:format=format_name",
                                    "-of", "flat", file.string()},
                                   {},
                                   {}},
                                  scratch);
        EXPECT_EQ(result.status, 0) << result.err;
        std::map<std::string, std::string> facts;
        std::istringstream lines(result.out);
        std::string line;
        while (std::getline(lines, line)) {
            // streams.stream.0.codec_name="h264"
            const size_t equals = line.find('=');
            if (equals == std::string::npos)
                continue;
            std::string key = line.substr(0, equals);
            std::string value = line.substr(equals + 1);
            if (value.size() >= 2 && value.front() == '"')
                value = value.substr(1, value.size() - 2);
            if (key.rfind("streams.stream.", 0) == 0)
                key = key.substr(15);
            else if (key.rfind("format.", 0) == 0)
                key = "format:" + key.substr(7);
            const size_t dot = key.find('.');
            if (dot != std::string::npos)
                key[dot] = ':';
            facts[key] = value;
        }
        return facts;
    }

    fs::path scratch;
};

// --- the comparison can tell frames apart ---------------------------------------

TEST_F(Capture, ComparisonSeesTheFlickerAndThePanelColour)
{
    // t = 10.5: morph position 42, inside a flicker window, so each mesh draw
    // takes a random number and turns to lines when it is 2 mod 3.
    auto flickers = [](uint32_t state) {
        RandomGenerator generator{state};
        return nextRandom(generator) % 3 == 2;
    };
    uint32_t lines = 0, filled = 0;
    while (!flickers(lines))
        ++lines;
    while (flickers(filled) || flickers(filled * 214013u + 2531011u))
        ++filled;

    sharedRandom.state = filled;
    const Bytes plain = drawFrame(10.45f, 10.5f);
    sharedRandom.state = filled;
    EXPECT_EQ(frameDifference(plain, drawFrame(10.45f, 10.5f)), "") << "the same frame drawn twice";
    sharedRandom.state = lines;
    EXPECT_NE(frameDifference(plain, drawFrame(10.45f, 10.5f)), "") << "a flicker frame";
    sharedRandom.state = filled;
    EXPECT_NE(frameDifference(plain, drawFrame(10.4f, 10.5f)), "") << "another previous clock reading";
}

// --- lossless: every pixel and every sample ----------------------------------------

TEST_F(Capture, LosslessFramesAndSoundAreTheShows)
{
    // From 10.5 s at 10 frames per second: the morph positions 42 to 45 lie
    // in a flicker window that opened at 10 s, so the generator's state at
    // the first frame depends on the five frames before it.
    const double start = 10.5;
    const int fps = 10;
    const int count = 8;
    const fs::path video = scratch / "show.mkv";
    const Result result = capture({"--lossless", "--out", video.string(), "--start", "10.5", "--seconds", "0.8",
                                   "--fps", std::to_string(fps)});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "") << "no progress bar off a terminal";

    const std::vector<Bytes> frames = decodeFrames(video, frameWidth, frameHeight);
    ASSERT_EQ(frames.size(), static_cast<size_t>(count));
    const std::vector<Bytes> expected = showFrames(start, fps, count);
    for (int k = 0; k < count; ++k)
        EXPECT_EQ(frameDifference(expected[size_t(k)], frames[size_t(k)]), "") << "frame " << k;

    // The window matters: a generator restarted at each frame, or one that
    // skipped the frames before the first, gives other pictures here.
    const std::vector<Bytes> restarted = showFrames(start, fps, count, false);
    int differing = 0;
    for (int k = 0; k < count; ++k)
        differing += !frameDifference(restarted[size_t(k)], frames[size_t(k)]).empty();
    EXPECT_GT(differing, 0) << "no frame here depends on the generator's history";
    sharedRandom.state = stateAfterSetup;
    const Bytes unrolled = drawFrame(static_cast<float>(start - 0.1), static_cast<float>(start));
    EXPECT_NE(frameDifference(unrolled, frames[0]), "") << "the first frame does not depend on the frames before";

    // The sound from show time 10.5 on, as long as the video.
    const Bytes sound = decode(video, "0:a:0", {"-f", "s16le", "-acodec", "pcm_s16le"});
    const int64_t first = std::llround(start * 44100);
    const int64_t length = std::llround(count * 44100.0 / fps);
    const Bytes song = xmrenderFrames(first, length);
    ASSERT_EQ(sound.size(), static_cast<size_t>(length) * 4);
    ASSERT_EQ(song.size(), sound.size());
    EXPECT_TRUE(sound == song) << "the sound differs from xmrender's";
}

TEST_F(Capture, ScaledLosslessNearTheStart)
{
    // From show time 0.05, less than a frame after 0: no frame comes before
    // the first, whose panel colour comes from the start reading 0. Doubled,
    // every pixel a 2x2 block.
    const fs::path video = scratch / "big.mkv";
    const Result result = capture({"--lossless", "--scale", "2", "--out", video.string(), "--start", "0.05",
                                   "--seconds", "0.3", "--fps", "10"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<Bytes> frames = decodeFrames(video, 2 * frameWidth, 2 * frameHeight);
    ASSERT_EQ(frames.size(), 3u);
    const std::vector<Bytes> expected = showFrames(0.05, 10, 3);
    for (size_t k = 0; k < 3; ++k) {
        Bytes doubled(frameBytes * 4);
        for (size_t y = 0; y < 2 * frameHeight; ++y)
            for (size_t x = 0; x < 2 * frameWidth; ++x)
                std::memcpy(&doubled[(y * 2 * frameWidth + x) * 3], &expected[k][(y / 2 * frameWidth + x / 2) * 3], 3);
        EXPECT_EQ(frameDifference(doubled, frames[k], 2 * frameWidth), "") << "frame " << k;
    }

    const Bytes sound = decode(video, "0:a:0", {"-f", "s16le", "-acodec", "pcm_s16le"});
    const Bytes song = xmrenderFrames(2205, 13230);
    ASSERT_EQ(sound.size(), 13230u * 4);
    EXPECT_TRUE(sound == song) << "the sound differs from xmrender's";

    const auto facts = probe(video);
    EXPECT_EQ(facts.at("0:codec_name"), "ffv1");
    EXPECT_EQ(facts.at("0:width"), "1280");
    EXPECT_EQ(facts.at("0:height"), "960");
    EXPECT_EQ(facts.at("0:r_frame_rate"), "10/1");
    EXPECT_EQ(facts.at("0:nb_read_frames"), "3");
    EXPECT_EQ(facts.at("1:codec_name"), "flac");
    EXPECT_EQ(facts.at("format:format_name"), "matroska,webm");
}

TEST_F(Capture, DefaultLengthIsTheSongUntilItWouldRepeat)
{
    // xmrender stops where the song would repeat when given no length.
    const fs::path wav = scratch / "whole.wav";
    const Result result = run({{XMRENDER, SONG, wav.string()}, {}, {}}, scratch);
    ASSERT_EQ(result.status, 0) << result.err;
    const int64_t frames = static_cast<int64_t>(fs::file_size(wav) - 44) / 4;
    EXPECT_GT(frames, 100 * 44100);
    EXPECT_EQ(songRepeatFrames(600 * 44100), frames);
    EXPECT_EQ(songRepeatFrames(44100), 44100) << "the limit";
}

// The sound lasts exactly as long as the frames: with the lowest values the
// options take, with a length that is no whole number of frames, and with no
// length given (to the end of the song, from near it).
TEST_F(Capture, SoundIsAsLongAsTheVideo)
{
    const double songSeconds = static_cast<double>(songRepeatFrames(600 * 44100)) / 44100.0;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int64_t frames;
        int fps;
    };
    const int64_t lastFrames = std::llround(songSeconds - 130.0);
    const Case cases[] = {
        {"lowest values", {"--seconds", "1", "--fps", "1", "--scale", "1", "--start", "0"}, 1, 1},
        // The highest frame rate is taken, not refused (the highest scale
        // below, where it costs less).
        {"highest frame rate", {"--seconds", "0.0333", "--fps", "240"}, 8, 240},
        {"not a whole number of frames", {"--seconds", "0.55", "--fps", "4"}, 2, 4},
        {"to the song's end", {"--start", "130", "--fps", "1"}, lastFrames, 1},
    };
    ASSERT_GT(lastFrames, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path video = scratch / "exact.mkv";
        std::vector<std::string> arguments = {"--out", video.string(), "--lossless"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Result result = capture(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(probe(video).at("0:nb_read_frames"), std::to_string(c.frames));
        const Bytes sound = decode(video, "0:a:0", {"-f", "s16le", "-acodec", "pcm_s16le"});
        EXPECT_EQ(static_cast<int64_t>(sound.size()) / 4, c.frames * 44100 / c.fps);
        fs::remove(video);
    }
}

TEST_F(Capture, VersionIsTheProjects)
{
    const Result result = capture({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("showcapture ") + fernhollowVersion + "\n");
}

// --- the MP4 a browser plays ---------------------------------------------------------

// The top-level boxes of an MP4 file, in file order.
std::vector<std::string> topLevelBoxes(const fs::path& file)
{
    const Bytes bytes = readBytes(file);
    std::vector<std::string> boxes;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint64_t size = uint64_t(bytes[at]) << 24 | uint64_t(bytes[at + 1]) << 16 | uint64_t(bytes[at + 2]) << 8 |
                        uint64_t(bytes[at + 3]);
        boxes.emplace_back(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (size_t i = 8; i < 16; ++i)
                size = size << 8 | bytes[at + i];
        }
        if (size < 8)
            break;
        at += size;
    }
    return boxes;
}

TEST_F(Capture, Mp4IsH264WithAac)
{
    const fs::path video = scratch / "show.mp4";
    // The finished file has the mode the umask gives, as any new file would.
    const mode_t mask = umask(027);
    const Result result = capture({"--out", video.string(), "--seconds", "1.5", "--fps", "24", "--start", "2"});
    umask(mask);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(filesIn(scratch), std::vector<std::string>{"show.mp4"});
    struct stat info {};
    ASSERT_EQ(stat(video.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The index before the media data, so that a browser can start playing
    // while the rest loads.
    const std::vector<std::string> boxes = topLevelBoxes(video);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat) << "moov after mdat";
    const auto facts = probe(video);
    EXPECT_EQ(facts.at("format:format_name"), "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(facts.at("0:codec_name"), "h264");
    EXPECT_EQ(facts.at("0:profile"), "High");
    EXPECT_EQ(facts.at("0:pix_fmt"), "yuv420p");
    EXPECT_EQ(facts.at("0:color_space"), "bt709");
    EXPECT_EQ(facts.at("0:color_range"), "tv");
    EXPECT_EQ(facts.at("0:width"), "640");
    EXPECT_EQ(facts.at("0:height"), "480");
    EXPECT_EQ(facts.at("0:r_frame_rate"), "24/1");
    EXPECT_EQ(facts.at("0:nb_read_frames"), "36");
    EXPECT_EQ(facts.at("1:codec_name"), "aac");
    EXPECT_EQ(facts.at("1:sample_rate"), "44100");
    EXPECT_EQ(facts.at("1:channels"), "2");
    const double videoSeconds = std::stod(facts.at("0:duration"));
    const double soundSeconds = std::stod(facts.at("1:duration"));
    EXPECT_NEAR(videoSeconds, 1.5, 1.0 / 24);
    EXPECT_NEAR(soundSeconds, videoSeconds, 1.0 / 24);

    // Lossy, yet the picture is the show's: decoded as its tags say, the
    // first frame stays close to the drawn one (about 2.2 per channel on
    // average; decoded with the other matrix a player might assume for
    // untagged video, about 4.4).
    const std::vector<Bytes> frames = decodeFrames(video, frameWidth, frameHeight);
    ASSERT_EQ(frames.size(), 36u);
    const std::vector<Bytes> expected = showFrames(2.0, 24, 1);
    double error = 0.0;
    for (size_t i = 0; i < frameBytes; ++i)
        error += std::abs(int(frames[0][i]) - int(expected[0][i]));
    EXPECT_LT(error / frameBytes, 3.0) << "mean difference per channel";
}

// --- the ways it fails ---------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;               // "@" stands for the scratch folder
    std::map<std::string, std::string> environment;   // "@" likewise
    const char* says;                                 // part of the one line on stderr
};

TEST_F(Capture, FailuresSayOneLineAndLeaveNoFile)
{
    // A stand-in for ffmpeg that writes a little of the file it is given and
    // then fails, as a real encoder would on a full disk.
    const fs::path fake = scratch / "fakebin";
    fs::create_directory(fake);
    std::ofstream(fake / "ffmpeg") << "#!/bin/sh\n"
                                      "for last; do :; done\n"
                                      "echo partial > \"${last#file:}\"\n"
                                      "echo 'first complaint' >&2\n"
                                      "echo 'no space left on the stand-in device' >&2\n"
                                      "exit 1\n";
    fs::permissions(fake / "ffmpeg", fs::perms::owner_all);
    const fs::path empty = scratch / "emptybin";
    fs::create_directory(empty);
    fs::create_directory(scratch / "folder.mp4");

    const FailureCase cases[] = {
        {"folder missing", {"--out", "@/nowhere/show.mp4", "--seconds", "0.1"}, {}, "cannot write @/nowhere/show.mp4"},
        {"a folder", {"--out", "@/folder.mp4", "--seconds", "0.1"}, {}, "is a directory"},
        {"ffmpeg missing", {"--out", "@/show.mp4", "--seconds", "0.1"}, {{"PATH", "@/emptybin"}}, "ffmpeg not found"},
        {"ffmpeg failing",
         {"--out", "@/show.mp4", "--seconds", "0.5"},
         {{"PATH", "@/fakebin"}},
         "ffmpeg ended with status 1: no space left on the stand-in device"},
        // The GL vendor library cannot be found: no EGL display at all.
        {"no EGL",
         {"--out", "@/show.mp4", "--seconds", "0.1"},
         {{"__EGL_VENDOR_LIBRARY_FILENAMES", "@/none.json"}},
         "no GL context"},
        // EGL is there but no driver: Mesa's own warnings stay quiet too.
        {"no GL driver",
         {"--out", "@/show.mp4", "--seconds", "0.1"},
         {{"LIBGL_DRIVERS_PATH", "@/emptybin"}},
         "no GL context"},
    };
    auto place = [&](std::string text) {
        for (size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, scratch.string());
        return text;
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(place(argument));
        std::map<std::string, std::string> environment;
        for (const auto& [name, value] : c.environment)
            environment[name] = place(value);
        const Result result = capture(arguments, environment);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(lineCount(result.err), 1) << result.err;
        EXPECT_EQ(result.err.rfind("showcapture: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(place(c.says)), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        std::vector<std::string> left = filesIn(scratch);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"emptybin", "fakebin", "folder.mp4"}));
    }
}

TEST_F(Capture, StoppedMidwayLeavesNothing)
{
    const fs::path video = scratch / "long.mp4";
    Program program;
    program.arguments = {SHOWCAPTURE, "--out", video.string(), "--seconds", "120"};
    // Stopped once ffmpeg is at work on the temporary file.
    program.whileRunning = [&](pid_t pid) {
        for (int tries = 0; tries < 600; ++tries) {
            bool started = false;
            for (const auto& entry : fs::directory_iterator(scratch))
                started |= entry.path().filename().string().rfind("long.mp4.part", 0) == 0 && fs::file_size(entry) > 0;
            if (started)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGTERM);
    };
    const Result result = run(program, scratch);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(lineCount(result.err), 1) << result.err;
    EXPECT_NE(result.err.find("nothing written"), std::string::npos) << result.err;
    EXPECT_EQ(filesIn(scratch), std::vector<std::string>{});
}

// The highest values the options take are arguments like any other: the
// capture goes on to fail where the file cannot be made (status 1), not
// at the arguments (status 2). A whole capture at 5120x3840 would cost
// seconds to show the same.
TEST_F(Capture, HighestValuesAreTaken)
{
    const Result result = capture({"--out", (scratch / "no-such-folder" / "a.mkv").string(), "--lossless", "--scale",
                                   "8", "--fps", "240", "--seconds", "0.1"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("no-such-folder"), std::string::npos) << result.err;
}

TEST_F(Capture, BadArgumentsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--seconds", "1"},
        {"--out"},
        {"--out", "@/a.mp4", "--fps", "0"},
        {"--out", "@/a.mp4", "--fps", "241"},
        {"--out", "@/a.mp4", "--fps", "29.97"},
        {"--out", "@/a.mp4", "--scale", "0"},
        {"--out", "@/a.mp4", "--scale", "9"},
        {"--out", "@/a.mp4", "--seconds", "0"},
        {"--out", "@/a.mp4", "--seconds", "-1"},
        {"--out", "@/a.mp4", "--seconds", "ten"},
        {"--out", "@/a.mp4", "--seconds", "0.5s"},
        {"--out", "@/a.mp4", "--seconds", "nan"},
        {"--out", "@/a.mp4", "--seconds", "0.001"},   // not one frame long
        {"--out", "@/a.mp4", "--start", "-1"},
        {"--out", "@/a.mp4", "--start", "500"},       // past the song, with no length given
        {"--out", "@/a.mp4", "--frames", "3"},
        {"--out", "@/a.mkv"},
        {"--out", "@/a.mp4", "--lossless"},
        {"--out", "@/a.avi"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments;
        std::string shown;
        for (std::string argument : c) {
            if (argument.find('@') != std::string::npos)
                argument.replace(argument.find('@'), 1, scratch.string());
            arguments.push_back(argument);
            shown += argument + " ";
        }
        const Result result = capture(arguments);
        EXPECT_EQ(result.status, 2) << shown << result.err;
        EXPECT_EQ(result.err.rfind("showcapture: ", 0), 0u) << shown << result.err;
        EXPECT_EQ(filesIn(scratch), std::vector<std::string>{}) << shown;
    }
    const Result help = capture({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("takes 0 there"), std::string::npos) << "the help names the start reading";
}

} // namespace
