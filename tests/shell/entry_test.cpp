// The entry's start-up order, its ways out and its main loop, with every
// subsystem it drives replaced by a fake that logs the call. Events travel
// through SDL's real queue.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/output.h"
#include "module/stream.h"
#include "module/xmloader.h"
#include "shell/display.h"
#include "shell/entry.h"
#include "shell/window.h"
#include "show/scene.h"

namespace {
struct Fakes {
    int displayCode = DisplayOk;
    bool songLoads = true;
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

int openDisplay() { log("open display"); return fakes.displayCode; }
void closeDisplay() { log("close display"); }
void presentFrame() { log("present"); }
int setupScene() { log("set up scene"); return 0; }
void drawFrame()
{
    log("draw");
    fakes.duringFrame(++fakes.frames);
}
void registerStreamCallbacks(StreamOpen open, StreamClose close, StreamRead read, StreamSeek seek,
                             StreamTell tell)
{
    log("register callbacks");
    fakes.registered = {open, close, read, seek, tell};
}
void* resourceOpen(const char*) { return nullptr; }
void resourceClose(void*) {}
int32_t resourceRead(void*, int32_t, void*) { return 0; }
void* resourceSeek(void* handle, int32_t, int32_t) { return handle; }
int32_t resourceTell(void*) { return 0; }
bool openAudio(int32_t rate) { log("open audio " + std::to_string(rate)); return true; }
void closeAudio() { log("close audio"); }
Module* openModule(const char* name)
{
    log(std::string("open module ") + name);
    return fakes.songLoads ? theSong : nullptr;
}
bool startPlayback(Module* song) { log("start playback of " + songName(song)); return true; }
bool freeModule(Module* song) { log("free " + songName(song)); return song != nullptr; }
void windowProc(const SDL_Event& event)
{
    log(event.type == SDL_QUIT ? "window got quit" : "window event " + std::to_string(event.type));
}

namespace {
const std::vector<std::string> startUp = {
    "open display", "set up scene", "register callbacks", "open audio 44100",
    "open module REMIX2.XM", "start playback of the song",
};

const std::vector<std::string> orderlyEnd = {"free the song", "close audio", "close display"};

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
    EXPECT_EQ(runShow(), 0);
    EXPECT_EQ(fakes.calls,
              concat({startUp, {"draw", "present", "draw", "present", "draw", "present"}, orderlyEnd}));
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
              (std::vector<std::string>{"open display", "set up scene", "register callbacks",
                                        "open audio 44100", "open module REMIX2.XM", "close audio",
                                        "close display"}));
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
              concat({startUp,
                      {windowUserEvent, windowUserEvent, windowUserEvent, "draw", "present", "draw",
                       "present", windowUserEvent, windowUserEvent},
                      orderlyEnd}));
}
