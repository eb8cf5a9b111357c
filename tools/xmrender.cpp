// xmrender: plays an XM song through the engine and writes what the sound
// device would be handed, block by block, as a 16-bit stereo 44100 Hz WAV
// file (or bare PCM), to a file or to standard output.
//
//   xmrender SONG.xm OUT.wav|- [--seconds S] [--start ORDER] [--trace] [--raw]
//   xmrender SONG.xm [OUT.wav] --info
//
// Without --seconds the song plays until it would repeat (a row start at an
// order position and row already played, other than by a pattern loop), or
// for 10 minutes at most.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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

#include "audio/engine.h"
#include "platform/failure.h"
#include "tools/shared/toolkit.h"

namespace {

struct Options {
    std::string songPath;
    std::string outputPath;  // "-": standard output
    double seconds = -1.0;   // below 0: until the song would repeat
    int32_t startOrder = 0;  // order position the song starts at
    bool info = false;
    bool trace = false;
    bool raw = false;        // bare PCM, no WAV header
};

constexpr ToolText tool{
    "xmrender",
    "usage: xmrender SONG.xm OUT.wav|- [--seconds S] [--start ORDER] [--trace] [--raw] [--info]\n",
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
    "  --start ORDER  start at row 0 of that order position (0 is the first), from\n"
    "               the state a fresh start has\n"
    "  --raw        bare PCM (signed 16-bit little-endian stereo), no WAV header\n"
    "  --info       print the song's name, channels, patterns, instruments, order\n"
    "               length, frequency table, speed, tempo and duration (OUT.wav\n"
    "               optional)\n"
    "  --trace      print order, row, tick and every channel's note, instrument,\n"
    "               volume, period and panning at every tick\n"
    "  --version    print the version\n"
    "\n"
    "Exit status: 0 on success, 1 when the song cannot be read or is refused or\n"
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
        {"--start", "an order position", "not an order position",
         [&](const char* v) { return parseWhole(v, 0, 255, options.startOrder); }},
    };
    std::vector<std::string> paths = parseToolArguments(tool, argc, argv, known);
    if (paths.empty() || paths.size() > 2) badArguments(tool, "expected a song and an output file");
    options.songPath = paths[0];
    if (paths.size() == 2) options.outputPath = paths[1];
    if (options.outputPath.empty() && !options.info) badArguments(tool, "expected an output file");
    if (options.outputPath == "-" && (options.info || options.trace))
        badArguments(tool, "--info and --trace print on standard output: give an output file");
    if (options.raw && options.outputPath.empty()) badArguments(tool, "--raw needs an output file");
    return options;
}

std::string minutesText(int64_t frames)
{
    const int64_t tenths = frames * 10 / engineRate;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

// --- --info: read from the file's own bytes -------------------------------

struct ByteReader {
    const std::vector<uint8_t>& bytes;
    bool has(size_t at, size_t count) const { return at <= bytes.size() && count <= bytes.size() - at; }
    uint32_t u8(size_t at) const { return has(at, 1) ? bytes[at] : 0; }
    uint32_t u16(size_t at) const { return u8(at) | u8(at + 1) << 8; }
    uint32_t u32(size_t at) const { return u16(at) | u16(at + 2) << 16; }
    std::string text(size_t at, size_t count) const
    {
        std::string out;
        for (size_t i = 0; i < count && has(at + i, 1); ++i) {
            char c = char(bytes[at + i]);
            out += (c >= 32 && c < 127) ? c : ' ';
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
};

// Skips the pattern data the way the loader reads it: 9 header bytes, then
// rows x channels coded cells unless the packed size is 0. Returns the
// position after it, or 0 when the file ends first.
size_t skipPatterns(const ByteReader& in, size_t at, uint32_t patterns, uint32_t channels)
{
    for (uint32_t p = 0; p < patterns; ++p) {
        if (!in.has(at, 9)) return 0;
        uint32_t rows = in.u16(at + 5);
        uint32_t packed = in.u16(at + 7);
        at += 9;
        if (packed == 0) continue;
        for (uint32_t cell = 0; cell < rows * channels; ++cell) {
            if (!in.has(at, 1)) return 0;
            uint32_t b = in.u8(at++);
            if (b & 0x80) {
                for (int field = 0; field < 5; ++field)
                    if (b & (1u << field)) ++at;
            } else {
                at += 4;
            }
        }
    }
    return at;
}

void printInfo(const std::vector<uint8_t>& bytes)
{
    ByteReader in{bytes};
    uint32_t headerSize = in.u32(60);
    uint32_t channels = in.u16(68);
    uint32_t patterns = in.u16(70);
    uint32_t instruments = in.u16(72);
    std::printf("name: %s\n", in.text(17, 20).c_str());
    std::printf("channels: %u\n", channels);
    std::printf("patterns: %u\n", patterns);
    std::printf("order length: %u (restart at %u)\n", in.u16(64), in.u16(66));
    std::printf("frequency table: %s\n", (in.u16(74) & LinearFrequencies) ? "linear" : "amiga");
    std::printf("speed: %u\n", in.u16(76));
    std::printf("tempo: %u\n", in.u16(78));
    std::printf("instruments: %u\n", instruments);

    size_t at = skipPatterns(in, 60 + size_t(headerSize), patterns, channels);
    for (uint32_t n = 0; n < instruments; ++n) {
        if (at == 0 || !in.has(at, 29)) {
            std::printf("  (the file ends before instrument %u)\n", n + 1);
            return;
        }
        uint32_t size = in.u32(at);
        uint32_t samples = in.u16(at + 27);
        std::printf("  %3u: %s\n", n + 1, in.text(at + 4, 22).c_str());
        size_t next = at + size;
        uint64_t data = 0;
        for (uint32_t s = 0; s < samples; ++s) {
            size_t header = next + 40 * size_t(s);
            if (!in.has(header, 40)) break;
            uint32_t length = in.u32(header);
            bool sixteenBit = in.u8(header + 14) & 0x10;
            data += sixteenBit ? (length & ~1u) : length;
        }
        next += 40 * size_t(samples);
        at = data > bytes.size() ? 0 : next + size_t(data);
    }
}

void printDuration(const SongScan& scan)
{
    std::printf("duration: %s (%lld frames", minutesText(scan.frames).c_str(), static_cast<long long>(scan.frames));
    if (scan.repeats)
        std::printf(", then order %d row %d again)\n", scan.repeatOrder, scan.repeatRow);
    else
        std::printf(", the limit: it does not repeat before)\n");
}

// --- rendering --------------------------------------------------------------

// The one song this run renders, and everything that plays it.
Player* player = nullptr;

const char* const noteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

void traceTick(const TickInfo& tick, void*)
{
    std::printf("%3d %3d %2d |", tick.order, tick.row, tick.tick);
    for (int32_t c = 0; c < std::min<int32_t>(tick.song->channelCount, maxChannels); ++c) {
        const ChannelView ch = channelView(player, c);
        std::printf(" %s%d %3d %3d %5d %3d |", noteNames[ch.note % 12], ch.note / 12, ch.instrument, ch.volume,
                    ch.period, ch.panning);
    }
    std::printf("\n");
}

void showProgress(int64_t frames, int64_t limit, bool done)
{
    char text[32];
    std::snprintf(text, sizeof text, "%7.1f s", double(frames) / engineRate);
    drawProgressBar(40, frames, limit, text, done);
}

void put16(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void put32(uint8_t* at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); }

// Everything written, or false with errno set.
bool writeAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t wrote = write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = EIO;
            return false;
        }
        bytes += wrote;
        size -= size_t(wrote);
    }
    return true;
}

void wavHeader(uint8_t (&header)[44], uint32_t dataBytes)
{
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);                    // PCM
    put16(header + 22, 2);                    // stereo
    put32(header + 24, engineRate);
    put32(header + 28, engineRate * 4);       // bytes per second
    put16(header + 32, 4);                    // bytes per frame
    put16(header + 34, 16);                   // bits per sample
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataBytes);
}

// Writes interleaved little-endian 16-bit samples: the block as it stands on
// a little-endian machine, byte-swapped through a buffer on others.
bool writeFrames(int fd, const int16_t* samples, int32_t frames)
{
    size_t count = size_t(frames) * 2;
    if constexpr (std::endian::native == std::endian::little) {
        return writeAll(fd, samples, count * sizeof(int16_t));
    } else {
        static std::vector<uint8_t> bytes;
        bytes.resize(count * 2);
        for (size_t i = 0; i < count; ++i) {
            uint16_t v = uint16_t(samples[i]);
            bytes[2 * i] = uint8_t(v);
            bytes[2 * i + 1] = uint8_t(v >> 8);
        }
        return writeAll(fd, bytes.data(), bytes.size());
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

struct BlockRing {
    int32_t blockFrames = 0;
    std::vector<float> floatStore;
    float* floats = nullptr;     // ringBlocks blocks, 16-byte aligned, kept clear between uses
    std::vector<int16_t> pcm;

    float* floatBlock(int32_t block) { return floats + 2 * size_t(block) * size_t(blockFrames); }
    int16_t* pcmBlock(int32_t block) { return pcm.data() + 2 * size_t(block) * size_t(blockFrames); }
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
    std::unique_lock<std::mutex> held(writer.lock);
    for (;;) {
        writer.changed.wait(held, [&] { return !writer.pending.empty() || writer.finished; });
        if (writer.pending.empty()) return;
        Span span = writer.pending.front();
        writer.pending.pop_front();
        held.unlock();
        // The mixer leaves the floats to this thread: it converts them and
        // clears the blocks for their next turn.
        BlockRing& ring = *writer.ring;
        float* floats = ring.floatBlock(span.firstBlock);
        const size_t values = 2 * size_t(span.blocks) * size_t(ring.blockFrames);
        convertToPcm16(ring.pcmBlock(span.firstBlock), floats, span.blocks * ring.blockFrames);
        std::fill(floats, floats + values, 0.0f);
        bool ok = writeFrames(writer.fd, ring.pcmBlock(span.firstBlock), span.frames);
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

PendingFile output;

[[noreturn]] void failWriting(const Options& options, int error)
{
    discardPendingFile(output);
    if (options.outputPath == "-") fail(std::string("cannot write to standard output: ") + std::strerror(error));
    fail("cannot write " + options.outputPath + ": " + std::strerror(error));
}

// Renders `frames` frames at most (the render may end sooner, where the song
// repeats) into fd; returns the frames written.
int64_t renderTo(int fd, const Options& options, int64_t frames)
{
    RenderPlan plan;
    plan.startOrder = options.startOrder;
    plan.limitFrames = frames;
    plan.endAtRepeat = options.seconds < 0;
    if (options.trace) plan.observer = traceTick;
    if (!startRender(player, plan)) fail(failureReason());

    BlockRing ring;
    ring.blockFrames = renderBlockFrames(player);
    ring.floatStore.assign(2 * size_t(ringBlocks) * size_t(ring.blockFrames) + 4, 0.0f);
    ring.floats = alignMixBlock(ring.floatStore.data());
    ring.pcm.assign(2 * size_t(ringBlocks) * size_t(ring.blockFrames), 0);

    Writer writer;
    writer.fd = fd;
    writer.ring = &ring;
    std::thread writing(writeSpans, std::ref(writer));

    const bool progress = isatty(STDERR_FILENO);
    int64_t written = 0;
    int32_t blocksSinceProgress = 0;
    int32_t block = 0;
    Span span{};               // frames mixed but not yet handed to the writer
    for (;;) {
        if (!waitForFreeBlock(writer, span.blocks)) break;
        // Blocks come back from the writer cleared (and start so).
        const int32_t got = renderBlockFloats(player, ring.floatBlock(block));
        if (got > 0) {
            if (span.blocks == 0) span.firstBlock = block;
            span.blocks += 1;
            span.frames += got;
            written += got;
            block = block + 1 == ringBlocks ? 0 : block + 1;
        } else {
            // Mixed past the end: nothing of it is kept.
            std::fill(ring.floatBlock(block), ring.floatBlock(block) + 2 * size_t(ring.blockFrames), 0.0f);
        }
        const bool last = got < ring.blockFrames;
        // A span ends where the ring wraps, so its frames lie side by side.
        if (span.blocks > 0 && (block == 0 || span.blocks == blocksPerWrite || last)) {
            handOver(writer, span);
            span = Span{};
        }
        if (last) break;
        if (progress && ++blocksSinceProgress == 50) {
            blocksSinceProgress = 0;
            showProgress(written, frames, false);
        }
    }
    finishWriting(writer);
    writing.join();
    endRender(player);
    if (writer.failed) {
        if (progress) std::fputc('\n', stderr);
        failWriting(options, writer.error);
    }
    if (progress) showProgress(written, written, true);
    return written;
}

void renderToFile(const Options& options, int64_t frames)
{
    if (!createPendingFile(options.outputPath, output)) fail(failureReason());
    uint8_t header[44];
    wavHeader(header, 0);
    if (!options.raw && !writeAll(output.fd, header, sizeof header)) failWriting(options, errno);
    const int64_t written = renderTo(output.fd, options, frames);
    if (!options.raw) {
        wavHeader(header, uint32_t(uint64_t(written) * 4));
        if (pwrite(output.fd, header, sizeof header, 0) != ssize_t(sizeof header))
            failWriting(options, errno ? errno : EIO);
    }
    if (!commitPendingFile(output)) fail(failureReason());
}

void renderToStandardOutput(const Options& options, int64_t frames)
{
    // A reader that goes away shows up as a failed write, said once.
    signal(SIGPIPE, SIG_IGN);
    if (!options.raw) {
        uint8_t header[44];
        wavHeader(header, uint32_t(uint64_t(frames) * 4));
        if (!writeAll(STDOUT_FILENO, header, sizeof header)) failWriting(options, errno);
    }
    const int64_t written = renderTo(STDOUT_FILENO, options, frames);
    // The header promised the scan's length; the render ends at the same
    // frame, or the engine is broken.
    if (written != frames)
        fail("the render ended at frame " + std::to_string(written) + ", not at the scan's " + std::to_string(frames));
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    std::vector<uint8_t> bytes;
    if (!readWholeFile(options.songPath, bytes)) fail(failureReason());
    player = createPlayer();
    if (!player) fail(failureReason());
    if (!openSong(player, bytes.data(), bytes.size())) fail(options.songPath + " is not an XM song that can be played (" + failureReason() + ")");
    const Module* song = songOf(player);
    if (options.startOrder > 0 && options.startOrder >= song->songLength)
        badArguments(tool, "--start " + std::to_string(options.startOrder) + " is past the end of the song's " +
                               std::to_string(song->songLength) + " order positions");
    const int64_t limit = int64_t(std::floor((options.seconds < 0 ? longestSongSeconds : options.seconds) * engineRate));
    int64_t frames = limit;
    if (options.info || options.seconds < 0) {
        const SongScan scan = scanSong(player, options.startOrder, std::llround(longestSongSeconds * engineRate));
        if (options.seconds < 0) frames = scan.frames;
        if (options.info) {
            printInfo(bytes);
            printDuration(scan);
        }
    }
    if (options.outputPath == "-")
        renderToStandardOutput(options, frames);
    else if (!options.outputPath.empty())
        renderToFile(options, frames);
    std::fflush(stdout);
    destroyPlayer(player);
    return 0;
}
