// showcapture: the show as a video file. Draws every frame with the show's
// own drawing code on an off-screen GL context at a fixed frame rate, adds
// the song exactly as the sound device is handed it, and has ffmpeg encode
// both. Needs no display.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/failure.h"
#include "platform/random.h"
#include "shell/startup.h"
#include "show/scene.h"
#include "show/snapshot.h"
#include "tools/showcapture/encoder.h"
#include "tools/showcapture/offscreen.h"
#include "tools/showcapture/soundtrack.h"
#include "tools/shared/toolkit.h"

namespace {

constexpr int defaultFps = 60;
constexpr int highestFps = 240;
constexpr int largestScale = 8;
constexpr double latestStart = 24 * 3600.0;

// The clock's reading before the first frame, which gives the first frame
// its panel colour. The live show reads the machine's counter there, a
// value that changes from run to run; a capture takes a counter that
// starts with the show.
constexpr float startReading = 0.0f;

constexpr ToolText tool{
    "showcapture",
    "usage: showcapture --out FILE [--seconds S] [--fps N] [--start T] [--lossless] [--scale K]\n",
    "\n"
    "Captures the show as a video file with its sound. Every frame is drawn with the\n"
    "show's own drawing code on an off-screen GL context (Mesa's surfaceless EGL: no\n"
    "display is needed), frame k at show time T + k / N, so no frame is dropped; the\n"
    "sound is the embedded song exactly as the show hands it to the sound device (the\n"
    "PCM xmrender writes), from show time T on. ffmpeg encodes both.\n"
    "\n"
    "  --out FILE    the video to write: .mp4 (H.264 and AAC, plays in browsers), or\n"
    "                .mkv with --lossless\n"
    "  --seconds S   length of the capture (default: the song up to where it would\n"
    "                repeat, about 131 s, less the start)\n"
    "  --fps N       frames per second, 1 to 240 (default 60)\n"
    "  --start T     show time of the first frame, in seconds (default 0)\n"
    "  --lossless    FFV1 in RGB and FLAC in Matroska: every pixel and every sample\n"
    "                as drawn and mixed\n"
    "  --scale K     enlarge each frame K times (1 to 8) with nearest-neighbour\n"
    "                sampling, for sharp pixels on large screens\n"
    "  --version     print the version\n"
    "\n"
    "Deterministic: the same arguments give the same frames. Two inputs decide a\n"
    "frame besides its show time:\n"
    "  - the clock reading before it, which sets the panel colour: the frame before\n"
    "    on the same grid (T + (k - 1) / N). Before the show's very first frame the\n"
    "    live clock holds its start reading, the machine's counter in seconds, which\n"
    "    differs from run to run and machine to machine; a capture takes 0 there, the\n"
    "    reading of a counter that starts with the show, so that one capture matches\n"
    "    the next.\n"
    "  - the shared random generator, which decides the mesh's wireframe flicker: it\n"
    "    starts from its state after set-up and runs on from frame to frame as in the\n"
    "    live show. With --start, the frames from 0 to T on the same grid are run\n"
    "    through first (not drawn to the picture), so when T is a whole number of\n"
    "    frames, a capture from T shows what a capture from 0 shows from T on.\n"
    "\n"
    "A progress bar (frames, frames per second, time left) appears on a terminal.\n"
    "Exit status: 0 on success; 1 when the file cannot be written, ffmpeg is missing\n"
    "or fails, or no GL context can be had, with no file left behind; 2 on bad\n"
    "arguments.\n"};

struct Options {
    std::string out;
    double seconds = -1.0;   // below 0: to where the song would repeat
    int fps = defaultFps;
    double start = 0.0;
    bool lossless = false;
    int scale = 1;
};

[[noreturn]] void badArguments(const std::string& problem)
{
    badArguments(tool, problem);
}

bool endsWith(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size())
        return false;
    return std::equal(tail.rbegin(), tail.rend(), text.rbegin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    const std::vector<ToolOption> known{
        {"--lossless", nullptr, "", [&](const char*) { return options.lossless = true; }},
        {"--out", "a value", "not a file name",
         [&](const char* v) {
             options.out = v;
             return !options.out.empty();
         }},
        {"--seconds", "a value", "not a length in seconds",
         [&](const char* v) {
             return parseSeconds(v, 0.0, longestOutputSeconds, options.seconds) && options.seconds > 0.0;
         }},
        {"--fps", "a value", "not a frame rate from 1 to 240",
         [&](const char* v) { return parseWhole(v, 1, highestFps, options.fps); }},
        {"--start", "a value", "not a show time in seconds",
         [&](const char* v) { return parseSeconds(v, 0.0, latestStart, options.start); }},
        {"--scale", "a value", "not a scale from 1 to 8",
         [&](const char* v) { return parseWhole(v, 1, largestScale, options.scale); }},
    };
    const std::vector<std::string> rest = parseToolArguments(tool, argc, argv, known);
    if (!rest.empty())
        badArguments("unknown argument " + rest.front());
    if (options.out.empty())
        badArguments("give --out FILE");
    // The container follows --lossless; a name that says otherwise would
    // mislead every player that trusts it.
    if (options.lossless && !endsWith(options.out, ".mkv"))
        badArguments("--lossless writes Matroska: name the file .mkv");
    if (!options.lossless && !endsWith(options.out, ".mp4"))
        badArguments("the video is MP4: name the file .mp4 (or add --lossless for .mkv)");
    return options;
}

// --- leaving cleanly ----------------------------------------------------------

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int number)
{
    interrupted = number;
}

void catchSignals()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: waiting for ffmpeg returns early so that it can be
    // stopped.
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
    // A dead ffmpeg shows up as a failed write, handled there.
    signal(SIGPIPE, SIG_IGN);
}

struct Capture {
    PendingFile output;
    Encoder encoder;
    FrameQueue frames;
    bool contextOpen = false;
    bool progressShown = false;
};

Capture capture;

// Everything undone, then one line and exit status 1.
[[noreturn]] void fail(const std::string& problem)
{
    if (capture.progressShown)
        std::fputc('\n', stderr);
    // ffmpeg goes first: a write the writer is blocked in then fails, and
    // the writer ends before the pipe it writes to is closed.
    if (capture.encoder.pid > 0)
        kill(capture.encoder.pid, SIGKILL);
    finishFrameQueue(capture.frames);
    killEncoder(capture.encoder);
    discardPendingFile(capture.output);
    if (capture.contextOpen)
        closeOffscreenContext();
    std::fprintf(stderr, "showcapture: %s\n", problem.c_str());
    std::exit(1);
}

void failIfInterrupted()
{
    if (interrupted != 0)
        fail(std::string("stopped by ") + strsignal(interrupted) + "; nothing written");
}

// --- progress -----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

std::string minutesAndSeconds(double seconds)
{
    const long whole = std::lround(std::max(seconds, 0.0));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

void showProgress(int64_t done, int64_t total, double elapsed)
{
    const double rate = elapsed > 0.0 ? static_cast<double>(done) / elapsed : 0.0;
    const std::string left =
        rate > 0.0 ? minutesAndSeconds(static_cast<double>(total - done) / rate) + " left" : "";
    char text[128];
    std::snprintf(text, sizeof text, "%lld/%lld frames  %5.1f fps  %s   ", static_cast<long long>(done),
                  static_cast<long long>(total), rate, left.c_str());
    drawProgressBar(30, done, total, text, false);
    capture.progressShown = true;
}

// --- the pieces -----------------------------------------------------------------

// The video is written under a temporary name beside the output and renamed
// into place once ffmpeg has finished it, so no partial file ever carries
// the output's name.
void makeTemporaryOutput(const std::string& out)
{
    if (!createPendingFile(out, capture.output))
        fail(failureReason());
    // ffmpeg writes the file by its name.
    close(capture.output.fd);
    capture.output.fd = -1;
}

// The sound, rendered ahead into an unnamed file: a whole show takes a
// tenth of a second to mix.
int writeSoundFile(const Options& options, int64_t videoFrames)
{
    FILE* file = std::tmpfile();
    if (file == nullptr)
        fail(std::string("no temporary file for the sound: ") + std::strerror(errno));
    const int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    std::fclose(file);
    if (fd < 0)
        fail(std::string("no temporary file for the sound: ") + std::strerror(errno));
    SoundtrackRequest request;
    request.firstFrame = std::llround(options.start * soundtrackRate);
    request.frameCount = std::llround(static_cast<double>(videoFrames) * soundtrackRate / options.fps);
    const bool rendered = renderSoundtrack(request, [&](const int16_t* samples, int64_t frames) {
        return writeAll(fd, samples, static_cast<size_t>(frames) * 4) ||
               failWith("cannot store the sound: %s", std::strerror(errno));
    });
    if (!rendered)
        fail(failureReason());
    return fd;
}

float frameTime(const Options& options, int64_t k)
{
    return static_cast<float>(std::max(0.0, options.start + static_cast<double>(k) / options.fps));
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    catchSignals();

    double seconds = options.seconds;
    if (seconds < 0.0) {
        const int64_t songFrames = songRepeatFrames(std::llround(longestSongSeconds * soundtrackRate));
        if (songFrames < 0)
            fail(failureReason());
        seconds = static_cast<double>(songFrames) / soundtrackRate - options.start;
        if (seconds <= 0.0)
            badArguments("--start lies past the end of the song: give --seconds too");
    }
    const int64_t frameCount = std::llround(seconds * options.fps);
    if (frameCount < 1)
        badArguments("--seconds is shorter than one frame");

    const std::string ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty())
        fail("ffmpeg not found on PATH (it is Debian's package ffmpeg)");

    if (!openOffscreenContext())
        fail(std::string("no GL context: ") + failureReason());
    capture.contextOpen = true;
    setupScene();
    failIfInterrupted();

    makeTemporaryOutput(options.out);
    const int soundFd = writeSoundFile(options, frameCount);
    failIfInterrupted();

    EncoderSettings settings;
    settings.program = ffmpeg;
    settings.outputPath = capture.output.temporaryPath;
    settings.width = frameWidth * options.scale;
    settings.height = frameHeight * options.scale;
    settings.fps = options.fps;
    settings.lossless = options.lossless;
    settings.soundFd = soundFd;
    if (!startEncoder(settings, capture.encoder))
        fail(failureReason());
    close(soundFd);
    startFrameQueue(capture.frames, capture.encoder.videoFd, frameWidth, frameHeight, options.scale);

    // The frames of the show before the first one captured, on the same
    // grid, run through the drawing code with nothing reaching the picture:
    // their flicker draws bring the random generator to where the live show
    // has it.
    const int64_t framesBefore = static_cast<int64_t>(std::floor(options.start * options.fps + 1e-6));
    float previous = startReading;
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 0, 0);
    for (int64_t k = -framesBefore; k < 0; ++k) {
        const float t = frameTime(options, k);
        drawFrameAt(previous, t);
        previous = t;
        if ((k & 255) == 0)
            failIfInterrupted();
    }
    glDisable(GL_SCISSOR_TEST);

    const bool progress = isatty(STDERR_FILENO) != 0;
    const Clock::time_point started = Clock::now();
    Clock::time_point shown = started;
    for (int64_t k = 0; k < frameCount; ++k) {
        failIfInterrupted();
        const float t = frameTime(options, k);
        drawFrameAt(previous, t);
        previous = t;
        uint8_t* slot = nextFrameSlot(capture.frames);
        if (slot == nullptr)
            break;
        readOffscreenPixels(slot);
        submitFrame(capture.frames);
        const Clock::time_point now = Clock::now();
        if (progress && (now - shown > std::chrono::milliseconds(250) || k + 1 == frameCount)) {
            shown = now;
            showProgress(k + 1, frameCount, std::chrono::duration<double>(now - started).count());
        }
    }
    const bool written = finishFrameQueue(capture.frames);
    failIfInterrupted();
    closeOffscreenContext();
    capture.contextOpen = false;

    // ffmpeg's own account of a failure says more than our broken pipe.
    const bool encoded = finishEncoder(capture.encoder, interrupted);
    failIfInterrupted();
    if (!encoded)
        fail(failureReason());
    if (!written)
        fail(std::string("cannot hand the frames to ffmpeg: ") + std::strerror(capture.frames.error));
    if (!commitPendingFile(capture.output))
        fail(failureReason());

    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    if (capture.progressShown)
        std::fputc('\n', stderr);
    std::printf("Wrote %s: %lld frames at %d fps (%.2f s), %dx%d, in %.1f s (%.1f frames per second)\n",
                options.out.c_str(), static_cast<long long>(frameCount), options.fps,
                static_cast<double>(frameCount) / options.fps, settings.width, settings.height, elapsed,
                elapsed > 0.0 ? static_cast<double>(frameCount) / elapsed : 0.0);
    return 0;
}
