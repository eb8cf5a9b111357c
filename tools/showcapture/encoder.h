// ffmpeg as a child process: raw RGB frames go in on a pipe while the next
// ones are drawn, the sound comes from a file, and the finished video goes
// to a path of the caller's choosing. The program is started from an
// argument vector, never through a shell.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct EncoderSettings {
    std::string program;      // the ffmpeg executable, a path
    std::string outputPath;   // the file ffmpeg writes
    int width = 0;            // of the frames handed over, after scaling
    int height = 0;
    int fps = 0;
    bool lossless = false;    // Matroska with FFV1 and FLAC, else MP4 with H.264 and AAC
    int soundFd = -1;         // raw 16-bit stereo 44100 Hz, read from its start
};

struct Encoder {
    pid_t pid = -1;
    int videoFd = -1;         // our end of the frame pipe
    int logFd = -1;           // what ffmpeg says, kept for a failure's message
};

// The argument vector, program first.
std::vector<std::string> encoderArguments(const EncoderSettings& settings);

// The full path of an executable named name on PATH, or empty.
std::string findOnPath(const std::string& name);

// False, with the reason in failureReason(), when ffmpeg could not be
// started; it is then not running.
bool startEncoder(const EncoderSettings& settings, Encoder& encoder);

// Ends the frame stream and waits for ffmpeg. True when it finished
// cleanly, else false with one line on what went wrong in
// failureReason(). interrupted is polled while waiting; when it turns
// true, ffmpeg is killed.
bool finishEncoder(Encoder& encoder, const volatile std::sig_atomic_t& interrupted);

// Kills ffmpeg, if running, and waits for it to go.
void killEncoder(Encoder& encoder);

// Frames handed from the drawing thread to a writing thread that enlarges
// them (nearest neighbour) and writes them into the pipe, so that drawing
// the next frame overlaps with writing this one.
struct FrameQueue {
    int fd = -1;
    int scale = 1;
    int width = 0;            // of the frames drawn
    int height = 0;
    std::vector<std::vector<uint8_t>> slots;
    std::vector<uint8_t> scaled;
    std::mutex lock;
    std::condition_variable changed;
    size_t filled = 0;        // slots handed over, in order from first
    size_t first = 0;
    bool finished = false;
    bool failed = false;
    int error = 0;            // errno of the failed write
    std::thread writer;
};

void startFrameQueue(FrameQueue& queue, int fd, int width, int height, int scale);
// A slot to read the next frame into, or null once writing has failed.
uint8_t* nextFrameSlot(FrameQueue& queue);
void submitFrame(FrameQueue& queue);
// Waits for every frame to be written; false if a write failed.
bool finishFrameQueue(FrameQueue& queue);

// Nearest-neighbour enlargement of an RGB image by an integer factor.
void enlargeFrame(const uint8_t* rgb, int width, int height, int scale, uint8_t* out);
