// The display set-up and teardown, and the show window's events, against a
// platform layer that records what it is asked and can refuse any step.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/display.h"
#include "shell/display.h"
#include "shell/window.h"

namespace {
struct FakePlatform {
    // What the fake machine offers.
    bool hasMode = true;
    int maxDepthBits = 32;
    bool canMakeWindow = true;
    bool canCreateContext = true;
    bool canMakeCurrent = true;
    bool switchesMode = true;
    bool hasLock = true;
    bool hasUnlock = true;
    // What the show changed and has not put back.
    bool videoStarted = false;
    bool cursorHidden = false;
    bool windowExists = false;
    bool contextExists = false;
    bool screenSaverOff = false;
    bool vertexArrayOn = false;
    int presented = 0;
    std::vector<std::string> calls;
};

FakePlatform fake;

void lockStub(GLint, GLsizei) {}
void unlockStub() {}
}

void platformStartVideo() { fake.calls.push_back("start video"); fake.videoStarted = true; }
void platformStopVideo()
{
    fake.calls.push_back("stop video");
    fake.videoStarted = false;
    // Seen by the tests whose process ends inside the call under test.
    std::fprintf(stderr, "display closed: cursor %s, screen saver %s, window %s\n",
                 fake.cursorHidden ? "hidden" : "shown", fake.screenSaverOff ? "off" : "on",
                 fake.windowExists ? "left" : "gone");
}
bool platformFindMode(int width, int height, int bitsPerPixel)
{
    fake.calls.push_back("find mode " + std::to_string(width) + "x" + std::to_string(height) +
                         "x" + std::to_string(bitsPerPixel));
    return fake.hasMode;
}
void platformHideCursor() { fake.calls.push_back("hide cursor"); fake.cursorHidden = true; }
void platformShowCursor() { fake.calls.push_back("show cursor"); fake.cursorHidden = false; }
WindowResult platformCreateWindow(const char* title, int width, int height, int depthBits)
{
    fake.calls.push_back(std::string("window \"") + title + "\" " + std::to_string(width) + "x" +
                         std::to_string(height) + " depth " + std::to_string(depthBits));
    if (!fake.canMakeWindow) {
        return WindowResult::NoWindow;
    }
    if (depthBits > fake.maxDepthBits) {
        return WindowResult::NoPixelFormat;
    }
    fake.windowExists = true;
    return WindowResult::Created;
}
void platformDestroyWindow() { fake.calls.push_back("destroy window"); fake.windowExists = false; }
bool platformCreateContext()
{
    fake.calls.push_back("create context");
    fake.contextExists = fake.canCreateContext;
    return fake.canCreateContext;
}
bool platformMakeCurrent() { fake.calls.push_back("make current"); return fake.canMakeCurrent; }
void platformDeleteContext() { fake.calls.push_back("delete context"); fake.contextExists = false; }
void platformDisableScreenSaver() { fake.calls.push_back("screen saver off"); fake.screenSaverOff = true; }
void platformEnableScreenSaver() { fake.calls.push_back("screen saver on"); fake.screenSaverOff = false; }
void platformShowWindow() { fake.calls.push_back("show window"); }
bool platformDisplayInMode()
{
    fake.calls.push_back("check mode");
    return fake.switchesMode;
}
void* platformGetProcAddress(const char* name)
{
    fake.calls.push_back(std::string("look up ") + name);
    const std::string wanted = name;
    if (wanted == "glLockArraysEXT" && fake.hasLock) {
        return reinterpret_cast<void*>(&lockStub);
    }
    if (wanted == "glUnlockArraysEXT" && fake.hasUnlock) {
        return reinterpret_cast<void*>(&unlockStub);
    }
    return nullptr;
}
void platformEnableVertexArray() { fake.calls.push_back("vertex array on"); fake.vertexArrayOn = true; }
void platformDisableVertexArray() { fake.calls.push_back("vertex array off"); fake.vertexArrayOn = false; }
void platformSwapBuffers() { ++fake.presented; }

namespace {
const std::vector<std::string> fullSetUp = {
    "start video",
    "find mode 640x480x32",
    "hide cursor",
    "window \"Fernhollow v0.2a\" 640x480 depth 32",
    "create context",
    "make current",
    "screen saver off",
    "show window",
    "check mode",
    "look up glLockArraysEXT",
    "look up glUnlockArraysEXT",
    "vertex array on",
};

std::vector<std::string> firstCalls(size_t count)
{
    return {fullSetUp.begin(), fullSetUp.begin() + count};
}

struct SetUpCase {
    const char* name;
    void (*refuse)(FakePlatform&);
    int code;
    std::vector<std::string> calls;
};

const SetUpCase setUpCases[] = {
    {"everything works", [](FakePlatform&) {}, DisplayOk, fullSetUp},
    {"no 640x480x32 mode", [](FakePlatform& f) { f.hasMode = false; }, DisplayModeRefused,
     firstCalls(2)},
    {"no window at all", [](FakePlatform& f) { f.canMakeWindow = false; }, DisplayNoWindow,
     firstCalls(4)},
    {"no depth buffer of 16 bits or more", [](FakePlatform& f) { f.maxDepthBits = 8; },
     DisplayNoPixelFormat,
     {"start video", "find mode 640x480x32", "hide cursor",
      "window \"Fernhollow v0.2a\" 640x480 depth 32", "window \"Fernhollow v0.2a\" 640x480 depth 24",
      "window \"Fernhollow v0.2a\" 640x480 depth 16"}},
    {"no context", [](FakePlatform& f) { f.canCreateContext = false; }, DisplayNoContext,
     firstCalls(5)},
    {"context cannot be made current", [](FakePlatform& f) { f.canMakeCurrent = false; },
     DisplayNoContext, firstCalls(6)},
    {"mode listed but not taken when the window shows",
     [](FakePlatform& f) { f.switchesMode = false; }, DisplayModeRefused, firstCalls(9)},
    {"no glLockArraysEXT", [](FakePlatform& f) { f.hasLock = false; }, DisplayNoCompiledArrays,
     firstCalls(11)},
    {"no glUnlockArraysEXT", [](FakePlatform& f) { f.hasUnlock = false; },
     DisplayNoCompiledArrays, firstCalls(11)},
};

const std::vector<std::string> teardown = {
    "vertex array off", "delete context", "destroy window", "show cursor", "screen saver on",
    "stop video",
};
}

TEST(Display, SetUpStopsAtTheFirstRefusalWithItsCode)
{
    for (const SetUpCase& c : setUpCases) {
        SCOPED_TRACE(c.name);
        fake = FakePlatform{};
        c.refuse(fake);
        EXPECT_EQ(openDisplay(), c.code);
        EXPECT_EQ(fake.calls, c.calls);
    }
}

TEST(Display, TeardownPutsBackWhateverTheSetUpChanged)
{
    for (const SetUpCase& c : setUpCases) {
        SCOPED_TRACE(c.name);
        fake = FakePlatform{};
        c.refuse(fake);
        openDisplay();
        fake.calls.clear();
        closeDisplay();
        EXPECT_EQ(fake.calls, teardown);
        EXPECT_FALSE(fake.videoStarted);
        EXPECT_FALSE(fake.cursorHidden);
        EXPECT_FALSE(fake.windowExists);
        EXPECT_FALSE(fake.contextExists);
        EXPECT_FALSE(fake.screenSaverOff);
        EXPECT_FALSE(fake.vertexArrayOn);
    }
}

TEST(Display, TwentyFourDepthBitsStillStartTheShow)
{
    fake = FakePlatform{};
    fake.maxDepthBits = 24;
    EXPECT_EQ(openDisplay(), DisplayOk);
    EXPECT_EQ(fake.calls[3], "window \"Fernhollow v0.2a\" 640x480 depth 32");
    EXPECT_EQ(fake.calls[4], "window \"Fernhollow v0.2a\" 640x480 depth 24");
    EXPECT_EQ(fake.calls[5], "create context");
    EXPECT_TRUE(fake.vertexArrayOn);
    closeDisplay();
}

TEST(Display, CompiledArrayEntryPointsComeFromTheContext)
{
    fake = FakePlatform{};
    ASSERT_EQ(openDisplay(), DisplayOk);
    EXPECT_EQ(lockArrays, &lockStub);
    EXPECT_EQ(unlockArrays, &unlockStub);
    presentFrame();
    presentFrame();
    EXPECT_EQ(fake.presented, 2);
    closeDisplay();
}

namespace {
SDL_Event keyDown(SDL_Keycode key, Uint16 modifiers = KMOD_NONE, Uint8 repeat = 0)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    return event;
}

SDL_Event keyUp(SDL_Keycode key)
{
    SDL_Event event = keyDown(key);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    return event;
}

SDL_Event windowEvent(SDL_WindowEventID id)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = id;
    return event;
}

SDL_Event plainEvent(Uint32 type)
{
    SDL_Event event{};
    event.type = type;
    return event;
}

struct EventCase {
    const char* name;
    SDL_Event event;
};

void openTheShow()
{
    fake = FakePlatform{};
    ASSERT_EQ(openDisplay(), DisplayOk);
    fake.calls.clear();
}
}

TEST(WindowDeathTest, EscapeAndCloseRequestsRestoreTheDisplayAndExitWithZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const EventCase ending[] = {
        {"Escape", keyDown(SDLK_ESCAPE)},
        {"Escape held", keyDown(SDLK_ESCAPE, KMOD_NONE, 1)},
        {"Escape with Shift", keyDown(SDLK_ESCAPE, KMOD_LSHIFT)},
        {"Alt+F4", keyDown(SDLK_F4, KMOD_LALT)},
        {"AltGr+F4", keyDown(SDLK_F4, KMOD_RALT)},
        {"close request", windowEvent(SDL_WINDOWEVENT_CLOSE)},
    };
    for (const EventCase& c : ending) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                openTheShow();
                windowProc(c.event);
            },
            testing::ExitedWithCode(0),
            "display closed: cursor shown, screen saver on, window gone");
    }
}

TEST(Window, OtherEventsChangeNothing)
{
    const EventCase ignored[] = {
        {"Escape released", keyUp(SDLK_ESCAPE)},
        {"a letter", keyDown(SDLK_a)},
        {"space held", keyDown(SDLK_SPACE, KMOD_NONE, 1)},
        {"F4 alone", keyDown(SDLK_F4)},
        {"Ctrl+F4", keyDown(SDLK_F4, KMOD_LCTRL)},
        {"Alt alone", keyDown(SDLK_LALT, KMOD_LALT)},
        {"focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
        {"window hidden", windowEvent(SDL_WINDOWEVENT_HIDDEN)},
        {"mouse moved", plainEvent(SDL_MOUSEMOTION)},
        // The main loop's business, not the window's.
        {"quit request", plainEvent(SDL_QUIT)},
    };
    for (const EventCase& c : ignored) {
        SCOPED_TRACE(c.name);
        openTheShow();
        windowProc(c.event);
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_TRUE(fake.windowExists);
        EXPECT_TRUE(fake.cursorHidden);
    }
    closeDisplay();
}
