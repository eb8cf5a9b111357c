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
    // What a failing step says, as the real ones do.
    const char* displayReason = "no display (fake)";
    const char* songReason = "the song is bad (fake)";
    ScreenRequest screen{};
    int frames = 0;
    std::function<void(int frame)> duringFrame = [](int) {};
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
    // No sound device is no reason to stop, and not the reason for anything later.
    return failWith("no sound device (fake)");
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
bool startPlayback(Player*, Module* song) { log("start playback of " + songName(song)); return true; }
bool freeModule(Player*) { log("free the song"); return true; }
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
    "open display", "set up scene", "start clock", "make player", "register callbacks", "open audio 44100",
    "open module REMIX2.XM", "start playback of the song",
};

// One frame: the clock advances, then the frame is drawn with the reading
// before the advance for the panel colour.
std::vector<std::string> frame(int n)
{
    return {"advance clock", "draw " + std::to_string(n - 1) + " to " + std::to_string(n), "present"};
}

const std::vector<std::string> orderlyEnd = {"free the song", "close audio", "release player", "close display"};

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
                     DisplayNoCompiledArrays}) {
        SCOPED_TRACE(code);
        fakes = Fakes{};
        fakes.displayCode = code;
        EXPECT_EQ(runShow(), 1);
        EXPECT_EQ(fakes.calls, (std::vector<std::string>{"open display", "close display"}));
    }
}

TEST_F(Entry, ASongThatCannotBeLoadedEndsWithOneAfterTheTeardown)
{
    fakes.songLoads = false;
    EXPECT_EQ(runShow(), 1);
    EXPECT_EQ(fakes.calls,
              (std::vector<std::string>{"open display", "set up scene", "start clock", "make player",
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
        {"song", [](Fakes& f) { f.songLoads = false; }, "fernhollow: the song is bad (fake)\n"},
        // A loader that said nothing: the sound device's complaint is not
        // the reason, the song is.
        {"song, silently", [](Fakes& f) { f.songLoads = false; f.songReason = nullptr; },
         "fernhollow: the show's song REMIX2.XM could not be loaded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes = Fakes{};
        c.arrange(fakes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(runShow(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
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
