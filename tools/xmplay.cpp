// xmplay: plays XM songs live through the engine on the show's own sound
// path (the ring, the streaming thread and the device), with a status view
// on a terminal.
//
//   xmplay SONG.xm [MORE.xm ...] [--loop] [--start ORDER] [--seconds S]
//
// A song ends where xmrender's render of it would end: at the first row start
// that comes back to an order position and row already played (other than by
// a pattern loop), after --seconds, or after 10 minutes. From its last frame
// on the device gets silence, so it is handed exactly what xmrender writes.
//
// The ring puts the mixer about two seconds ahead of the device, so nothing
// the mixer's side knows is what is being heard: the engine tells each tick
// with the frame it starts at (tools/xmplay/view.h), and the view looks up
// the tick under the device's play position.
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "platform/failure.h"
#include "tools/shared/toolkit.h"
#include "tools/xmplay/terminal.h"
#include "tools/xmplay/view.h"

namespace {

constexpr int32_t bytesPerFrame = 4;
constexpr int refreshMilliseconds = 50;
// Off a terminal the main thread only watches for the song's end, which
// the ring has made silent already: no need to look as often.
constexpr int quietLookMilliseconds = 100;

struct Options {
    std::vector<std::string> songs;
    bool loop = false;
    int32_t startOrder = 0;
    double seconds = -1.0;     // below 0: until the song would repeat
    bool showMixing = false;   // the view follows the mixer instead of the device
};

constexpr ToolText tool{
    "xmplay",
    "usage: xmplay SONG.xm [MORE.xm ...] [--loop] [--start ORDER] [--seconds S]\n",
    "\n"
    "Plays XM songs through the show's replayer, mixer and output stream on the\n"
    "sound device (SDL audio; SDL_AUDIODRIVER chooses the driver).\n"
    "\n"
    "  --loop           play the list again and again\n"
    "  --start ORDER    start each song at row 0 of that order position (an ORDER\n"
    "                   past a song's order list is a bad argument)\n"
    "  --seconds S      play S seconds of each song, from its start and from each\n"
    "                   jump; without it a song ends where it would repeat (as\n"
    "                   xmrender finds it), or after 10 minutes\n"
    "  --show-mixing    the view follows the mixer, about two seconds ahead of the\n"
    "                   sound, instead of the device\n"
    "  --version        print the version\n"
    "\n"
    "On a terminal: space pauses and resumes, left and right go to the previous\n"
    "and next order position, n to the next song, q or Escape quits.\n"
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

// Everything that plays the songs, one after another, on the one device.
Player* player = nullptr;

struct SongPlay {
    const Module* song = nullptr;
    std::string path;
    std::string title;
    int32_t index = 0;             // in the list, from 0
    int32_t listLength = 0;
    bool fixedLength = false;      // --seconds: each playback lasts that long
    int64_t limit = 0;             // frames a playback lasts at most
    SongScan scan;                 // from the order the song was started at
    int32_t startOrder = 0;        // of the current playback
    int64_t baseFrames = 0;        // song time at the current playback's start
    int64_t totalFrames = 0;       // song time at its end
    uint32_t lastBytes = 0;        // the device's count at the last look
    int64_t heardBytes = 0;        // since the current playback's start
    bool paused = false;
};

// Plays the song from row 0 of `order`, with fresh state, after the ring was
// flushed: what the device gets from here is xmrender --start ORDER, up to
// where the song ends. `heard` is the song time being heard now.
bool startAt(SongPlay& p, int32_t order, int64_t heard)
{
    // The ring's old sound stops at once, not after the work below.
    pauseAudio(player, true);
    stopSong(player);

    RenderPlan plan;
    plan.startOrder = order;
    plan.observer = logTick;
    plan.context = player;
    const int64_t reached = size_t(order) < p.scan.orderStarts.size() ? p.scan.orderStarts[size_t(order)] : -1;
    if (order == p.scan.startOrder && heard == 0) {
        // The song's own start.
        p.baseFrames = 0;
        plan.limitFrames = p.limit;
        p.totalFrames = p.scan.frames;
    } else if (!p.fixedLength && reached >= 0) {
        // A place on the song's own way: it goes on from the time it is
        // reached there and ends where it would have ended, so the total
        // stays what it was.
        p.baseFrames = reached;
        plan.limitFrames = std::max<int64_t>(p.scan.frames - reached, 0);
        plan.playedBefore = &p.scan;
        p.totalFrames = p.scan.frames;
    } else {
        // A playback of its own from there: --seconds long, or an order the
        // song never reaches by itself.
        p.baseFrames = reached >= 0 ? reached : heard;
        plan.limitFrames = p.limit;
        p.totalFrames = p.baseFrames + scanSong(player, order, p.limit).frames;
    }
    p.startOrder = order;
    clearTickLog(terminal.view);
    if (!playSong(player, plan)) return false;
    pauseAudio(player, false);
    p.paused = false;
    p.lastBytes = 0;
    p.heardBytes = 0;
    return true;
}

int64_t heardFrames(SongPlay& p)
{
    uint32_t bytes = bytesPlayedSinceStart(player);
    p.heardBytes += uint32_t(bytes - p.lastBytes);
    p.lastBytes = bytes;
    return p.heardBytes / bytesPerFrame;
}

void showStatus(const SongPlay& p, int64_t heard, const TickRecord* tick)
{
    drawStatus(StatusLine{p.index, p.listLength, p.path, p.title, p.baseFrames + heard, p.totalFrames,
                          p.song->songLength, p.song->channelCount, p.paused},
               tick);
}

// Leaves the song: the device held, the streaming thread ended, the song
// freed. The next start hands the device a new ring.
void finishSong(SongPlay& p)
{
    // Whatever the ring holds past the position is not to be heard.
    pauseAudio(player, true);
    stopSong(player);
    closeSong(player);
    p.song = nullptr;
}

SongEnd playOne(const Options& options, int32_t index)
{
    SongPlay p;
    p.fixedLength = options.seconds >= 0;
    p.limit = int64_t(std::floor((p.fixedLength ? options.seconds : longestSongSeconds) * engineRate));
    p.path = options.songs[size_t(index)];
    p.index = index;
    p.listLength = int32_t(options.songs.size());
    std::vector<uint8_t> bytes;
    if (!readWholeFile(p.path, bytes)) {
        reportFailure(failureReason());
        return SongEnd::Failed;
    }
    p.song = openSong(player, bytes.data(), bytes.size()) ? songOf(player) : nullptr;
    if (!p.song) {
        reportFailure(p.path + " is not an XM song that can be played (" + failureReason() + ")");
        return SongEnd::Failed;
    }
    if (options.startOrder >= p.song->songLength) {
        reportFailure("--start " + std::to_string(options.startOrder) + " is past the end of " + p.path + "'s " +
                      std::to_string(p.song->songLength) + " order positions");
        closeSong(player);
        return SongEnd::BadStart;
    }
    p.title = songTitle(bytes);
    p.scan = scanSong(player, options.startOrder, p.limit);
    if (!startAt(p, options.startOrder, 0)) {
        reportFailure(failureReason());
        finishSong(p);
        return SongEnd::Failed;
    }

    for (;;) {
        Key key = waitForKey(terminal.view ? refreshMilliseconds : quietLookMilliseconds);
        if (quitSignal) {
            finishSong(p);
            return SongEnd::Quit;
        }
        if (suspendRequested) {
            suspendRequested = 0;
            pauseAudio(player, true);
            suspendHere();
            if (!p.paused) pauseAudio(player, false);
        }
        switch (key) {
        case Key::None: break;
        case Key::Pause:
            p.paused = !p.paused;
            pauseAudio(player, p.paused);
            break;
        case Key::Previous:
        case Key::Next: {
            // From the order being heard, not the one being mixed.
            int64_t heard = heardFrames(p);
            TickRecord tick{};
            int32_t order = tickAt(heard, tick) ? tick.order : p.startOrder;
            int32_t target = key == Key::Next ? order + 1 : std::max(order - 1, 0);
            if (target >= p.song->songLength) {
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
        case Key::NextSong: finishSong(p); return SongEnd::NextSong;
        case Key::Quit: finishSong(p); return SongEnd::Quit;
        }
        int64_t heard = heardFrames(p);
        TickRecord tick{};
        bool known = options.showMixing ? newestTick(tick) : tickAt(heard, tick);
        int64_t end = playbackEndFrame(player);
        if (end >= 0 && heard >= end) {
            if (terminal.view) showStatus(p, end, known ? &tick : nullptr);
            finishSong(p);
            return SongEnd::Finished;
        }
        if (terminal.view) {
            int64_t shown = heard;
            if (options.showMixing && known) shown = tick.frame;
            showStatus(p, shown, known ? &tick : nullptr);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    player = createPlayer();
    if (!player || !openPlaybackDevice(player)) {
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

    closePlaybackDevice(player);
    destroyPlayer(player);
    leaveKeyMode();
    if (quitSignal) {
        // Ended as the signal asks, so that a shell loop around us stops too.
        signal(quitSignal, SIG_DFL);
        raise(quitSignal);
    }
    if (badStart) {
        std::fputs(tool.usage, stderr);
        return 2;
    }
    return anyFailed ? 1 : 0;
}
