// xmrender: plays an XM song through the C library (fernhollow/xm.h) and
// writes what the sound device would be handed, block by block, as a 16-bit
// stereo 44100 Hz WAV file (or bare PCM), to a file or to standard output.
//
//   xmrender SONG.xm OUT.wav|- [--seconds S] [--from TIME] [--start ORDER] [--trace] [--raw]
//   xmrender SONG.xm [OUT.wav] --info
//   xmrender --out-dir DIR SONG.xm... [-j N] [--seconds S] [--from TIME] [--start ORDER] [--raw]
//
// Without --seconds the song plays until it would repeat (a row start at an
// order position and row already played, other than by a pattern loop), or
// for 10 minutes at most.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fernhollow/xm.h"
#include "platform/failure.h"
#include "tools/shared/toolkit.h"

namespace {

constexpr int32_t rate = FHXM_SHOW_RATE;

struct Options {
    std::vector<std::string> songPaths;
    std::string outputPath;  // "-": standard output
    std::string outputDir;   // --out-dir: one file per song in it
    int threads = 0;         // --out-dir: 0 for as many as the machine has
    double seconds = -1.0;   // below 0: until the song would repeat
    double from = 0.0;       // seconds into the song the output begins at
    int32_t startOrder = 0;  // order position the song starts at
    bool info = false;
    bool trace = false;
    bool raw = false;        // bare PCM, no WAV header
};

constexpr ToolText tool{
    "xmrender",
    "usage: xmrender SONG.xm OUT.wav|- [--seconds S] [--from TIME] [--start ORDER] [--trace] [--raw] [--info]\n"
    "       xmrender --out-dir DIR SONG.xm... [-j N] [--seconds S] [--from TIME] [--start ORDER] [--raw]\n",
    "\n"
    "Renders an XM song to a 16-bit stereo 44100 Hz WAV file with the show's\n"
    "replayer and mixer: the same PCM the sound device would be handed.\n"
    "\n"
    "  OUT.wav      the file to write; - writes to standard output, with the\n"
    "               song's true length in the header\n"
    "  --seconds S  render S seconds; without it the render stops where the song\n"
    "               would repeat (a row start that comes back to an order position\n"
    "               and row already played, other than by a pattern loop), or\n"
    "               after 10 minutes\n"
    "  --from TIME  write the song from TIME on (seconds, 75.5, or minutes and\n"
    "               seconds, 1:15.5): the very frames of the whole render from\n"
    "               there, as the song plays there; with --seconds, S seconds of it\n"
    "  --start ORDER  start at row 0 of that order position (0 is the first), from\n"
    "               the state a fresh start has\n"
    "  --raw        bare PCM (signed 16-bit little-endian stereo), no WAV header\n"
    "  --info       print the song's name, tracker, channels, patterns, order\n"
    "               length, frequency table, speed, tempo, instruments and samples\n"
    "               with their names, and duration (OUT.wav optional)\n"
    "  --trace      print order, row, tick and every channel's note, instrument,\n"
    "               volume, period and panning at every tick\n"
    "  --out-dir DIR  render every SONG.xm given into DIR, each as NAME.wav (NAME.raw\n"
    "               with --raw) after its own name, several at once: the same\n"
    "               bytes as rendering each alone\n"
    "  -j N         render N songs at once (1 to 256; without it, as many as the\n"
    "               machine has processors)\n"
    "  --version    print the version\n"
    "\n"
    "Exit status: 0 on success, 1 when a song cannot be read or is refused or\n"
    "the output cannot be written (a reader of standard output that goes away\n"
    "included), 2 on bad arguments (an ORDER past the song's order list included).\n"};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "xmrender: %s\n", message.c_str());
    std::exit(1);
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    const std::vector<ToolOption> known{
        {"--info", nullptr, "", [&](const char*) { return options.info = true; }},
        {"--trace", nullptr, "", [&](const char*) { return options.trace = true; }},
        {"--raw", nullptr, "", [&](const char*) { return options.raw = true; }},
        {"--seconds", "a number", "not a length in seconds",
         [&](const char* v) { return parseSeconds(v, 0.0, longestOutputSeconds, options.seconds); }},
        {"--from", "a time", "not a time (seconds, or minutes:seconds)",
         [&](const char* v) { return parseTime(v, options.from); }},
        {"--start", "an order position", "not an order position",
         [&](const char* v) { return parseWhole(v, 0, 255, options.startOrder); }},
        {"--out-dir", "a folder", "not a folder", [&](const char* v) { return *(options.outputDir = v).c_str() != 0; }},
        {"-j", "a number of songs", "not a number of songs at once",
         [&](const char* v) { return parseWhole(v, 1, 256, options.threads); }},
    };
    std::vector<std::string> paths = parseToolArguments(tool, argc, argv, known);
    if (!options.outputDir.empty()) {
        if (paths.empty()) badArguments(tool, "expected the songs to render into " + options.outputDir);
        if (options.info || options.trace) badArguments(tool, "--info and --trace take one song, not --out-dir");
        for (const std::string& path : paths)
            if (path == "-") badArguments(tool, "--out-dir writes files, not standard output");
        options.songPaths = paths;
        return options;
    }
    if (options.threads != 0) badArguments(tool, "-j goes with --out-dir");
    if (paths.empty() || paths.size() > 2) badArguments(tool, "expected a song and an output file");
    options.songPaths = {paths[0]};
    if (paths.size() == 2) options.outputPath = paths[1];
    if (options.outputPath.empty() && !options.info) badArguments(tool, "expected an output file");
    if (options.outputPath == "-" && (options.info || options.trace))
        badArguments(tool, "--info and --trace print on standard output: give an output file");
    if (options.raw && options.outputPath.empty()) badArguments(tool, "--raw needs an output file");
    return options;
}

// What --info and --trace printed must have reached standard output before
// the render counts as done: a full disk shows only at the flush.
bool flushStandardOutput()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return failWith("cannot write to standard output: %s", std::strerror(errno ? errno : EIO));
    return true;
}

// --- --info: the song's header fields and names, as the library read them --

void printInfo(const fhxm_player* player, const fhxm_song_info& song)
{
    std::printf("name: %s\n", song.title);
    std::printf("tracker: %s\n", song.tracker);
    std::printf("channels: %d\n", song.channels);
    std::printf("patterns: %d\n", song.patterns);
    std::printf("order length: %d (restart at %d)\n", song.orders, song.restart_order);
    std::printf("frequency table: %s\n", song.linear_frequencies ? "linear" : "amiga");
    std::printf("speed: %d\n", song.default_speed);
    std::printf("tempo: %d\n", song.default_bpm);
    std::printf("instruments: %d\n", song.instruments);
    std::printf("samples: %d\n", song.samples);
    // 22 characters and the zero hold any name.
    char name[23];
    for (int instrument = 1; instrument <= song.instruments; ++instrument) {
        if (fhxm_get_instrument_name(player, instrument, name, sizeof name) != 0) name[0] = '\0';
        std::printf("  %3d: %s\n", instrument, name);
        for (int sample = 0; fhxm_get_sample_name(player, instrument, sample, name, sizeof name) == 0; ++sample)
            std::printf("       sample %d: %s\n", sample, name);
    }
}

void printDuration(const fhxm_song_info& song)
{
    std::printf("duration: %s (%lld frames", minutesText(song.frames, rate).c_str(), song.frames);
    if (song.repeats)
        std::printf(", then order %d row %d again)\n", song.repeat_order, song.repeat_row);
    else
        std::printf(", the limit: it does not repeat before)\n");
}

// --- rendering --------------------------------------------------------------

const char* const noteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

void traceTick(const fhxm_player* player, const fhxm_tick* tick, void* context)
{
    const int channels = *static_cast<const int*>(context);
    std::printf("%3d %3d %2d |", tick->order, tick->row, tick->tick);
    for (int c = 0; c < channels; ++c) {
        auto ch = sizedRecord<fhxm_channel>();
        if (fhxm_get_channel(player, c, &ch) != 0) {
            std::printf(" %s |", fhxm_last_error());
            continue;
        }
        std::printf(" %s%d %3d %3d %5d %3d |", noteNames[ch.note % 12], ch.note / 12, ch.instrument, ch.volume,
                    ch.period, ch.panning);
    }
    std::printf("\n");
}

void showProgress(int64_t frames, int64_t limit, bool done)
{
    char text[32];
    std::snprintf(text, sizeof text, "%7.1f s", double(frames) / rate);
    drawProgressBar(40, frames, limit, text, done);
}

void put16(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void put32(uint8_t* at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); }

void wavHeader(uint8_t (&header)[44], uint32_t dataBytes)
{
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);                    // PCM
    put16(header + 22, 2);                    // stereo
    put32(header + 24, rate);
    put32(header + 28, rate * 4);             // bytes per second
    put16(header + 32, 4);                    // bytes per frame
    put16(header + 34, 16);                   // bits per sample
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataBytes);
}

// Writes interleaved little-endian 16-bit samples: the block as it stands on
// a little-endian machine, byte-swapped through a buffer on others.
bool writeFrames(int fd, const int16_t* samples, int32_t frames, std::vector<uint8_t>& swapped)
{
    size_t count = size_t(frames) * 2;
    if constexpr (std::endian::native == std::endian::little) {
        return writeAll(fd, samples, count * sizeof(int16_t));
    } else {
        swapped.resize(count * 2);
        for (size_t i = 0; i < count; ++i) {
            uint16_t v = uint16_t(samples[i]);
            swapped[2 * i] = uint8_t(v);
            swapped[2 * i + 1] = uint8_t(v >> 8);
        }
        return writeAll(fd, swapped.data(), swapped.size());
    }
}

// --- writing on a thread of its own -------------------------------------------
//
// Turning the floats into 16-bit frames and the kernel's copying of them into
// the file take about a quarter of a render; a second thread does both while
// the next blocks are mixed, with the conversion the output stream makes.
// Spans of a ring of blocks go to it in order, and a block is mixed again
// only once the writer is done with it.

constexpr int32_t ringBlocks = 100;
constexpr int32_t blocksPerWrite = 16;
// Frames asked of the library at a time: its own blocks are the output
// stream's, and it hands out any number of frames in pieces of them.
constexpr int32_t blockFrames = 884;

struct BlockRing {
    std::vector<float> floats = std::vector<float>(2 * size_t(ringBlocks) * blockFrames);
    std::vector<int16_t> pcm = std::vector<int16_t>(2 * size_t(ringBlocks) * blockFrames);

    float* floatBlock(int32_t block) { return floats.data() + 2 * size_t(block) * blockFrames; }
    int16_t* pcmBlock(int32_t block) { return pcm.data() + 2 * size_t(block) * blockFrames; }
};

struct Span {
    int32_t firstBlock = 0;
    int32_t blocks = 0;
    int32_t frames = 0;
};

struct Writer {
    int fd = -1;
    BlockRing* ring = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Span> pending;
    int32_t blocksHeld = 0;    // blocks handed over and not yet written
    bool finished = false;     // no more spans will come
    bool failed = false;
    int error = 0;
};

void writeSpans(Writer& writer)
{
    std::vector<uint8_t> swapped;
    std::unique_lock<std::mutex> held(writer.lock);
    for (;;) {
        writer.changed.wait(held, [&] { return !writer.pending.empty() || writer.finished; });
        if (writer.pending.empty()) return;
        Span span = writer.pending.front();
        writer.pending.pop_front();
        held.unlock();
        BlockRing& ring = *writer.ring;
        fhxm_float_to_s16(ring.pcmBlock(span.firstBlock), ring.floatBlock(span.firstBlock), span.frames);
        bool ok = writeFrames(writer.fd, ring.pcmBlock(span.firstBlock), span.frames, swapped);
        int error = errno;
        held.lock();
        writer.blocksHeld -= span.blocks;
        if (!ok) {
            writer.failed = true;
            writer.error = error;
            writer.pending.clear();
        }
        writer.changed.notify_all();
        if (writer.failed) return;
    }
}

void handOver(Writer& writer, const Span& span)
{
    std::lock_guard<std::mutex> held(writer.lock);
    writer.pending.push_back(span);
    writer.blocksHeld += span.blocks;
    writer.changed.notify_all();
}

// Waits until the ring has room for one more block beside the `unsent`
// blocks mixed and not yet handed over. False once writing has failed.
bool waitForFreeBlock(Writer& writer, int32_t unsent)
{
    std::unique_lock<std::mutex> held(writer.lock);
    writer.changed.wait(held, [&] { return writer.failed || writer.blocksHeld + unsent < ringBlocks; });
    return !writer.failed;
}

void finishWriting(Writer& writer)
{
    std::lock_guard<std::mutex> held(writer.lock);
    writer.finished = true;
    writer.changed.notify_all();
}

// Renders the player from its start to its end into fd; the frames written,
// or -1 with the reason in failureReason() (`where` names the output). With
// `expected` at 0 or more, the progress bar on a terminal measures against it.
int64_t renderTo(int fd, fhxm_player* player, const std::string& where, int64_t expected, bool progress)
{
    BlockRing ring;
    Writer writer;
    writer.fd = fd;
    writer.ring = &ring;
    std::thread writing(writeSpans, std::ref(writer));

    int64_t written = 0;
    int32_t blocksSinceProgress = 0;
    int32_t block = 0;
    bool renderFailed = false;
    Span span{};               // frames mixed but not yet handed to the writer
    for (;;) {
        if (!waitForFreeBlock(writer, span.blocks)) break;
        const long got = fhxm_render_float(player, ring.floatBlock(block), blockFrames);
        if (got < 0) {
            failWith("%s", fhxm_last_error());
            renderFailed = true;
            break;
        }
        if (got > 0) {
            if (span.blocks == 0) span.firstBlock = block;
            span.blocks += 1;
            span.frames += int32_t(got);
            written += got;
            block = block + 1 == ringBlocks ? 0 : block + 1;
        }
        const bool last = got < blockFrames;
        // A span ends where the ring wraps, so its frames lie side by side;
        // only the last block of a span may be short.
        if (span.blocks > 0 && (block == 0 || span.blocks == blocksPerWrite || last)) {
            handOver(writer, span);
            span = Span{};
        }
        if (last) break;
        if (progress && ++blocksSinceProgress == 50) {
            blocksSinceProgress = 0;
            showProgress(written, expected, false);
        }
    }
    finishWriting(writer);
    writing.join();
    if (renderFailed || writer.failed) {
        if (progress) std::fputc('\n', stderr);
        if (!renderFailed) failWith("cannot write %s: %s", where.c_str(), std::strerror(writer.error));
        return -1;
    }
    if (progress) showProgress(written, written, true);
    return written;
}

// The player's render written into `path` through a temporary file; false
// with the reason in failureReason(), and no file left behind.
bool renderToFile(fhxm_player* player, const std::string& path, bool raw, int64_t expected, bool progress)
{
    PendingFile output;
    if (!createPendingFile(path, output)) return false;
    uint8_t header[44];
    wavHeader(header, 0);
    bool ok = raw || writeAll(output.fd, header, sizeof header) ||
              failWith("cannot write %s: %s", path.c_str(), std::strerror(errno));
    int64_t written = ok ? renderTo(output.fd, player, path, expected, progress) : -1;
    ok = written >= 0;
    if (ok && !raw) {
        wavHeader(header, uint32_t(uint64_t(written) * 4));
        if (pwrite(output.fd, header, sizeof header, 0) != ssize_t(sizeof header))
            ok = failWith("cannot write %s: %s", path.c_str(), std::strerror(errno ? errno : EIO));
    }
    // What --trace printed belongs to the file: both are there, or neither.
    ok = ok && flushStandardOutput();
    if (!ok) {
        discardPendingFile(output);
        return false;
    }
    return commitPendingFile(output);
}

void renderToStandardOutput(fhxm_player* player, const Options& options, int64_t frames)
{
    // A reader that goes away shows up as a failed write, said once.
    signal(SIGPIPE, SIG_IGN);
    if (!options.raw) {
        uint8_t header[44];
        wavHeader(header, uint32_t(uint64_t(frames) * 4));
        if (!writeAll(STDOUT_FILENO, header, sizeof header))
            fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    const int64_t written = renderTo(STDOUT_FILENO, player, "to standard output", frames, isatty(STDERR_FILENO));
    if (written < 0) fail(failureReason());
    // The header promised the scan's length; the render ends at the same
    // frame, or the engine is broken.
    if (written != frames)
        fail("the render ended at frame " + std::to_string(written) + ", not at the scan's " + std::to_string(frames));
}

// The song loaded and placed as the options say: started at their order,
// ending at its repeat or after --seconds. Null with the reason in
// failureReason(); `badStart` tells an order past the song's end.
fhxm_player* openForRender(const Options& options, const std::string& songPath, const std::vector<uint8_t>& bytes,
                           bool& badStart)
{
    badStart = false;
    fhxm_player* player = fhxm_open(bytes.data(), bytes.size(), rate);
    if (!player) {
        failWith("%s is not an XM song that can be played (%s)", songPath.c_str(), fhxm_last_error());
        return nullptr;
    }
    auto info = sizedRecord<fhxm_song_info>();
    if (fhxm_get_info(player, &info) != 0) {
        failWith("%s: %s", songPath.c_str(), fhxm_last_error());
        fhxm_close(player);
        return nullptr;
    }
    if (options.startOrder > 0 && options.startOrder >= info.orders) {
        failWith("--start %d is past the end of %s's %d order positions", options.startOrder, songPath.c_str(),
                 info.orders);
        badStart = true;
        fhxm_close(player);
        return nullptr;
    }
    if (fhxm_start(player, options.startOrder, FHXM_START_FRESH) != 0) {
        failWith("%s: %s", songPath.c_str(), fhxm_last_error());
        fhxm_close(player);
        return nullptr;
    }
    return player;
}

// The frame --from names.
int64_t fromFrame(const Options& options)
{
    return int64_t(std::floor(options.from * rate));
}

// False with the reason in failureReason().
bool placeEnd(fhxm_player* player, const Options& options, const std::string& songPath)
{
    if (options.seconds >= 0 &&
        fhxm_set_end(player, 0, fromFrame(options) + int64_t(std::floor(options.seconds * rate))) != 0)
        return failWith("%s: %s", songPath.c_str(), fhxm_last_error());
    return true;
}

// The song's own length in frames: to where it repeats (at most ten
// minutes), whatever --seconds says.
int64_t songFrames(const fhxm_player* player)
{
    auto info = sizedRecord<fhxm_song_info>();
    fhxm_get_info(player, &info);
    return info.frames;
}

// Goes to --from's frame of the song, whose own length is `songEnd`; false,
// with the reason in failureReason(), when the song ends before it.
bool placeStart(fhxm_player* player, const Options& options, const std::string& songPath, int64_t songEnd)
{
    const int64_t frame = fromFrame(options);
    if (frame == 0) return true;
    if (frame >= songEnd)
        return failWith("--from %g is past the end of %s, %.3f s long", options.from, songPath.c_str(),
                        double(songEnd) / rate);
    return fhxm_seek_frame(player, frame) == 0 || failWith("%s", fhxm_last_error());
}

// --- several songs at once ------------------------------------------------------

std::string outputName(const Options& options, const std::string& songPath)
{
    std::string name = songPath.substr(songPath.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return options.outputDir + "/" + name + (options.raw ? ".raw" : ".wav");
}

// One song of --out-dir: false with the reason in failureReason().
bool renderOne(const Options& options, const std::string& songPath, bool& badStart)
{
    badStart = false;
    std::vector<uint8_t> bytes;
    if (!readWholeFile(songPath, bytes)) return false;
    fhxm_player* player = openForRender(options, songPath, bytes, badStart);
    if (!player) return false;
    const int64_t songEnd = songFrames(player);
    if (!placeEnd(player, options, songPath)) {
        fhxm_close(player);
        return false;
    }
    if (!placeStart(player, options, songPath, songEnd)) {
        badStart = true;
        fhxm_close(player);
        return false;
    }
    const bool ok = renderToFile(player, outputName(options, songPath), options.raw, -1, false);
    fhxm_close(player);
    return ok;
}

int renderMany(const Options& options)
{
    std::vector<std::string> names;
    for (const std::string& song : options.songPaths) {
        const std::string name = outputName(options, song);
        if (std::find(names.begin(), names.end(), name) != names.end())
            badArguments(tool, "two songs would both be written to " + name);
        names.push_back(name);
    }
    int threads = options.threads;
    if (threads == 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min<int>(threads, int(options.songPaths.size()));

    // Each thread takes the next song not yet taken, with a player of its own.
    std::atomic<size_t> next{0};
    std::atomic<bool> anyFailed{false}, anyBadStart{false};
    std::mutex saying;   // one line at a time on stderr
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < options.songPaths.size();) {
            bool badStart = false;
            if (renderOne(options, options.songPaths[i], badStart)) continue;
            (badStart ? anyBadStart : anyFailed) = true;
            std::lock_guard<std::mutex> held(saying);
            std::fprintf(stderr, "xmrender: %s\n", failureReason());
        }
    };
    std::vector<std::thread> running;
    for (int t = 1; t < threads; ++t) running.emplace_back(work);
    work();
    for (std::thread& thread : running) thread.join();
    if (anyFailed) return 1;
    if (anyBadStart) {
        std::fputs(tool.usage, stderr);
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    if (!options.outputDir.empty()) return renderMany(options);

    const std::string& songPath = options.songPaths[0];
    std::vector<uint8_t> bytes;
    if (!readWholeFile(songPath, bytes)) fail(failureReason());
    bool badStart = false;
    fhxm_player* player = openForRender(options, songPath, bytes, badStart);
    if (badStart) badArguments(tool, failureReason());
    if (!player) fail(failureReason());
    if (options.info) {
        // The length to the repeat from the start order, whatever --seconds says.
        auto info = sizedRecord<fhxm_song_info>();
        if (fhxm_get_info(player, &info) != 0) fail(songPath + ": " + fhxm_last_error());
        printInfo(player, info);
        printDuration(info);
        if (!flushStandardOutput()) fail(failureReason());
    }
    const int64_t songEnd = songFrames(player);
    if (!placeEnd(player, options, songPath)) fail(failureReason());
    int channels = 0;
    if (options.trace) fhxm_set_tick_observer(player, traceTick, &channels);
    if (!options.outputPath.empty() && !placeStart(player, options, songPath, songEnd))
        badArguments(tool, failureReason());
    auto info = sizedRecord<fhxm_song_info>();
    if (fhxm_get_info(player, &info) != 0) fail(songPath + ": " + fhxm_last_error());
    channels = info.channels;
    // Frames from --from's on, to where the render ends.
    const int64_t frames = info.frames - fromFrame(options);
    if (options.outputPath == "-")
        renderToStandardOutput(player, options, frames);
    else if (!options.outputPath.empty() &&
             !renderToFile(player, options.outputPath, options.raw, frames, isatty(STDERR_FILENO)))
        fail(failureReason());
    if (!flushStandardOutput()) fail(failureReason());
    fhxm_close(player);
    return 0;
}
