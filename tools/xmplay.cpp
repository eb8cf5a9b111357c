// xmplay: plays XM songs live through the show's own sound path (the ring,
// the streaming thread and the device), with a status view on a terminal.
//
//   xmplay SONG.xm [MORE.xm ...] [--loop] [--start ORDER] [--seconds S]
//
// A song ends where xmrender's render of it would end: at the first row start
// that comes back to an order position and row already played (other than by
// a pattern loop), after --seconds, or after 10 minutes.
//
// The ring puts the mixer about two seconds ahead of the device, so nothing
// the mixer's side knows is what is being heard. The tick handler notes each
// tick with the frame it starts at; the view looks up the tick under the
// device's play position. The same frame count ends a song: from its last
// frame on the tick handler leaves the voices silent, so the device is handed
// exactly what xmrender writes and then silence until the next song starts.
#include <SDL_error.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

constexpr int32_t playRate = 44100;
constexpr int32_t bytesPerFrame = 4;
// xmrender stops there too when the song never repeats.
constexpr double longestSongSeconds = 600.0;
constexpr double longestSeconds = 3 * 3600.0;
constexpr int refreshMilliseconds = 50;
// Off a terminal the main thread only watches for the song's end, which
// the ring has made silent already: no need to look as often.
constexpr int quietLookMilliseconds = 100;
// After a lone Escape byte, how long to wait for the rest of an arrow key's
// sequence before taking it as the Escape key.
constexpr int escapeWaitMilliseconds = 30;

struct Options {
    std::vector<std::string> songs;
    bool loop = false;
    int32_t startOrder = 0;
    double seconds = -1.0;     // below 0: until the song would repeat
    bool showMixing = false;   // the view follows the mixer instead of the device
};

constexpr const char* usageLine =
    "usage: xmplay SONG.xm [MORE.xm ...] [--loop] [--start ORDER] [--seconds S]\n";

constexpr const char* helpText =
    "\n"
    "Plays XM songs through the show's replayer, mixer and output stream on the\n"
    "sound device (SDL audio; SDL_AUDIODRIVER chooses the driver).\n"
    "\n"
    "  --loop           play the list again and again\n"
    "  --start ORDER    start each song at row 0 of that order position (a song\n"
    "                   with fewer order positions counts as one that failed)\n"
    "  --seconds S      play S seconds of each song; without it a song ends where\n"
    "                   it would repeat (as xmrender finds it), or after 10 minutes\n"
    "  --show-mixing    the view follows the mixer, about two seconds ahead of the\n"
    "                   sound, instead of the device\n"
    "\n"
    "On a terminal: space pauses and resumes, left and right go to the previous\n"
    "and next order position, n to the next song, q or Escape quits.\n"
    "\n"
    "Exit status: 0 when every song played, 1 when one could not be read or was\n"
    "refused or there is no sound device, 2 on bad arguments.\n";

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr, "xmplay: %s\n%s", problem.c_str(), usageLine);
    std::exit(2);
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usageLine, stdout);
            std::fputs(helpText, stdout);
            std::exit(0);
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (arg == "--show-mixing") {
            options.showMixing = true;
        } else if (arg == "--seconds") {
            if (++i >= argc) usage("--seconds needs a number");
            if (!parseNumber(argv[i], options.seconds) || options.seconds < 0.0 || options.seconds > longestSeconds)
                usage(std::string("not a length in seconds: ") + argv[i]);
        } else if (arg == "--start") {
            if (++i >= argc) usage("--start needs an order position");
            if (!parseWhole(argv[i], 0, 255, options.startOrder))
                usage(std::string("not an order position: ") + argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            usage("unknown option " + arg);
        } else {
            options.songs.push_back(arg);
        }
    }
    if (options.songs.empty()) usage("expected at least one song");
    return options;
}

// --- the song's end, found as xmrender finds it ------------------------------

int64_t limitFrames(const Options& options)
{
    double seconds = options.seconds < 0 ? longestSongSeconds : options.seconds;
    return int64_t(std::floor(seconds * playRate));
}

// How long the song plays from `startOrder`, and the frame at which it first
// reaches each order position on the way (-1 where it never does). Runs the
// replayer's ticks without mixing, on the global channels and voices: only
// while no block is being mixed.
struct Timeline {
    int64_t totalFrames = 0;
    std::vector<int64_t> orderReached = std::vector<int64_t>(256, -1);
};

Timeline measureSong(Module* song, int32_t startOrder, int64_t limit)
{
    Timeline timeline;
    RowsPlayed rows;
    resetPlayState(song);
    song->orderPosition = startOrder;
    int64_t frame = 0;
    while (frame < limit) {
        int32_t tick = song->tick;
        playerTick(song);
        if (tick == 0) {
            if (rowRepeats(rows, song)) break;
            int32_t order = song->orderPosition;
            if (order >= 0 && order < 256 && timeline.orderReached[size_t(order)] < 0)
                timeline.orderReached[size_t(order)] = frame;
        }
        frame += std::max(song->samplesPerTick, 1);
    }
    timeline.totalFrames = std::min(frame, limit);
    return timeline;
}

// --- what the mixer's side notes for the view --------------------------------

struct TickRecord {
    int64_t frame;             // first frame of the tick, from the playback's start
    int32_t order;
    int32_t pattern;
    int32_t row;
    uint8_t levels[maxChannels];   // 0..255
};

// Far more ticks than the ring holds (about 205 at the fastest tempo), so a
// record the view reads is never the one being written.
constexpr int64_t logSize = 4096;
constexpr int64_t logReadable = logSize - 256;

// A tick that never comes: after the song's end the ring only gets silence.
constexpr int32_t quietTickFrames = 1 << 24;

// Written by the tick handler, on the main thread during the pre-mix and on
// the streaming thread afterwards; the main thread reads the log and the end
// while the streaming thread runs, and everything else only between
// stopPlayback and startPlayback.
struct Playback {
    int32_t startOrder = 0;
    int64_t limitFrame = 0;
    int64_t nextTickFrame = 0;
    bool started = false;
    bool over = false;
    bool levels = false;       // worked out only for a view that shows them
    RowsPlayed rows;
    TickRecord log[logSize];
    std::atomic<int64_t> logged{0};
    std::atomic<int64_t> endFrame{-1};
};

Playback play;

// A rough level of what a channel sends out: the loudest sample frame just
// ahead of each of its two voices, times the voice's gain.
uint8_t channelLevel(int32_t channel)
{
    constexpr uint32_t window = 256;
    float level = 0.0f;
    for (int32_t v : {channel, channel + maxChannels}) {
        const Voice& voice = voices[v];
        const Sample* sample = voice.sample;
        int32_t gain = std::max(voice.volumeA, voice.volumeB);
        if (!sample || !sample->data || sample->length == 0 || gain <= 0) continue;
        uint32_t from = std::min(uint32_t(std::max(voice.position, 0)), sample->length);
        uint32_t to = from + std::min(window, sample->length - from);
        int32_t peak = 0;
        for (uint32_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int32_t(sample->data[i])));
        level = std::max(level, float(peak) / 32768.0f * float(gain) / 255.0f);
    }
    return uint8_t(std::lround(std::min(level, 1.0f) * 255.0f));
}

void logTick(const Module* song, int64_t frame)
{
    int64_t n = play.logged.load(std::memory_order_relaxed);
    TickRecord& record = play.log[n % logSize];
    record.frame = frame;
    record.order = song->orderPosition;
    record.pattern = song->orderPosition >= 0 && song->orderPosition < 256 ? song->orderTable[song->orderPosition] : 0;
    record.row = song->row;
    int32_t count = std::min<int32_t>(song->channelCount, maxChannels);
    for (int32_t c = 0; c < maxChannels; ++c) record.levels[c] = play.levels && c < count ? channelLevel(c) : 0;
    play.logged.store(n + 1, std::memory_order_release);
}

void endSong(Module* song, int64_t frame)
{
    // Stopped outright rather than ramped: xmrender's file ends at this frame.
    for (Voice& voice : voices) voice.sample = nullptr;
    play.over = true;
    song->samplesPerTick = quietTickFrames;
    play.endFrame.store(frame, std::memory_order_release);
}

void playTick(Module* song)
{
    if (play.over) {
        song->samplesPerTick = quietTickFrames;
        return;
    }
    if (!play.started) {
        // startPlayback has just reset the position: the first row starts here.
        song->orderPosition = play.startOrder;
        play.started = true;
    }
    int64_t frame = play.nextTickFrame;
    if (frame >= play.limitFrame) {
        endSong(song, frame);
        return;
    }
    int32_t tick = song->tick;
    playerTick(song);
    if (tick == 0 && rowRepeats(play.rows, song)) {
        endSong(song, frame);
        return;
    }
    logTick(song, frame);
    int64_t next = frame + std::max(song->samplesPerTick, 1);
    if (next > play.limitFrame) {
        // Cut the tick short so that the handler runs again at the limit
        // and silences the voices there.
        song->samplesPerTick = int32_t(play.limitFrame - frame);
        next = play.limitFrame;
    }
    play.nextTickFrame = next;
}

// --- the terminal ---------------------------------------------------------------

volatile sig_atomic_t quitSignal = 0;
volatile sig_atomic_t suspendRequested = 0;

void onQuitSignal(int signal) { quitSignal = signal; }
void onSuspend(int) { suspendRequested = 1; }

struct Terminal {
    bool view = false;         // stdout is a terminal: draw the status
    bool keys = false;         // stdin is a terminal too: read keys
    bool raw = false;          // the key mode below is in force
    bool cursorHidden = false;
    termios saved{};
    int drawnLines = 0;        // lines of the status area on the screen
};

Terminal terminal;

void writeAll(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

void enterKeyMode()
{
    if (!terminal.keys || terminal.raw) return;
    termios keys = terminal.saved;
    // Keys arrive one by one and unechoed; Ctrl-C and Ctrl-Z keep their signals.
    keys.c_lflag &= tcflag_t(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) terminal.raw = true;
}

void hideCursor()
{
    // No cursor blinking over the status.
    if (!terminal.view || terminal.cursorHidden) return;
    writeAll("\x1b[?25l");
    terminal.cursorHidden = true;
}

void leaveKeyMode()
{
    if (terminal.cursorHidden) writeAll("\x1b[?25h");
    terminal.cursorHidden = false;
    if (!terminal.raw) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved);
    terminal.raw = false;
}

void restoreTerminalAtExit() { leaveKeyMode(); }

void setUpTerminal()
{
    terminal.view = isatty(STDOUT_FILENO);
    terminal.keys = terminal.view && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &terminal.saved) == 0;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal cuts the wait for keys short.
    action.sa_handler = onQuitSignal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
    if (terminal.keys) {
        action.sa_handler = onSuspend;
        sigaction(SIGTSTP, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    std::atexit(restoreTerminalAtExit);
    hideCursor();
    enterKeyMode();
}

int terminalColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Redraws the status area in place: back to its first line, each line
// cleared to its end, and anything below a shorter new area cleared too.
void drawArea(const std::vector<std::string>& lines)
{
    size_t width = size_t(std::max(terminalColumns() - 1, 10));
    std::string out;
    if (terminal.drawnLines > 0) out += "\r\x1b[" + std::to_string(terminal.drawnLines) + "A";
    for (const std::string& line : lines) {
        out += line.size() > width ? line.substr(0, width) : line;
        out += "\x1b[K\n";
    }
    out += "\x1b[J";
    writeAll(out);
    terminal.drawnLines = int(lines.size());
}

void eraseArea()
{
    if (!terminal.view || terminal.drawnLines == 0) return;
    writeAll("\r\x1b[" + std::to_string(terminal.drawnLines) + "A\x1b[J");
    terminal.drawnLines = 0;
}

void reportFailure(const std::string& message)
{
    eraseArea();
    std::fprintf(stderr, "xmplay: %s\n", message.c_str());
    std::fflush(stderr);
}

enum class Key { None, Pause, Previous, Next, NextSong, Quit };

// Waits up to `milliseconds` for a key; Key::None when none came (or a
// signal cut the wait short).
Key waitForKey(int milliseconds)
{
    if (!terminal.keys || !terminal.raw) {
        poll(nullptr, 0, milliseconds);
        return Key::None;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, milliseconds) <= 0) return Key::None;
    unsigned char bytes[64];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) {
        // The terminal went away: no more keys, and no busy loop on it.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) terminal.keys = false;
        return Key::None;
    }
    size_t length = size_t(n);
    // An arrow key is Escape, '[' or 'O', then a letter: wait briefly for a
    // sequence cut between reads before taking Escape as a key of its own.
    if (bytes[length - 1] == 0x1b || (length >= 2 && bytes[length - 2] == 0x1b)) {
        pollfd more{STDIN_FILENO, POLLIN, 0};
        if (poll(&more, 1, escapeWaitMilliseconds) > 0) {
            ssize_t extra = read(STDIN_FILENO, bytes + length, sizeof bytes - length);
            if (extra > 0) length += size_t(extra);
        }
    }
    for (size_t i = 0; i < length; ++i) {
        unsigned char b = bytes[i];
        if (b == ' ') return Key::Pause;
        if (b == 'n' || b == 'N') return Key::NextSong;
        if (b == 'q' || b == 'Q' || b == 0x03) return Key::Quit;
        if (b != 0x1b) continue;
        if (i + 1 >= length) return Key::Quit;
        if (bytes[i + 1] != '[' && bytes[i + 1] != 'O') {
            ++i;   // Alt and a key: not ours
            continue;
        }
        // Skip parameters up to the sequence's final byte.
        size_t j = i + 2;
        while (j < length && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
        if (j >= length) return Key::None;
        if (bytes[j] == 'C') return Key::Next;
        if (bytes[j] == 'D') return Key::Previous;
        i = j;
    }
    return Key::None;
}

// --- one song --------------------------------------------------------------------

std::vector<uint8_t> readFile(const std::string& path, std::string& problem)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        problem = "cannot read " + path + ": " + std::strerror(errno);
        return {};
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // A directory opens but does not read.
    bool failed = std::ferror(file);
    int error = errno;
    std::fclose(file);
    if (failed) problem = "cannot read " + path + ": " + std::strerror(error);
    return bytes;
}

std::string songName(const std::vector<uint8_t>& bytes)
{
    std::string name;
    for (size_t i = 17; i < 37 && i < bytes.size(); ++i) {
        char c = char(bytes[i]);
        name += (c >= 32 && c < 127) ? c : ' ';
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

std::string clockText(int64_t frames)
{
    double seconds = double(std::max<int64_t>(frames, 0)) / playRate;
    int64_t tenths = int64_t(seconds * 10.0);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

enum class SongEnd { Finished, NextSong, Quit, Failed };

struct SongPlay {
    int64_t limit = 0;             // frames a playback lasts at most
    Module* song = nullptr;
    std::string path;
    std::string name;
    int32_t index = 0;             // in the list, from 0
    int32_t listLength = 0;
    Timeline fromStart;            // from the order the song was started at
    int64_t baseFrames = 0;        // song time at the current playback's start
    int64_t totalFrames = 0;       // song time at its end
    uint32_t lastBytes = 0;        // the device's count at the last look
    int64_t heardBytes = 0;        // since the current playback's start
    bool paused = false;
};

// Plays the song from row 0 of `order`, with fresh state, after the ring was
// flushed: what the device gets from here is xmrender --start ORDER.
// `framesFromHere` is how long that plays, or -1 to work it out.
void startAt(SongPlay& p, int32_t order, int64_t framesFromHere)
{
    // The ring's old sound stops at once, not after the work below.
    pauseAudio(true);
    stopPlayback(p.song);
    if (framesFromHere < 0) framesFromHere = measureSong(p.song, order, p.limit).totalFrames;
    // startPlayback resets the channels but not the voices, which may still
    // hold an earlier start or song; the offline renderer starts from clear
    // voices too.
    configureOutput(playRate);

    play.startOrder = order;
    play.limitFrame = p.limit;
    play.nextTickFrame = 0;
    play.started = false;
    play.over = false;
    play.levels = terminal.view;
    play.rows = RowsPlayed{};
    play.logged.store(0, std::memory_order_relaxed);
    play.endFrame.store(-1, std::memory_order_relaxed);
    p.song->tickHandler = playTick;
    startPlayback(p.song);
    pauseAudio(false);
    p.paused = false;
    p.lastBytes = 0;
    p.heardBytes = 0;
    p.totalFrames = p.baseFrames + framesFromHere;
}

int64_t heardFrames(SongPlay& p)
{
    uint32_t bytes = bytesPlayedSinceStart();
    p.heardBytes += uint32_t(bytes - p.lastBytes);
    p.lastBytes = bytes;
    return p.heardBytes / bytesPerFrame;
}

// The newest tick at or before `frame`; false when none is logged yet.
bool tickAt(int64_t frame, TickRecord& found)
{
    int64_t count = play.logged.load(std::memory_order_acquire);
    int64_t oldest = std::max<int64_t>(0, count - logReadable);
    for (int64_t i = count - 1; i >= oldest; --i) {
        const TickRecord& record = play.log[i % logSize];
        if (record.frame <= frame) {
            found = record;
            return true;
        }
    }
    return false;
}

bool newestTick(TickRecord& found)
{
    int64_t count = play.logged.load(std::memory_order_acquire);
    if (count == 0) return false;
    found = play.log[(count - 1) % logSize];
    return true;
}

std::string levelBar(uint8_t level, int width)
{
    // Over 36 dB: quiet channels still show, loud ones do not all look full.
    int filled = 0;
    if (level > 0) {
        double decibels = 20.0 * std::log10(level / 255.0);
        filled = int(std::lround((decibels + 36.0) / 36.0 * width));
        filled = std::clamp(filled, level > 0 ? 1 : 0, width);
    }
    return std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.');
}

void drawStatus(const SongPlay& p, int64_t heard, const TickRecord* tick)
{
    std::vector<std::string> lines;
    char text[256];
    std::snprintf(text, sizeof text, "[%d/%d] %s%s%s%s", p.index + 1, p.listLength, p.path.c_str(),
                  p.name.empty() ? "" : "  \"", p.name.c_str(), p.name.empty() ? "" : "\"");
    lines.push_back(text);
    std::string elapsed = clockText(p.baseFrames + heard);
    std::string total = clockText(p.totalFrames);
    if (tick) {
        std::snprintf(text, sizeof text, "%s / %s  order %3d/%d  pattern %3d  row %3d%s", elapsed.c_str(),
                      total.c_str(), tick->order, p.song->songLength, tick->pattern, tick->row,
                      p.paused ? "  (paused)" : "");
    } else {
        std::snprintf(text, sizeof text, "%s / %s%s", elapsed.c_str(), total.c_str(), p.paused ? "  (paused)" : "");
    }
    lines.push_back(text);

    int32_t count = std::min<int32_t>(p.song->channelCount, maxChannels);
    constexpr int barWidth = 12;
    constexpr int cellWidth = barWidth + 5;   // "NN " + bar + two blanks
    int perLine = std::clamp((terminalColumns() - 1) / cellWidth, 1, 8);
    std::string line;
    for (int32_t c = 0; c < count; ++c) {
        std::snprintf(text, sizeof text, "%2d %s  ", c + 1, levelBar(tick ? tick->levels[c] : 0, barWidth).c_str());
        line += text;
        if ((c + 1) % perLine == 0 || c + 1 == count) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    drawArea(lines);
}

// Leaves the song: the device held, the streaming thread ended, the song
// freed. The next start hands the device a new ring.
void finishSong(SongPlay& p)
{
    // Whatever the ring holds past the position is not to be heard.
    pauseAudio(true);
    stopPlayback(p.song);
    freeModule(p.song);
    p.song = nullptr;
}

void suspend(SongPlay& p)
{
    pauseAudio(true);
    leaveKeyMode();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Continued.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onSuspend;
    sigaction(SIGTSTP, &action, nullptr);
    hideCursor();
    enterKeyMode();
    terminal.drawnLines = 0;
    if (!p.paused) pauseAudio(false);
}

SongEnd playSong(const Options& options, int32_t index)
{
    SongPlay p;
    p.limit = limitFrames(options);
    p.path = options.songs[size_t(index)];
    p.index = index;
    p.listLength = int32_t(options.songs.size());
    std::string problem;
    std::vector<uint8_t> bytes = readFile(p.path, problem);
    if (!problem.empty()) {
        reportFailure(problem);
        return SongEnd::Failed;
    }
    p.song = loadModuleFromMemory(bytes.data(), bytes.size());
    if (!p.song) {
        reportFailure(p.path + " is not an XM song that can be played");
        return SongEnd::Failed;
    }
    if (options.startOrder >= p.song->songLength) {
        reportFailure("--start " + std::to_string(options.startOrder) + " is past the end of " + p.path + "'s " +
                      std::to_string(p.song->songLength) + " order positions");
        freeModule(p.song);
        return SongEnd::Failed;
    }
    p.name = songName(bytes);
    p.fromStart = measureSong(p.song, options.startOrder, p.limit);
    startAt(p, options.startOrder, p.fromStart.totalFrames);

    for (;;) {
        Key key = waitForKey(terminal.view ? refreshMilliseconds : quietLookMilliseconds);
        if (quitSignal) {
            finishSong(p);
            return SongEnd::Quit;
        }
        if (suspendRequested) {
            suspendRequested = 0;
            suspend(p);
        }
        switch (key) {
        case Key::None: break;
        case Key::Pause:
            p.paused = !p.paused;
            pauseAudio(p.paused);
            break;
        case Key::Previous:
        case Key::Next: {
            // From the order being heard, not the one being mixed.
            int64_t heard = heardFrames(p);
            TickRecord tick{};
            int32_t order = tickAt(heard, tick) ? tick.order : play.startOrder;
            int32_t target = key == Key::Next ? order + 1 : std::max(order - 1, 0);
            if (target >= p.song->songLength) {
                finishSong(p);
                return SongEnd::NextSong;
            }
            int64_t reached = p.fromStart.orderReached[size_t(target)];
            p.baseFrames = reached >= 0 ? reached : p.baseFrames + heard;
            startAt(p, target, -1);
            break;
        }
        case Key::NextSong: finishSong(p); return SongEnd::NextSong;
        case Key::Quit: finishSong(p); return SongEnd::Quit;
        }
        int64_t heard = heardFrames(p);
        TickRecord tick{};
        bool known = options.showMixing ? newestTick(tick) : tickAt(heard, tick);
        int64_t end = play.endFrame.load(std::memory_order_acquire);
        if (end >= 0 && heard >= end) {
            if (terminal.view) drawStatus(p, end, known ? &tick : nullptr);
            finishSong(p);
            return SongEnd::Finished;
        }
        if (terminal.view) {
            int64_t shown = heard;
            if (options.showMixing && known) shown = tick.frame;
            drawStatus(p, shown, known ? &tick : nullptr);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    // The output stream opens only with song input in place; every song is
    // read from memory.
    registerMemoryStream(nullptr, 0);
    if (!openAudio(playRate)) {
        std::fprintf(stderr, "xmplay: no sound device: %s\n", SDL_GetError());
        return 1;
    }
    setUpTerminal();

    bool anyFailed = false;
    bool quit = false;
    do {
        bool anyPlayed = false;
        for (int32_t i = 0; i < int32_t(options.songs.size()) && !quit && !quitSignal; ++i) {
            SongEnd end = playSong(options, i);
            if (end == SongEnd::Failed) anyFailed = true;
            if (end != SongEnd::Failed) anyPlayed = true;
            if (end == SongEnd::Quit) quit = true;
        }
        // A list of nothing but failures would only repeat its errors.
        if (!anyPlayed) break;
    } while (options.loop && !quit && !quitSignal);

    closeAudio();
    leaveKeyMode();
    if (quitSignal) {
        // Ended as the signal asks, so that a shell loop around us stops too.
        signal(quitSignal, SIG_DFL);
        raise(quitSignal);
    }
    return anyFailed ? 1 : 0;
}
