#include "tools/showcapture/encoder.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/failure.h"
#include "tools/shared/toolkit.h"

namespace {

// Descriptors the child is handed sit at 0, 1, 2 and 3; ours are moved at
// or above this, so that putting them in place in the child never
// overwrites one still to be moved.
constexpr int firstHighFd = 10;

int moveHigh(int fd)
{
    if (fd < 0)
        return fd;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, firstHighFd);
    close(fd);
    return high;
}

std::string lastMessage(int fd)
{
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0)
        return {};
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    // The last line with anything on it; ffmpeg ends some with a carriage return.
    std::replace(text.begin(), text.end(), '\r', '\n');
    size_t end = text.find_last_not_of(" \t\n");
    if (end == std::string::npos)
        return {};
    size_t start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end + 1 - start);
}

std::string describeStatus(int status)
{
    if (WIFEXITED(status))
        return "ended with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("was killed by ") + strsignal(WTERMSIG(status));
    return "ended abnormally";
}

void closeFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void writerLoop(FrameQueue& queue)
{
    const size_t outBytes = static_cast<size_t>(queue.width) * queue.height * 3 * queue.scale * queue.scale;
    std::unique_lock<std::mutex> held(queue.lock);
    for (;;) {
        queue.changed.wait(held, [&] { return queue.filled > 0 || queue.finished; });
        if (queue.filled == 0)
            return;
        std::vector<uint8_t>& slot = queue.slots[queue.first];
        held.unlock();
        const uint8_t* bytes = slot.data();
        if (queue.scale > 1) {
            enlargeFrame(slot.data(), queue.width, queue.height, queue.scale, queue.scaled.data());
            bytes = queue.scaled.data();
        }
        const int error = writeAll(queue.fd, bytes, outBytes) ? 0 : errno;
        held.lock();
        queue.first = (queue.first + 1) % queue.slots.size();
        queue.filled -= 1;
        if (error != 0) {
            queue.failed = true;
            queue.error = error;
        }
        queue.changed.notify_all();
        if (queue.failed)
            return;
    }
}

} // namespace

std::vector<std::string> encoderArguments(const EncoderSettings& settings)
{
    std::vector<std::string> arguments = {
        settings.program, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y",
        // The frames, top row first, on standard input.
        "-f", "rawvideo", "-pix_fmt", "rgb24",
        "-video_size", std::to_string(settings.width) + "x" + std::to_string(settings.height),
        "-framerate", std::to_string(settings.fps), "-i", "pipe:0",
        // The sound as the device is handed it.
        "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "pipe:3",
        "-map", "0:v:0", "-map", "1:a:0"};
    const std::vector<std::string> format =
        settings.lossless
            // Every pixel and every sample as drawn and mixed: FFV1 keeps the
            // RGB values (bgr0 is its 8-bit RGB layout), FLAC the samples.
            ? std::vector<std::string>{"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0",
                                       "-c:a", "flac", "-f", "matroska"}
            // What browsers and players take: H.264 High in 4:2:0, converted
            // with the BT.709 matrix and tagged so, AAC, and the index at the
            // front so that playback can start before the whole file is in.
            // The show's dot textures and wireframes are close to noise, so
            // the bit rate runs high at any good quality; the slower presets
            // gain little on such pictures and double the encoder's time.
            : std::vector<std::string>{"-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                                       "-profile:v", "high",
                                       "-vf", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p",
                                       "-colorspace", "bt709", "-color_primaries", "bt709",
                                       "-color_trc", "bt709", "-color_range", "tv",
                                       "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"};
    arguments.insert(arguments.end(), format.begin(), format.end());
    // The file protocol by name: a path that looks like a URL or an option
    // stays a path.
    arguments.push_back("file:" + settings.outputPath);
    return arguments;
}

std::string findOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= directories.size()) {
        size_t colon = directories.find(':', start);
        if (colon == std::string::npos)
            colon = directories.size();
        std::string directory = directories.substr(start, colon - start);
        if (directory.empty())
            directory = ".";
        const std::string candidate = directory + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = colon + 1;
    }
    return {};
}

bool startEncoder(const EncoderSettings& settings, Encoder& encoder)
{
    const std::vector<std::string> arguments = encoderArguments(settings);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return failWith("no pipe: %s", std::strerror(errno));
    int videoRead = moveHigh(pipeFds[0]);
    encoder.videoFd = moveHigh(pipeFds[1]);
    // A bigger pipe lets a whole frame go in with fewer wake-ups; the
    // kernel may refuse, which costs only speed.
    fcntl(encoder.videoFd, F_SETPIPE_SZ, 1 << 20);
    FILE* log = std::tmpfile();
    encoder.logFd = log != nullptr ? moveHigh(dup(fileno(log))) : -1;
    if (log != nullptr)
        std::fclose(log);
    const int soundFd = moveHigh(dup(settings.soundFd));
    if (videoRead < 0 || encoder.videoFd < 0 || encoder.logFd < 0 || soundFd < 0 ||
        lseek(soundFd, 0, SEEK_SET) != 0) {
        const int setUpError = errno;
        closeFd(videoRead);
        int sound = soundFd;
        closeFd(sound);
        closeFd(encoder.videoFd);
        closeFd(encoder.logFd);
        return failWith("cannot set up ffmpeg's input: %s", std::strerror(setUpError));
    }

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec from here on.
        // A process group of its own keeps a terminal's Ctrl-C for us to
        // handle; the parent-death signal takes ffmpeg down with us, however
        // we end.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        signal(SIGPIPE, SIG_DFL);
        if (dup2(videoRead, 0) < 0 || dup2(encoder.logFd, 1) < 0 || dup2(encoder.logFd, 2) < 0 ||
            dup2(soundFd, 3) < 0)
            _exit(127);
        if (close_range(4, ~0u, 0) != 0)
            for (int fd = 4; fd < 1024; ++fd)
                close(fd);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const int forkError = errno;
    closeFd(videoRead);
    int sound = soundFd;
    closeFd(sound);
    if (pid < 0) {
        closeFd(encoder.videoFd);
        closeFd(encoder.logFd);
        return failWith("cannot start ffmpeg: %s", std::strerror(forkError));
    }
    encoder.pid = pid;
    return true;
}

bool finishEncoder(Encoder& encoder, const volatile std::sig_atomic_t& interrupted)
{
    closeFd(encoder.videoFd);
    int status = 0;
    bool killed = false;
    while (waitpid(encoder.pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
        if (interrupted && !killed) {
            kill(encoder.pid, SIGKILL);
            killed = true;
        }
    }
    encoder.pid = -1;
    bool finished = true;
    if (killed) {
        finished = failWith("interrupted");
    } else if (status == -1) {
        finished = failWith("lost track of ffmpeg");
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string said = lastMessage(encoder.logFd);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && said.empty())
            finished = failWith("ffmpeg could not be run");
        else
            finished = failWith("ffmpeg %s%s%s", describeStatus(status).c_str(), said.empty() ? "" : ": ",
                                said.c_str());
    }
    closeFd(encoder.logFd);
    return finished;
}

void killEncoder(Encoder& encoder)
{
    closeFd(encoder.videoFd);
    if (encoder.pid > 0) {
        kill(encoder.pid, SIGKILL);
        while (waitpid(encoder.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    encoder.pid = -1;
    closeFd(encoder.logFd);
}

void startFrameQueue(FrameQueue& queue, int fd, int width, int height, int scale)
{
    queue.fd = fd;
    queue.width = width;
    queue.height = height;
    queue.scale = scale;
    // Three frames: one being drawn and read, one being written, one spare
    // for the moments the pipe is slower than the drawing.
    queue.slots.assign(3, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3));
    if (scale > 1)
        queue.scaled.resize(static_cast<size_t>(width) * height * 3 * scale * scale);
    queue.writer = std::thread(writerLoop, std::ref(queue));
}

uint8_t* nextFrameSlot(FrameQueue& queue)
{
    std::unique_lock<std::mutex> held(queue.lock);
    queue.changed.wait(held, [&] { return queue.failed || queue.filled < queue.slots.size(); });
    if (queue.failed)
        return nullptr;
    return queue.slots[(queue.first + queue.filled) % queue.slots.size()].data();
}

void submitFrame(FrameQueue& queue)
{
    std::lock_guard<std::mutex> held(queue.lock);
    queue.filled += 1;
    queue.changed.notify_all();
}

bool finishFrameQueue(FrameQueue& queue)
{
    {
        std::lock_guard<std::mutex> held(queue.lock);
        queue.finished = true;
        queue.changed.notify_all();
    }
    if (queue.writer.joinable())
        queue.writer.join();
    return !queue.failed;
}

void enlargeFrame(const uint8_t* rgb, int width, int height, int scale, uint8_t* out)
{
    const size_t outRow = static_cast<size_t>(width) * scale * 3;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = rgb + static_cast<size_t>(y) * width * 3;
        uint8_t* row = out + static_cast<size_t>(y) * scale * outRow;
        for (int x = 0; x < width; ++x)
            for (int copy = 0; copy < scale; ++copy)
                std::memcpy(row + (static_cast<size_t>(x) * scale + copy) * 3, in + static_cast<size_t>(x) * 3, 3);
        for (int copy = 1; copy < scale; ++copy)
            std::memcpy(row + copy * outRow, row, outRow);
    }
}
