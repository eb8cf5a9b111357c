// xmrender: plays an XM song through the replayer and the block mixer and
// writes what the sound device would be handed, block by block, as a 16-bit
// stereo 44100 Hz WAV file.
//
//   xmrender SONG.xm OUT.wav [--seconds S] [--start ORDER] [--trace]
//   xmrender SONG.xm [OUT.wav] --info
//
// Without --seconds the song plays until it would repeat (a row start at an
// order position and row already played, other than by a pattern loop), or
// for 10 minutes at most.
#include <sys/stat.h>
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

#include "audio/output.h"
#include "audio/voice.h"
#include "module/memorystream.h"
#include "module/xmloader.h"
#include "replayer/channel.h"
#include "replayer/sequencer.h"
#include "tools/numbers.h"
#include "tools/songend.h"

namespace {

constexpr int32_t renderRate = 44100;
constexpr double longestRenderSeconds = 600.0;
// A WAV file counts its bytes in 32 bits: three hours stay well inside.
constexpr double longestWavSeconds = 3 * 3600.0;

struct Options {
    std::string songPath;
    std::string outputPath;
    double seconds = -1.0;   // below 0: until the song would repeat
    int32_t startOrder = 0;  // order position the song starts at
    bool info = false;
    bool trace = false;
};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "xmrender: %s\n", message.c_str());
    std::exit(1);
}

constexpr const char* helpText =
    "usage: xmrender SONG.xm OUT.wav [--seconds S] [--start ORDER] [--trace] [--info]\n"
    "\n"
    "Renders an XM song to a 16-bit stereo 44100 Hz WAV file with the show's\n"
    "replayer and mixer: the same PCM the sound device would be handed.\n"
    "\n"
    "  --seconds S  render S seconds; without it the render stops where the song\n"
    "               would repeat (a row start that comes back to an order position\n"
    "               and row already played, other than by a pattern loop), or\n"
    "               after 10 minutes\n"
    "  --start ORDER  start at row 0 of that order position (0 is the first), from\n"
    "               the state a fresh start has\n"
    "  --info       print the song's name, channels, patterns, instruments, order\n"
    "               length, frequency table, speed and tempo (OUT.wav optional)\n"
    "  --trace      print order, row, tick and every channel's note, instrument,\n"
    "               volume, period and panning at every tick\n"
    "\n"
    "Exit status: 0 on success, 1 when the song cannot be read or is refused,\n"
    "2 on bad arguments (an ORDER past the song's order list included).\n";

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr, "xmrender: %s\n", problem.c_str());
    std::fprintf(stderr, "usage: xmrender SONG.xm OUT.wav [--seconds S] [--start ORDER] [--trace] [--info]\n");
    std::exit(2);
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(helpText, stdout);
            std::exit(0);
        } else if (arg == "--info") {
            options.info = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--seconds") {
            if (++i >= argc) usage("--seconds needs a number");
            if (!parseNumber(argv[i], options.seconds) || options.seconds < 0.0 || options.seconds > longestWavSeconds)
                usage(std::string("not a length in seconds: ") + argv[i]);
        } else if (arg == "--start") {
            if (++i >= argc) usage("--start needs an order position");
            if (!parseWhole(argv[i], 0, 255, options.startOrder))
                usage(std::string("not an order position: ") + argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage("unknown option " + arg);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty() || paths.size() > 2) usage("expected a song and an output file");
    options.songPath = paths[0];
    if (paths.size() == 2) options.outputPath = paths[1];
    if (options.outputPath.empty() && !options.info) usage("expected an output file");
    return options;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) fail("cannot read " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // A directory opens but does not read.
    bool failed = std::ferror(file);
    int error = errno;
    std::fclose(file);
    if (failed) fail("cannot read " + path + ": " + std::strerror(error));
    return bytes;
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

// --- rendering --------------------------------------------------------------

struct RenderState {
    Module* song = nullptr;
    bool trace = false;
    bool stopAtRepeat = false;
    int64_t nextTickFrame = 0;         // frame at which the next tick begins
    int64_t stopFrame = 0;             // frames to write; shrinks when the song repeats
    RowsPlayed rows;
};

RenderState render;

const char* const noteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

void traceTick(const Module* song, int32_t tick)
{
    std::printf("%3d %3d %2d |", song->orderPosition, song->row, tick);
    for (int32_t c = 0; c < std::min<int32_t>(song->channelCount, maxChannels); ++c) {
        const Channel& ch = channels[c];
        std::printf(" %s%d %3d %3d %5d %3d |", noteNames[ch.note % 12], ch.note / 12, ch.instrument + 1,
                    ch.volume, ch.period, ch.panning);
    }
    std::printf("\n");
}

void renderTick(Module* song)
{
    int64_t frame = render.nextTickFrame;
    int32_t tick = song->tick;
    playerTick(song);
    render.nextTickFrame = frame + std::max(song->samplesPerTick, 1);
    if (tick == 0 && render.stopAtRepeat && rowRepeats(render.rows, song))
        render.stopFrame = std::min(render.stopFrame, frame);
    if (render.trace && frame < render.stopFrame) traceTick(song, tick);
}

void showProgress(int64_t frames, int64_t limit, bool done)
{
    constexpr int width = 40;
    int filled = limit > 0 ? int(std::min<int64_t>(width, frames * width / limit)) : width;
    std::fprintf(stderr, "\r[%s%s] %7.1f s", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(width - filled), ' ').c_str(), double(frames) / renderRate);
    if (done) std::fprintf(stderr, "\n");
}

void put16(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void put32(uint8_t* at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); }

bool writeWavHeader(std::FILE* file, uint32_t dataBytes)
{
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);                    // PCM
    put16(header + 22, 2);                    // stereo
    put32(header + 24, renderRate);
    put32(header + 28, renderRate * 4);       // bytes per second
    put16(header + 32, 4);                    // bytes per frame
    put16(header + 34, 16);                   // bits per sample
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataBytes);
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

// Writes interleaved little-endian 16-bit samples: the ring as it stands on
// a little-endian machine, byte-swapped through a buffer on others.
bool writeFrames(std::FILE* file, const int16_t* samples, int32_t frames)
{
    size_t count = size_t(frames) * 2;
    if constexpr (std::endian::native == std::endian::little) {
        return std::fwrite(samples, sizeof(int16_t), count, file) == count;
    } else {
        static std::vector<uint8_t> bytes;
        bytes.resize(count * 2);
        for (size_t i = 0; i < count; ++i) {
            uint16_t v = uint16_t(samples[i]);
            bytes[2 * i] = uint8_t(v);
            bytes[2 * i + 1] = uint8_t(v >> 8);
        }
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
}

std::string temporaryPath;

void removeTemporary()
{
    if (!temporaryPath.empty()) std::remove(temporaryPath.c_str());
    temporaryPath.clear();
}

[[noreturn]] void failWriting(const std::string& path)
{
    std::string reason = std::strerror(errno);
    removeTemporary();
    fail("cannot write " + path + ": " + reason);
}

// --- writing on a thread of its own -------------------------------------------
//
// Turning the floats into 16-bit frames and the kernel's copying of them into
// the file take about a quarter of a render; a second thread does both while
// the next blocks are mixed, with the same conversion mixBlock makes. Spans
// of the ring go to it in order, and a block is mixed again only once the
// writer is done with it.

struct Span {
    int32_t firstBlock = 0;
    int32_t blocks = 0;
    int32_t frames = 0;
};

struct Writer {
    std::FILE* file = nullptr;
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
        size_t first = size_t(span.firstBlock) * size_t(blockFrames);
        size_t values = 2 * size_t(span.blocks) * size_t(blockFrames);
        convertToPcm16(pcmRing + 2 * first, mixRing + 2 * first, span.blocks * blockFrames);
        std::fill(mixRing + 2 * first, mixRing + 2 * first + values, 0.0f);
        bool ok = writeFrames(writer.file, pcmRing + 2 * first, span.frames);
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
bool waitForFreeBlock(Writer& writer, int32_t unsent, int32_t ringBlocks)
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

void renderSong(Module* song, const Options& options)
{
    configureOutput(renderRate);
    resetPlayState(song);
    // The first tick starts its row wherever the position stands.
    song->orderPosition = options.startOrder;
    song->tickHandler = renderTick;
    render.song = song;
    render.trace = options.trace;
    render.stopAtRepeat = options.seconds < 0;
    double seconds = options.seconds < 0 ? longestRenderSeconds : options.seconds;
    render.stopFrame = int64_t(std::floor(seconds * renderRate));
    playingSong = song;
    if (!allocateRings()) fail("out of memory");
    nextBlock = 0;

    // Written under a temporary name beside the output, so that no partial
    // file is ever left under the output's name.
    temporaryPath = options.outputPath + ".partXXXXXX";
    int descriptor = mkstemp(temporaryPath.data());
    if (descriptor < 0) {
        temporaryPath.clear();
        failWriting(options.outputPath);
    }
    // mkstemp makes the file private; the finished song gets the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    std::FILE* file = fdopen(descriptor, "wb");
    if (!file) failWriting(options.outputPath);
    // The frames go out straight from the ring, several blocks at a time:
    // no copy through a stream buffer and few calls into the kernel.
    std::setvbuf(file, nullptr, _IONBF, 0);
    if (!writeWavHeader(file, 0)) failWriting(options.outputPath);

    constexpr int32_t blocksPerWrite = 16;
    const int32_t ringBlocks = ringFrames / blockFrames;
    Writer writer;
    writer.file = file;
    std::thread writing(writeSpans, std::ref(writer));

    bool progress = isatty(STDERR_FILENO);
    int64_t written = 0;
    int32_t blocksSinceProgress = 0;
    Span span{};               // frames mixed but not yet handed to the writer
    while (written < render.stopFrame) {
        if (!waitForFreeBlock(writer, span.blocks, ringBlocks)) break;
        // Blocks come back from the writer cleared (and start so).
        int32_t block = mixBlockFloats(false);
        int64_t frames = std::min<int64_t>(blockFrames, render.stopFrame - written);
        if (span.blocks == 0) span.firstBlock = block;
        span.blocks += 1;
        span.frames += int32_t(frames);
        written += frames;
        // A span ends where the ring wraps, so its frames lie side by side.
        if (nextBlock == 0 || span.blocks == blocksPerWrite || written >= render.stopFrame) {
            handOver(writer, span);
            span = Span{};
        }
        if (progress && ++blocksSinceProgress == 50) {
            blocksSinceProgress = 0;
            showProgress(written, render.stopFrame, false);
        }
    }
    finishWriting(writer);
    writing.join();
    if (writer.failed) {
        errno = writer.error;
        failWriting(options.outputPath);
    }
    if (progress) showProgress(written, written, true);

    uint64_t dataBytes = uint64_t(written) * 4;
    if (std::fseek(file, 0, SEEK_SET) != 0) failWriting(options.outputPath);
    if (!writeWavHeader(file, uint32_t(dataBytes))) failWriting(options.outputPath);
    if (std::fflush(file) != 0 || std::ferror(file)) failWriting(options.outputPath);
    if (std::fclose(file) != 0) failWriting(options.outputPath);
    // An old file of that name goes first: renaming over it would make the
    // file system start writing the whole new file out before rename
    // returns, which costs a render a fifth of its time. A render that
    // fails still leaves the old file as it was.
    if (unlink(options.outputPath.c_str()) != 0 && errno != ENOENT) failWriting(options.outputPath);
    if (std::rename(temporaryPath.c_str(), options.outputPath.c_str()) != 0) failWriting(options.outputPath);
    temporaryPath.clear();
    releaseMixRing();
    playingSong = nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    std::vector<uint8_t> bytes = readFile(options.songPath);
    Module* song = loadModuleFromMemory(bytes.data(), bytes.size());
    if (!song) fail(options.songPath + " is not an XM song that can be played");
    if (options.startOrder > 0 && options.startOrder >= song->songLength)
        usage("--start " + std::to_string(options.startOrder) + " is past the end of the song's " +
              std::to_string(song->songLength) + " order positions");
    if (options.info) printInfo(bytes);
    if (!options.outputPath.empty()) renderSong(song, options);
    std::fflush(stdout);
    freeModule(song);
    return 0;
}
