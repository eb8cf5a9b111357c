// The entry's start-up order, its ways out and its main loop, with every
// subsystem it drives replaced by a fake that logs the call. Events travel
// through SDL's real queue.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/output.h"
#include "audio/player.h"
#include "module/stream.h"
#include "platform/events.h"
#include "platform/failure.h"
#include "shell/clock.h"
#include "shell/display.h"
#include "shell/entry.h"
#include "show/scene.h"

namespace {
struct Fakes {
    int displayCode = DisplayOk;
    bool songLoads = true;
    bool audioOpens = true;
    bool playbackStarts = true;
    // What a failing step says, as the real ones do.
    const char* displayReason = "no display (fake)";
    const char* songReason = "the song is bad (fake)";
    ScreenRequest screen{};
    int frames = 0;
    std::function<void(int frame)> duringFrame = [](int) {};
    // The window is hidden for so many more waits for events.
    int hiddenWaits = 0;
    StreamCallbacks registered{};
    std::vector<std::string> calls;
};

Fakes fakes;
Module* const theSong = reinterpret_cast<Module*>(0x5046);

void log(const std::string& call) { fakes.calls.push_back(call); }

std::string songName(Module* song)
{
    return song == theSong ? "the song" : song == nullptr ? "none" : "another song";
}
}

int openDisplay(const ScreenRequest& screen)
{
    log("open display");
    fakes.screen = screen;
    if (fakes.displayCode != DisplayOk && fakes.displayReason != nullptr) {
        failWith("%s", fakes.displayReason);
    }
    return fakes.displayCode;
}
void closeDisplay() { log("close display"); }
void presentFrame() { log("present"); }
int setupScene() { log("set up scene"); return 0; }
void startClock() { log("start clock"); }
void advanceClock()
{
    log("advance clock");
    sceneTime += 1.0f;
}
void setClock(float t) { sceneTime = t; }
void drawFrame(float previousTime)
{
    log("draw " + std::to_string(static_cast<int>(previousTime)) + " to " + std::to_string(static_cast<int>(sceneTime)));
    fakes.duringFrame(++fakes.frames);
}
// The player is real (its record), everything it would do is faked.
void* allocateRingMemory(size_t, size_t) { return nullptr; }
PlatformThread* startThread(int (*)(void*), void*, ThreadPriority) { return nullptr; }
Player* createPlayer()
{
    log("make player");
    return new Player{};
}
void destroyPlayer(Player* player)
{
    log("release player");
    delete player;
}
void registerStreamCallbacks(StreamCallbacks* table, StreamOpen open, StreamClose close, StreamRead read,
                             StreamSeek seek, StreamTell tell)
{
    log("register callbacks");
    *table = {open, close, read, seek, tell};
    fakes.registered = *table;
}
void* resourceOpen(const char*) { return nullptr; }
void resourceClose(void*) {}
int32_t resourceRead(void*, int32_t, void*) { return 0; }
void* resourceSeek(void* handle, int32_t, int32_t) { return handle; }
int32_t resourceTell(void*) { return 0; }
bool openAudio(Player*, int32_t rate)
{
    log("open audio " + std::to_string(rate));
    return fakes.audioOpens || failWith("no sound device (fake)");
}
void closeAudio(Player*) { log("close audio"); }
Module* openModule(Player*, const char* name)
{
    log(std::string("open module ") + name);
    if (!fakes.songLoads && fakes.songReason != nullptr) {
        failWith("%s", fakes.songReason);
    }
    return fakes.songLoads ? theSong : nullptr;
}
bool startPlayback(Player*, Module* song)
{
    log("start playback of " + songName(song));
    return fakes.playbackStarts || failWith("no sound: the ring cannot be stored (fake)");
}
bool freeModule(Player*) { log("free the song"); return true; }
void platformCatchQuitSignals() { log("catch quit signals"); }
void platformBeginEnd() { log("bound the end"); }
void platformEndDone() { log("end done"); }
bool platformWindowHidden() { return fakes.hiddenWaits > 0; }
void platformAwaitEvent()
{
    log("await event");
    --fakes.hiddenWaits;
}
PendingEvent platformTakeEvent()
{
    SDL_Event event;
    if (SDL_PollEvent(&event) == 0) {
        return PendingEvent::None;
    }
    if (event.type == SDL_QUIT) {
        return PendingEvent::Quit;
    }
    log("window event " + std::to_string(event.type));
    return PendingEvent::Handled;
}

namespace {
const std::vector<std::string> startUp = {
    "catch quit signals", "open display", "set up scene", "start clock", "make player", "register callbacks", "open audio 44100",
    "open module REMIX2.XM", "start playback of the song",
};

// One frame: the clock advances, then the frame is drawn with the reading
// before the advance for the panel colour.
std::vector<std::string> frame(int n)
{
    return {"advance clock", "draw " + std::to_string(n - 1) + " to " + std::to_string(n), "present"};
}

const std::vector<std::string> orderlyEnd = {"bound the end", "free the song", "close audio", "release player",
                                             "close display", "end done"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

void post(Uint32 type)
{
    SDL_Event event{};
    event.type = type;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

class Entry : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override
    {
        fakes = Fakes{};
        sceneTime = 0.0f;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
};

const Uint32 userEvent = SDL_USEREVENT;
const std::string windowUserEvent = "window event " + std::to_string(SDL_USEREVENT);
}

TEST_F(Entry, StartsUpInOrderAndEndsInOrderOnAQuitRequest)
{
    fakes.duringFrame = [](int frame) {
        if (frame == 3) {
            post(SDL_QUIT);
        }
    };
    EXPECT_EQ(runShow({ScreenKind::Window, 2}), 0);
    EXPECT_EQ(fakes.calls, concat({startUp, frame(1), frame(2), frame(3), orderlyEnd}));
    EXPECT_EQ(fakes.screen.kind, ScreenKind::Window);
    EXPECT_EQ(fakes.screen.scale, 2);
    EXPECT_EQ(fakes.registered.open, &resourceOpen);
    EXPECT_EQ(fakes.registered.close, &resourceClose);
    EXPECT_EQ(fakes.registered.read, &resourceRead);
    EXPECT_EQ(fakes.registered.seek, &resourceSeek);
    EXPECT_EQ(fakes.registered.tell, &resourceTell);
}

TEST_F(Entry, ADisplayThatCannotBeSetUpIsRestoredAndEndsWithOne)
{
    for (int code : {DisplayModeRefused, DisplayNoWindow, DisplayNoPixelFormat, DisplayNoContext,
                     DisplayNoCompiledArrays, DisplayNoFramebuffer, DisplayWindowTooLarge}) {
        SCOPED_TRACE(code);
        fakes = Fakes{};
        fakes.displayCode = code;
        // A window too large is a refused option, as any other.
        EXPECT_EQ(runShow(), code == DisplayWindowTooLarge ? 2 : 1);
        EXPECT_EQ(fakes.calls, (std::vector<std::string>{"catch quit signals", "open display", "close display"}));
    }
}

TEST_F(Entry, ASongThatCannotBeLoadedEndsWithOneAfterTheTeardown)
{
    fakes.songLoads = false;
    EXPECT_EQ(runShow(), 1);
    EXPECT_EQ(fakes.calls,
              (std::vector<std::string>{"catch quit signals", "open display", "set up scene", "start clock", "make player",
                                        "register callbacks", "open audio 44100", "open module REMIX2.XM",
                                        "close audio", "release player", "close display"}));
}

TEST_F(Entry, AFailedStartSaysWhyInOneLine)
{
    struct Case {
        const char* name;
        void (*arrange)(Fakes&);
        const char* line;
    };
    const Case cases[] = {
        {"display", [](Fakes& f) { f.displayCode = DisplayModeRefused; }, "fernhollow: no display (fake)\n"},
        {"window too large", [](Fakes& f) { f.displayCode = DisplayWindowTooLarge; },
         "fernhollow: no display (fake) (see --help)\n"},
        {"song", [](Fakes& f) { f.songLoads = false; }, "fernhollow: the song is bad (fake)\n"},
        // A loader that said nothing: the sound device's complaint is not
        // the reason, the song is.
        {"song, silently", [](Fakes& f) { f.songLoads = false; f.songReason = nullptr; f.audioOpens = false; },
         "fernhollow: the show's song REMIX2.XM could not be loaded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes = Fakes{};
        c.arrange(fakes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(runShow(), fakes.displayCode == DisplayWindowTooLarge ? 2 : 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

// Silence is no failure, but the user hears why: one line, once, and the
// show runs on and ends with 0.
TEST_F(Entry, AShowWithoutSoundSaysWhyOnceAndPlaysOn)
{
    struct Case {
        const char* name;
        bool audioOpens;
        bool playbackStarts;
        const char* line;
    };
    const Case cases[] = {
        {"sound", true, true, ""},
        {"no device", false, true, "fernhollow: no sound: no sound device (fake)\n"},
        {"the playback refused", true, false, "fernhollow: no sound: the ring cannot be stored (fake)\n"},
        {"both", false, false, "fernhollow: no sound: no sound device (fake)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes = Fakes{};
        fakes.audioOpens = c.audioOpens;
        fakes.playbackStarts = c.playbackStarts;
        sceneTime = 0.0f;
        fakes.duringFrame = [](int frame) {
            if (frame == 2) {
                post(SDL_QUIT);
            }
        };
        testing::internal::CaptureStderr();
        EXPECT_EQ(runShow(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(fakes.calls, concat({startUp, frame(1), frame(2), orderlyEnd}));
    }
}

TEST_F(Entry, PendingEventsAreAllHandledBeforeTheNextFrame)
{
    // Three waiting at the start; two more and then a quit arrive while the
    // second frame is drawn. The quit ends the loop without another frame and
    // never reaches the window.
    for (int i = 0; i < 3; ++i) {
        post(userEvent);
    }
    fakes.duringFrame = [](int frame) {
        if (frame == 2) {
            post(userEvent);
            post(userEvent);
            post(SDL_QUIT);
            post(userEvent);
        }
    };
    EXPECT_EQ(runShow(), 0);
    EXPECT_EQ(fakes.calls,
              concat({startUp, {windowUserEvent, windowUserEvent, windowUserEvent}, frame(1), frame(2),
                      {windowUserEvent, windowUserEvent}, orderlyEnd}));
}

// While the window cannot be seen nothing is drawn or presented; the loop
// waits for events a frame at a time and the clock goes on at each wait, so
// the first frame after is drawn at the time of that moment, its panel
// colour from the reading one wait before. Events that come meanwhile are
// all taken, and a quit ends it in order without a frame.
TEST_F(Entry, AHiddenWindowGetsNoFramesWhileTheClockGoesOn)
{
    post(userEvent);
    fakes.duringFrame = [](int frame) {
        if (frame == 2) {
            fakes.hiddenWaits = 3;
            post(userEvent);
        }
        if (frame == 3) {
            fakes.hiddenWaits = 2;
            post(SDL_QUIT);
        }
    };
    const std::vector<std::string> restingStep = {"advance clock", "await event"};
    EXPECT_EQ(runShow(), 0);
    EXPECT_EQ(fakes.calls,
              concat({startUp, {windowUserEvent}, frame(1), frame(2), {windowUserEvent}, restingStep, restingStep,
                      restingStep, {"advance clock", "draw 5 to 6", "present"}, orderlyEnd}));
}
