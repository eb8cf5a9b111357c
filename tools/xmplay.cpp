// xmplay: plays XM songs live through the C library (fernhollow/xm.h) on
// the sound device (SDL's audio queue), with a status view on a terminal.
//
//   xmplay SONG.xm [MORE.xm ...] [--loop] [--start ORDER] [--from TIME] [--seconds S]
//
// A song ends where xmrender's render of it would end: at the first row start
// that comes back to an order position and row already played (other than by
// a pattern loop), after --seconds, or after 10 minutes. After its last frame
// the device gets silence, so it is handed exactly what xmrender writes.
//
// The main thread renders about a second ahead into the device's queue and
// tops it up each time it looks (20 times a second with the view, 4 times
// without); SDL's audio thread drains the queue at the device's pace. So
// nothing the renderer knows is what is being heard: the player tells each
// tick with the frame it starts at (tools/xmplay/view.h), and the view looks
// up the tick under the frames the device has taken.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fernhollow/xm.h"
#include "platform/failure.h"
#include "tools/shared/toolkit.h"
#include "tools/xmplay/device.h"
#include "tools/xmplay/terminal.h"
#include "tools/xmplay/view.h"

namespace {

constexpr int32_t rate = FHXM_SHOW_RATE;
constexpr int refreshMilliseconds = 50;
// Off a terminal the main thread only tops up the queue and watches for the
// song's end: four looks a second keep a second's queue well fed.
constexpr int quietLookMilliseconds = 250;
// The queue is topped up to this much once it holds less than a second.
constexpr int64_t queueLow = rate;
constexpr int64_t queueHigh = rate + rate / 4;
constexpr long pieceFrames = 8192;
// How far the up and down keys move in the song.
constexpr int64_t seekStepFrames = 10 * int64_t(rate);

struct Options {
    std::vector<std::string> songs;
    bool loop = false;
    int32_t startOrder = 0;
    double from = 0.0;         // seconds into each song it starts at
    double seconds = -1.0;     // below 0: until the song would repeat
    bool showMixing = false;   // the view follows the mixer instead of the device
};

constexpr ToolText tool{
    "xmplay",
    "usage: xmplay SONG.xm [MORE.xm ...] [--loop] [--start ORDER] [--from TIME] [--seconds S]\n",
    "\n"
    "Plays XM songs through the show's replayer and mixer on the sound device\n"
    "(SDL audio; SDL_AUDIODRIVER chooses the driver).\n"
    "\n"
    "  --loop           play the list again and again\n"
    "  --start ORDER    start each song at row 0 of that order position (an ORDER\n"
    "                   past a song's order list is a bad argument)\n"
    "  --from TIME      start each song TIME into it (seconds, 75.5, or minutes and\n"
    "                   seconds, 1:15.5), as it plays there; a song shorter than\n"
    "                   that is skipped with a line saying so\n"
    "  --seconds S      play S seconds of each song, from its start and from each\n"
    "                   jump; without it a song ends where it would repeat (as\n"
    "                   xmrender finds it), or after 10 minutes\n"
    "  --show-mixing    the view follows the rendering, about a second ahead of the\n"
    "                   sound, instead of the device\n"
    "  --version        print the version\n"
    "\n"
    "On a terminal: space pauses and resumes, left and right go to the previous\n"
    "and next order position as the song reaches them, down and up 10 seconds\n"
    "back and on, i shows or hides the song's details (tracker, instruments and\n"
    "samples with their names), n goes to the next song, q or Escape quits. The\n"
    "time shown is the song's.\n"
    "\n"
    "Exit status: 0 when every song played, 1 when one could not be read or was\n"
    "refused or there is no sound device, 2 on bad arguments (an ORDER past the\n"
    "end of a song included; the other songs still play).\n"};

Options parseOptions(int argc, char** argv)
{
    Options options;
    const std::vector<ToolOption> known{
        {"--loop", nullptr, "", [&](const char*) { return options.loop = true; }},
        {"--show-mixing", nullptr, "", [&](const char*) { return options.showMixing = true; }},
        {"--seconds", "a number", "not a length in seconds",
         [&](const char* v) { return parseSeconds(v, 0.0, longestOutputSeconds, options.seconds); }},
        {"--from", "a time", "not a time (seconds, or minutes:seconds)",
         [&](const char* v) { return parseTime(v, options.from); }},
        {"--start", "an order position", "not an order position",
         [&](const char* v) { return parseWhole(v, 0, 255, options.startOrder); }},
    };
    options.songs = parseToolArguments(tool, argc, argv, known);
    if (options.songs.empty()) badArguments(tool, "expected at least one song");
    return options;
}

void reportFailure(const std::string& message)
{
    eraseArea();
    std::fprintf(stderr, "xmplay: %s\n", message.c_str());
    std::fflush(stderr);
}

enum class SongEnd { Finished, NextSong, Quit, Failed, BadStart };

// The song's details below the status ('i'), for every song once asked.
bool showDetails = false;

struct SongPlay {
    fhxm_player* player = nullptr;
    std::string path;
    std::string title;
    int32_t index = 0;             // in the list, from 0
    int32_t listLength = 0;
    int32_t orders = 0;
    int32_t channels = 0;
    int32_t firstOrder = 0;        // where the song was started: --start
    bool fixedLength = false;      // --seconds: each playback lasts that long
    int32_t startOrder = 0;        // of the current playback
    int64_t baseFrames = 0;        // song time at the current playback's start
    int64_t tickBase = 0;          // the frame its first tick's log names
    int64_t totalFrames = 0;       // song time at its end
    int64_t rendered = 0;          // frames of the current playback queued
    int64_t endFrame = -1;         // where it ended, -1 while it plays on
    bool paused = false;
    bool refused = false;          // the library refused to render: the song failed
    std::vector<std::string> details;   // songDetails, made once
    std::vector<int16_t> piece = std::vector<int16_t>(2 * size_t(pieceFrames));
};

// Renders the next piece of the playback; false once it has ended, or when
// the library refused to render, with `refused` set and the reason in
// failureReason().
bool renderPiece(SongPlay& p, long& frames)
{
    frames = 0;
    if (p.endFrame >= 0 || p.refused) return false;
    frames = fhxm_render_s16(p.player, p.piece.data(), pieceFrames);
    if (frames < 0) {
        failWith("%s: %s", p.path.c_str(), fhxm_last_error());
        p.refused = true;
        frames = 0;
        return false;
    }
    p.rendered += frames;
    if (frames < pieceFrames) p.endFrame = p.rendered;
    return frames > 0;
}

void topUp(SongPlay& p)
{
    if (p.paused || framesWaiting() >= queueLow) return;
    long frames = 0;
    while (framesWaiting() < queueHigh && renderPiece(p, frames)) queueFrames(p.piece.data(), frames);
}

// Drops what the queue held and queues the player's render from where it
// now is; false when the library refused to render, with the reason in
// failureReason().
bool restartPlayback(SongPlay& p)
{
    p.rendered = 0;
    p.endFrame = -1;
    clearTickLog(terminal.view);
    p.paused = false;
    long frames = 0;
    renderPiece(p, frames);
    restartQueue(p.piece.data(), frames);
    topUp(p);
    if (p.refused) return false;
    holdDevice(false);
    return true;
}

// Plays the song from row 0 of `order`: at its start fresh, elsewhere as
// the song reaches it, with the tempo, volumes and notes it has there, and
// to where it ends (xmrender's render from that frame). `heard` is the song
// time being heard now.
bool startAt(SongPlay& p, int32_t order, int64_t heard)
{
    const int how = order == p.firstOrder && heard == 0 ? FHXM_START_FRESH : FHXM_START_ON_THE_WAY;
    if (fhxm_start(p.player, order, how) != 0) return failWith("%s: %s", p.path.c_str(), fhxm_last_error());
    auto info = sizedRecord<fhxm_song_info>();
    if (fhxm_get_info(p.player, &info) != 0) return failWith("%s: %s", p.path.c_str(), fhxm_last_error());
    auto position = sizedRecord<fhxm_position>();
    fhxm_get_position(p.player, &position);
    // A start on the way goes on at the song's frame there; an order the
    // song never reaches (or any, with --seconds) is a playback of its own,
    // shown from where the song reaches the order, or else from the time it
    // was asked for.
    const bool onTheWay = how == FHXM_START_FRESH || position.frame > 0 || (order == p.firstOrder && !p.fixedLength);
    const int64_t reached = fhxm_order_frame(p.player, order);
    p.tickBase = position.frame;
    p.baseFrames = onTheWay ? position.frame : reached >= 0 ? reached : heard;
    p.totalFrames = p.baseFrames + info.frames;
    p.startOrder = order;
    return restartPlayback(p);
}

// Goes to song time `frame` of the render from the song's start, or of the
// playback of its own under way.
bool seekTo(SongPlay& p, int64_t frame)
{
    frame = std::max<int64_t>(frame, 0);
    const int64_t offset = p.baseFrames - p.tickBase;   // a playback of its own is shown from its start
    if (fhxm_seek_frame(p.player, std::max<int64_t>(frame - offset, 0)) != 0)
        return failWith("%s: %s", p.path.c_str(), fhxm_last_error());
    auto info = sizedRecord<fhxm_song_info>();
    if (fhxm_get_info(p.player, &info) != 0) return failWith("%s: %s", p.path.c_str(), fhxm_last_error());
    auto position = sizedRecord<fhxm_position>();
    fhxm_get_position(p.player, &position);
    p.tickBase = position.frame;
    p.baseFrames = position.frame + offset;
    p.totalFrames = offset + info.frames;
    return restartPlayback(p);
}

void showStatus(const SongPlay& p, int64_t heard, const TickRecord* tick)
{
    drawStatus(StatusLine{p.index, p.listLength, p.path, p.title, std::min(p.baseFrames + heard, p.totalFrames),
                          p.totalFrames, p.orders, p.channels, p.paused, showDetails ? &p.details : nullptr},
               tick);
}

// Leaves the song: what the queue holds dropped, the device held, the
// player freed.
void finishSong(SongPlay& p)
{
    restartQueue(nullptr, 0);
    holdDevice(true);
    fhxm_close(p.player);
    p.player = nullptr;
}

SongEnd playOne(const Options& options, int32_t index)
{
    SongPlay p;
    p.fixedLength = options.seconds >= 0;
    const int64_t from = int64_t(std::floor(options.from * rate));
    // --seconds counts from --from.
    const int64_t limit = int64_t(std::floor((p.fixedLength ? options.seconds : longestSongSeconds) * rate)) +
                          (p.fixedLength ? from : 0);
    p.path = options.songs[size_t(index)];
    p.index = index;
    p.listLength = int32_t(options.songs.size());
    std::vector<uint8_t> bytes;
    if (!readWholeFile(p.path, bytes)) {
        reportFailure(failureReason());
        return SongEnd::Failed;
    }
    p.player = fhxm_open(bytes.data(), bytes.size(), rate);
    if (!p.player) {
        reportFailure(p.path + " is not an XM song that can be played (" + fhxm_last_error() + ")");
        return SongEnd::Failed;
    }
    auto info = sizedRecord<fhxm_song_info>();
    if (fhxm_get_info(p.player, &info) != 0) {
        reportFailure(p.path + ": " + fhxm_last_error());
        finishSong(p);
        return SongEnd::Failed;
    }
    p.orders = info.orders;
    p.channels = info.channels;
    p.title = info.title;
    if (terminal.view) p.details = songDetails(p.player);
    if (options.startOrder >= p.orders) {
        reportFailure("--start " + std::to_string(options.startOrder) + " is past the end of " + p.path + "'s " +
                      std::to_string(p.orders) + " order positions");
        fhxm_close(p.player);
        return SongEnd::BadStart;
    }
    p.firstOrder = options.startOrder;
    if (fhxm_set_end(p.player, p.fixedLength ? 0 : 1, limit) != 0) {
        reportFailure(p.path + ": " + fhxm_last_error());
        finishSong(p);
        return SongEnd::Failed;
    }
    fhxm_set_tick_observer(p.player, logTick, nullptr);
    if (!startAt(p, options.startOrder, 0)) {
        reportFailure(failureReason());
        finishSong(p);
        return SongEnd::Failed;
    }
    if (from > 0) {
        if (from >= p.totalFrames) {
            char length[32];
            std::snprintf(length, sizeof length, "%.3f", double(p.totalFrames) / rate);
            char asked[32];
            std::snprintf(asked, sizeof asked, "%g", options.from);
            reportFailure(std::string("--from ") + asked + " is past the end of " + p.path + ", " + length + " s long");
            finishSong(p);
            return SongEnd::BadStart;
        }
        if (!seekTo(p, from)) {
            reportFailure(failureReason());
            finishSong(p);
            return SongEnd::Failed;
        }
    }

    for (;;) {
        topUp(p);
        if (p.refused) {
            reportFailure(failureReason());
            finishSong(p);
            return SongEnd::Failed;
        }
        Key key = waitForKey(terminal.view ? refreshMilliseconds : quietLookMilliseconds);
        if (quitSignal) {
            finishSong(p);
            return SongEnd::Quit;
        }
        if (suspendRequested) {
            suspendRequested = 0;
            holdDevice(true);
            suspendHere();
            if (!p.paused) holdDevice(false);
        }
        switch (key) {
        case Key::None: break;
        case Key::Pause:
            p.paused = !p.paused;
            holdDevice(p.paused);
            break;
        case Key::Previous:
        case Key::Next: {
            // From the order being heard, not the one being rendered.
            int64_t heard = framesHeard();
            TickRecord tick{};
            int32_t order = tickAt(p.tickBase + heard, tick) ? tick.order : p.startOrder;
            int32_t target = key == Key::Next ? order + 1 : std::max(order - 1, 0);
            if (target >= p.orders) {
                finishSong(p);
                return SongEnd::NextSong;
            }
            if (!startAt(p, target, p.baseFrames + heard)) {
                reportFailure(failureReason());
                finishSong(p);
                return SongEnd::Failed;
            }
            break;
        }
        case Key::Back:
        case Key::Forward: {
            const int64_t heard = p.baseFrames + framesHeard();
            const int64_t target = heard + (key == Key::Forward ? seekStepFrames : -seekStepFrames);
            if (target >= p.totalFrames) {
                finishSong(p);
                return SongEnd::NextSong;
            }
            if (!seekTo(p, target)) {
                reportFailure(failureReason());
                finishSong(p);
                return SongEnd::Failed;
            }
            break;
        }
        case Key::Details: showDetails = !showDetails; break;
        case Key::NextSong: finishSong(p); return SongEnd::NextSong;
        case Key::Quit: finishSong(p); return SongEnd::Quit;
        }
        int64_t heard = framesHeard();
        TickRecord tick{};
        bool known = options.showMixing ? newestTick(tick) : tickAt(p.tickBase + heard, tick);
        if (p.endFrame >= 0 && heard >= p.endFrame) {
            if (terminal.view) showStatus(p, p.endFrame, known ? &tick : nullptr);
            finishSong(p);
            return SongEnd::Finished;
        }
        if (terminal.view) {
            int64_t shown = heard;
            if (options.showMixing && known) shown = tick.frame - p.tickBase;
            showStatus(p, shown, known ? &tick : nullptr);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    if (!openDevice()) {
        std::fprintf(stderr, "xmplay: %s\n", failureReason());
        return 1;
    }
    setUpTerminal();

    bool anyFailed = false;
    bool badStart = false;
    bool quit = false;
    do {
        bool anyPlayed = false;
        for (int32_t i = 0; i < int32_t(options.songs.size()) && !quit && !quitSignal; ++i) {
            SongEnd end = playOne(options, i);
            if (end == SongEnd::Failed) anyFailed = true;
            if (end == SongEnd::BadStart) badStart = true;
            if (end != SongEnd::Failed && end != SongEnd::BadStart) anyPlayed = true;
            if (end == SongEnd::Quit) quit = true;
        }
        // A list of nothing but failures would only repeat its errors.
        if (!anyPlayed) break;
    } while (options.loop && !quit && !quitSignal);

    // Asked to quit, the process ends at once and the device with it:
    // closing it first would wait for SDL's audio thread to finish handing
    // over its buffer, up to a fifth of a second.
    const bool quitting = quit || quitSignal;
    if (!quitting) closeDevice();
    leaveKeyMode();
    if (quitSignal) {
        // Ended as the signal asks, so that a shell loop around us stops too.
        signal(quitSignal, SIG_DFL);
        raise(quitSignal);
    }
    int status = anyFailed ? 1 : 0;
    if (badStart) {
        std::fputs(tool.usage, stderr);
        status = 2;
    }
    if (quitting) {
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
    return status;
}
