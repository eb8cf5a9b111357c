// The display set-up, present and teardown on every kind of screen, and the
// show window's events, against a platform layer that records what it is
// asked and can refuse any step.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/events.h"
#include "platform/failure.h"
#include "shell/display.h"
#include "version.h"

namespace {
// State of the fake machine, kept in the single global below: the platform functions that follow
// read its offers, set its flags and append to its call list, and each test starts from a fresh
// value by assigning FakePlatform{}.
struct FakePlatform {
    // What the fake machine offers.
    bool hasDisplay = true;
    // When false, platformFindMode refuses, so a mode-switch set-up stops after "find mode". The
    // desktop cases show that other screen kinds never ask.
    bool hasMode = true;
    // platformCreateWindow refuses any depth above this with NoPixelFormat. The set-up then asks
    // again with fewer bits: with 8, the record shows tries at 32, 24 and 16 before it gives up;
    // with 24, the second try succeeds.
    int maxDepthBits = 32;
    bool canMakeWindow = true;
    bool canCreateContext = true;
    bool canMakeCurrent = true;
    // Copied into switched by platformDisplayInMode. From then on, platformDrawableSize reports
    // the switched size instead of the drawable size.
    bool switchesMode = true;
    // hasLock and hasUnlock decide whether platformGetProcAddress hands back the stubs or null for
    // the two compiled-array entry points.
    bool hasLock = true;
    bool hasUnlock = true;
    bool hasFramebuffer = true;
    // A refusal here is only recorded. The "vsync refused" case expects DisplayOk and the full
    // call list.
    bool takesVsync = true;
    // Title bar and borders, as the window manager reports them once shown.
    int bordersWidth = 0;
    // Only the height takes part in choosing the default window factor. With usable height 1469
    // and 30 here, a 1440-high window plus its title bar does not fit, so it is resized to
    // 1280x960 after "show window".
    int bordersHeight = 0;
    // A window surface in memory, where GL draws in software.
    bool hasPixelSurface = false;
    int surfaceWidth = 0;
    int surfaceHeight = 0;
    // Counted in pixels, not bytes: the surface vector holds pitch times height uint32 values.
    // Pixels past the width but inside the pitch do not belong to the window.
    int surfacePitch = 0;
    // Filled with 0xDEADBEEF when first sized, so any pixel the present never writes keeps that
    // value and can be told apart from a black bar (0).
    std::vector<uint32_t> surface;
    // Where the window has two buffers that take turns: the second one.
    bool twoBuffers = false;
    std::vector<uint32_t> secondSurface;
    // Which buffer platformPixelSurface hands out next. It flips on each call, so calls alternate
    // between buffer 0 and buffer 1, starting with 0.
    int nextBuffer = 0;
    // What the off-screen picture holds, GL's rows bottom first.
    std::vector<uint32_t> picture;
    int desktopWidth = 1920;
    int desktopHeight = 1080;
    // The space a window may take. With the defaults, 1920x1040 allows factor 2 (1280x960) but not
    // factor 3 (1920x1440).
    int usableWidth = 1920;
    int usableHeight = 1040;
    // The window's GL surface, as a resize leaves it.
    int drawableWidth = 1920;
    int drawableHeight = 1080;
    // The window's surface after a mode switch that was reported done.
    int switchedWidth = 640;
    int switchedHeight = 480;
    bool switched = false;
    // What the show changed and has not put back.
    bool videoStarted = false;
    bool cursorHidden = false;
    bool windowExists = false;
    bool contextExists = false;
    bool screenSaverOff = false;
    bool vertexArrayOn = false;
    bool framebufferExists = false;
    // Counts swaps and pixel shows alike. The tests check the call list instead.
    int presented = 0;
    // Every recorded step as text, in order. The tests compare it whole with the expected lists
    // below.
    std::vector<std::string> calls;
};

FakePlatform fake;

// These stubs do nothing. Their addresses are what the display must store as lockArrays and
// unlockArrays.
void lockStub(GLint, GLsizei) {}
void unlockStub() {}
}

// Gives the first word of a recorded window call. A Window-kind request therefore reads "window
// window ...".
const char* kindName(ScreenKind kind)
{
    switch (kind) {
    case ScreenKind::ModeSwitch: return "mode-switch";
    case ScreenKind::Desktop: return "desktop";
    case ScreenKind::Window: return "window";
    case ScreenKind::Hidden: return "hidden";
    }
    return "?";
}

bool platformStartVideo(ScreenKind)
{
    // The call is recorded before the refusal, so a refused step still ends the expected list; "no
    // display" gives firstCalls(1).
    fake.calls.push_back("start video");
    if (!fake.hasDisplay) {
        // failWith records the reason that failureReason later returns. Its result is the step's
        // failure, as the refused cases expect.
        return failWith("no display (fake)");
    }
    fake.videoStarted = true;
    return true;
}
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
    return fake.hasMode || failWith("no such mode (fake)");
}
void platformDesktopSize(int& width, int& height)
{
    width = fake.desktopWidth;
    height = fake.desktopHeight;
}
void platformUsableSize(int& width, int& height)
{
    width = fake.usableWidth;
    height = fake.usableHeight;
}
void platformHideCursor() { fake.calls.push_back("hide cursor"); fake.cursorHidden = true; }
void platformShowCursor() { fake.calls.push_back("show cursor"); fake.cursorHidden = false; }
// Each attempt is recorded separately, including the ones refused for depth. That is what lets the
// depth fallbacks appear as successive window calls.
WindowResult platformCreateWindow(const char* title, ScreenKind kind, int width, int height, int depthBits)
{
    fake.calls.push_back(std::string(kindName(kind)) + " window \"" + title + "\" " + std::to_string(width) +
                         "x" + std::to_string(height) + " depth " + std::to_string(depthBits));
    if (!fake.canMakeWindow) {
        failWith("no window (fake)");
        return WindowResult::NoWindow;
    }
    if (depthBits > fake.maxDepthBits) {
        failWith("no surface (fake)");
        return WindowResult::NoPixelFormat;
    }
    fake.windowExists = true;
    return WindowResult::Created;
}
void platformDestroyWindow() { fake.calls.push_back("destroy window"); fake.windowExists = false; }
bool platformCreateContext()
{
    fake.calls.push_back("create context");
    // Set from the offer even on failure, so a refused context never counts as existing.
    fake.contextExists = fake.canCreateContext;
    return fake.canCreateContext || failWith("no context (fake)");
}
bool platformMakeCurrent()
{
    fake.calls.push_back("make current");
    return fake.canMakeCurrent || failWith("not current (fake)");
}
bool platformRequestVsync() { fake.calls.push_back("vsync"); return fake.takesVsync; }
void platformDeleteContext() { fake.calls.push_back("delete context"); fake.contextExists = false; }
void platformDisableScreenSaver() { fake.calls.push_back("screen saver off"); fake.screenSaverOff = true; }
void platformEnableScreenSaver() { fake.calls.push_back("screen saver on"); fake.screenSaverOff = false; }
void platformShowWindow() { fake.calls.push_back("show window"); }
void platformWindowBorders(int& width, int& height)
{
    width = fake.bordersWidth;
    height = fake.bordersHeight;
}
void platformResizeWindow(int width, int height)
{
    fake.calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
}
// Records no call, so presents that go through GL do not show it in the record. Without a pixel
// surface, presentFrame takes the framebuffer copy and swap path.
bool platformPixelSurface(PixelSurface& surface)
{
    surface = PixelSurface{};
    if (!fake.hasPixelSurface) {
        return false;
    }
    // resize fills only the newly added elements with the marker. A second call keeps what earlier
    // presents wrote.
    fake.surface.resize(static_cast<size_t>(fake.surfacePitch) * fake.surfaceHeight, 0xDEADBEEF);
    surface = {fake.surface.data(), fake.surfacePitch, fake.surfaceWidth, fake.surfaceHeight, 0};
    if (fake.twoBuffers) {
        fake.secondSurface.resize(fake.surface.size(), 0xDEADBEEF);
        if (fake.nextBuffer == 1) {
            surface.pixels = fake.secondSurface.data();
            surface.buffer = 1;
        }
        // With two buffers, the first call hands out buffer 0, the second buffer 1, the third
        // buffer 0 again.
        fake.nextBuffer ^= 1;
    }
    return true;
}
void platformShowPixels(int x, int y, int width, int height)
{
    fake.calls.push_back("show pixels " + std::to_string(x) + "," + std::to_string(y) + " " +
                         std::to_string(width) + "x" + std::to_string(height));
    ++fake.presented;
}
void platformAwaitShownPixels() {}
bool platformWindowLost() { return false; }
bool platformWindowHidden() { return false; }
int platformFrameMilliseconds() { return 16; }
// Reached only in a mode-switch set-up. A refusal here maps to DisplayModeRefused after the window
// is already shown, firstCalls(10).
bool platformDisplayInMode()
{
    fake.calls.push_back("check mode");
    fake.switched = fake.switchesMode;
    return fake.switchesMode || failWith("stays in its mode (fake)");
}
void platformDrawableSize(int& width, int& height)
{
    width = fake.switched ? fake.switchedWidth : fake.drawableWidth;
    height = fake.switched ? fake.switchedHeight : fake.drawableHeight;
}
// Every lookup is recorded even when it finds nothing. The "no glLockArraysEXT" case still lists
// both lookups, firstCalls(12), so the set-up asks for both before judging.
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
void platformSwapBuffers()
{
    fake.calls.push_back("swap");
    ++fake.presented;
}

// The GL side of the off-screen picture (platform/glframebuffer.cpp).
bool openShowFramebuffer(ShowFramebuffer& target, int width, int height, GlLookUp)
{
    // The request is recorded before any refusal. With no framebuffer, the desktop set-up ends on
    // this call, firstCalls(11, desktopSetUp).
    fake.calls.push_back("framebuffer " + std::to_string(width) + "x" + std::to_string(height));
    if (!fake.hasFramebuffer) {
        return failWith("no framebuffer (fake)");
    }
    // Fixed values plus the requested size. The fake read and copy below use only width and
    // height.
    target = ShowFramebuffer{7, 8, 9, width, height, 24};
    fake.framebufferExists = true;
    return true;
}
void closeShowFramebuffer(ShowFramebuffer& target)
{
    fake.calls.push_back("close framebuffer");
    fake.framebufferExists = false;
    // Resetting the target leaves nothing for a later close to act on.
    target = ShowFramebuffer{};
}
void readShowFramebuffer(const ShowFramebuffer& source, uint32_t* pixels)
{
    fake.calls.push_back("read picture");
    // Sizing the picture to the framebuffer guarantees the copy fills exactly width times height
    // pixels of the caller's buffer.
    fake.picture.resize(static_cast<size_t>(source.width) * source.height, 0);
    std::copy(fake.picture.begin(), fake.picture.end(), pixels);
}
void copyShowFramebuffer(const ShowFramebuffer& source, const ScreenRect& rect, bool nearest)
{
    // The string carries the filter choice: "nearest" when the display picked whole-factor
    // scaling, "linear" otherwise.
    fake.calls.push_back("copy " + std::to_string(source.width) + "x" + std::to_string(source.height) + " to " +
                         std::to_string(rect.x) + "," + std::to_string(rect.y) + " " +
                         std::to_string(rect.width) + "x" + std::to_string(rect.height) +
                         (nearest ? " nearest" : " linear"));
}

namespace {
// Quoted, because platformCreateWindow writes the title between quotes in its record.
const std::string title = std::string("\"Fernhollow ") + fernhollowVersion + "\"";

// The 13 steps of a full mode-switch set-up in order. firstCalls(n) cuts it after step n; for
// example, 5 ends on "create context" and 10 on "check mode".
const std::vector<std::string> fullSetUp = {
    "start video",
    "find mode 640x480x32",
    "hide cursor",
    "mode-switch window " + title + " 640x480 depth 32",
    "create context",
    "make current",
    "vsync",
    "screen saver off",
    "show window",
    "check mode",
    "look up glLockArraysEXT",
    "look up glUnlockArraysEXT",
    "vertex array on",
};

// Without the mode change: no mode is looked for or checked, and the
// picture gets its own framebuffer once the entry points are there.
std::vector<std::string> setUpOn(const std::string& window)
{
    // A framebuffer of 640x480 is requested after both lookups and before "vertex array on". The
    // lookups are its entry points.
    return {"start video",
            "hide cursor",
            window,
            "create context",
            "make current",
            "vsync",
            "screen saver off",
            "show window",
            "look up glLockArraysEXT",
            "look up glUnlockArraysEXT",
            "framebuffer 640x480",
            "vertex array on"};
}

const std::vector<std::string> desktopSetUp =
    setUpOn("desktop window " + title + " 640x480 depth 32");

// The calls with one more after the call named.
std::vector<std::string> withAfter(const std::string& after, const std::string& added, std::vector<std::string> calls)
{
    // Inserts right after the first occurrence of the named call. The name must be present in the
    // list.
    calls.insert(std::find(calls.begin(), calls.end(), after) + 1, added);
    return calls;
}

// The first count entries of a list. Count may not exceed the list's length.
std::vector<std::string> firstCalls(size_t count, const std::vector<std::string>& calls = fullSetUp)
{
    return {calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(count)};
}

const ScreenRequest modeSwitch{ScreenKind::ModeSwitch, 0};
const ScreenRequest desktop{ScreenKind::Desktop, 0};

// A refuse function spoils one offer on a fresh fake before openDisplay. The calls field is the
// exact record expected and code the result expected.
struct SetUpCase {
    const char* name;
    ScreenRequest request;
    void (*refuse)(FakePlatform&);
    int code;
    std::vector<std::string> calls;
};

// Window cases trace the factor choice. Factor 3 is 1920x1440, taller than the default 1040, so it
// is refused right after "hide cursor". A wide 5120x1400 desktop still gets factor 2 because 1440
// exceeds 1400. A 640x481 drawable after a switch is not exactly 640x480, so the picture gets its
// own framebuffer.
const SetUpCase setUpCases[] = {
    {"everything works", modeSwitch, [](FakePlatform&) {}, DisplayOk, fullSetUp},
    {"no display at all", modeSwitch, [](FakePlatform& f) { f.hasDisplay = false; }, DisplayNoWindow,
     firstCalls(1)},
    {"no 640x480x32 mode", modeSwitch, [](FakePlatform& f) { f.hasMode = false; }, DisplayModeRefused,
     firstCalls(2)},
    {"no window at all", modeSwitch, [](FakePlatform& f) { f.canMakeWindow = false; }, DisplayNoWindow,
     firstCalls(4)},
    {"no depth buffer of 16 bits or more", modeSwitch, [](FakePlatform& f) { f.maxDepthBits = 8; },
     DisplayNoPixelFormat,
     {"start video", "find mode 640x480x32", "hide cursor",
      "mode-switch window " + title + " 640x480 depth 32",
      "mode-switch window " + title + " 640x480 depth 24",
      "mode-switch window " + title + " 640x480 depth 16"}},
    {"no context", modeSwitch, [](FakePlatform& f) { f.canCreateContext = false; }, DisplayNoContext,
     firstCalls(5)},
    {"context cannot be made current", modeSwitch, [](FakePlatform& f) { f.canMakeCurrent = false; },
     DisplayNoContext, firstCalls(6)},
    {"vsync refused: the show goes on", modeSwitch, [](FakePlatform& f) { f.takesVsync = false; }, DisplayOk,
     fullSetUp},
    {"mode listed but not taken when the window shows", modeSwitch,
     [](FakePlatform& f) { f.switchesMode = false; }, DisplayModeRefused, firstCalls(10)},
    {"no glLockArraysEXT", modeSwitch, [](FakePlatform& f) { f.hasLock = false; }, DisplayNoCompiledArrays,
     firstCalls(12)},
    {"no glUnlockArraysEXT", modeSwitch, [](FakePlatform& f) { f.hasUnlock = false; },
     DisplayNoCompiledArrays, firstCalls(12)},
    {"desktop: everything works", desktop, [](FakePlatform&) {}, DisplayOk, desktopSetUp},
    {"desktop: no 640x480 among the modes does not matter", desktop,
     [](FakePlatform& f) { f.hasMode = false; f.switchesMode = false; }, DisplayOk, desktopSetUp},
    {"desktop: no display at all", desktop, [](FakePlatform& f) { f.hasDisplay = false; }, DisplayNoWindow,
     firstCalls(1, desktopSetUp)},
    {"desktop: no context", desktop, [](FakePlatform& f) { f.canCreateContext = false; }, DisplayNoContext,
     firstCalls(4, desktopSetUp)},
    {"desktop: no glUnlockArraysEXT", desktop, [](FakePlatform& f) { f.hasUnlock = false; },
     DisplayNoCompiledArrays, firstCalls(10, desktopSetUp)},
    {"desktop: no off-screen framebuffer", desktop, [](FakePlatform& f) { f.hasFramebuffer = false; },
     DisplayNoFramebuffer, firstCalls(11, desktopSetUp)},
    {"window of a given factor", {ScreenKind::Window, 1}, [](FakePlatform&) {}, DisplayOk,
     setUpOn("window window " + title + " 640x480 depth 32")},
    {"window: the largest factor that fits is still taken", {ScreenKind::Window, 2}, [](FakePlatform&) {},
     DisplayOk, setUpOn("window window " + title + " 1280x960 depth 32")},
    {"window: a factor too large for the usable desktop is refused before any window", {ScreenKind::Window, 3},
     [](FakePlatform&) {}, DisplayWindowTooLarge, {"start video", "hide cursor"}},
    {"window: a factor too wide for the usable desktop likewise", {ScreenKind::Window, 4},
     [](FakePlatform& f) { f.usableWidth = 2540; f.usableHeight = 4000; }, DisplayWindowTooLarge,
     {"start video", "hide cursor"}},
    {"window: the default factor leaves room for the title bar", {ScreenKind::Window, 0},
     [](FakePlatform& f) { f.usableWidth = 2560; f.usableHeight = 1440 + 30 - 1; f.bordersHeight = 30; },
     DisplayOk, withAfter("show window", "resize 1280x960", setUpOn("window window " + title + " 1920x1440 depth 32"))},
    {"window: a title bar that fits changes nothing", {ScreenKind::Window, 0},
     [](FakePlatform& f) { f.usableWidth = 2560; f.usableHeight = 1440 + 30; f.bordersHeight = 30; f.bordersWidth = 4; },
     DisplayOk, setUpOn("window window " + title + " 1920x1440 depth 32")},
    {"window: a factor asked for is kept whatever the borders", {ScreenKind::Window, 2},
     [](FakePlatform& f) { f.bordersHeight = 200; }, DisplayOk,
     setUpOn("window window " + title + " 1280x960 depth 32")},
    {"mode switch reported, but the window kept larger: the picture is letterboxed", modeSwitch,
     [](FakePlatform& f) { f.switchedWidth = 1920; f.switchedHeight = 1080; }, DisplayOk,
     withAfter("look up glUnlockArraysEXT", "framebuffer 640x480", fullSetUp)},
    {"mode switch to a drawable of one pixel more", modeSwitch,
     [](FakePlatform& f) { f.switchedWidth = 640; f.switchedHeight = 481; }, DisplayOk,
     withAfter("look up glUnlockArraysEXT", "framebuffer 640x480", fullSetUp)},
    {"window: the largest factor that fits the usable desktop", {ScreenKind::Window, 0},
     [](FakePlatform&) {}, DisplayOk, setUpOn("window window " + title + " 1280x960 depth 32")},
    {"window: a desktop smaller than 640x480 still gets factor 1", {ScreenKind::Window, 0},
     [](FakePlatform& f) { f.usableWidth = 600; f.usableHeight = 400; }, DisplayOk,
     setUpOn("window window " + title + " 640x480 depth 32")},
    {"window: the height decides on a wide desktop", {ScreenKind::Window, 0},
     [](FakePlatform& f) { f.usableWidth = 5120; f.usableHeight = 1400; }, DisplayOk,
     setUpOn("window window " + title + " 1280x960 depth 32")},
};

// The undo steps in reverse order of set-up. The teardown test expects all six after every case,
// whatever step the set-up stopped at.
const std::vector<std::string> teardown = {
    "vertex array off", "delete context", "destroy window", "show cursor", "screen saver on",
    "stop video",
};
}

// Each case starts from a fresh fake and a cleared failure, so a reason from the previous case
// cannot satisfy the check. It closes even after a refusal.
TEST(Display, SetUpStopsAtTheFirstRefusalWithItsCodeAndReason)
{
    for (const SetUpCase& c : setUpCases) {
        SCOPED_TRACE(c.name);
        fake = FakePlatform{};
        c.refuse(fake);
        clearFailure();
        EXPECT_EQ(openDisplay(c.request), c.code);
        EXPECT_EQ(fake.calls, c.calls);
        // Every refusal leaves a reason to print; success leaves none.
        EXPECT_EQ(failureReason()[0] != '\0', c.code != DisplayOk) << failureReason();
        closeDisplay();
    }
}

TEST(Display, TheShowsOwnReasonNamesTheMissingEntryPoint)
{
    fake = FakePlatform{};
    fake.hasUnlock = false;
    ASSERT_EQ(openDisplay(desktop), DisplayNoCompiledArrays);
    EXPECT_NE(std::string(failureReason()).find("glUnlockArraysEXT"), std::string::npos) << failureReason();
    closeDisplay();
}

TEST(Display, TeardownPutsBackWhateverTheSetUpChanged)
{
    for (const SetUpCase& c : setUpCases) {
        SCOPED_TRACE(c.name);
        fake = FakePlatform{};
        c.refuse(fake);
        openDisplay(c.request);
        // Read before the record is cleared, because only cases that got the framebuffer expect
        // "close framebuffer" first.
        const bool hadFramebuffer = fake.framebufferExists;
        fake.calls.clear();
        closeDisplay();
        std::vector<std::string> expected = teardown;
        // The picture's framebuffer goes first, while its context is current.
        if (hadFramebuffer) {
            expected.insert(expected.begin(), "close framebuffer");
        }
        EXPECT_EQ(fake.calls, expected);
        EXPECT_FALSE(fake.videoStarted);
        EXPECT_FALSE(fake.cursorHidden);
        EXPECT_FALSE(fake.windowExists);
        EXPECT_FALSE(fake.contextExists);
        EXPECT_FALSE(fake.screenSaverOff);
        EXPECT_FALSE(fake.vertexArrayOn);
        EXPECT_FALSE(fake.framebufferExists);
    }
}

// Calls 3 to 5 prove that the 32-bit window was refused, the 24-bit one made, and that the set-up
// went straight on to the context.
TEST(Display, TwentyFourDepthBitsStillStartTheShow)
{
    fake = FakePlatform{};
    fake.maxDepthBits = 24;
    EXPECT_EQ(openDisplay(modeSwitch), DisplayOk);
    EXPECT_EQ(fake.calls[3], "mode-switch window " + title + " 640x480 depth 32");
    EXPECT_EQ(fake.calls[4], "mode-switch window " + title + " 640x480 depth 24");
    EXPECT_EQ(fake.calls[5], "create context");
    EXPECT_TRUE(fake.vertexArrayOn);
    closeDisplay();
}

TEST(Display, CompiledArrayEntryPointsComeFromTheContext)
{
    fake = FakePlatform{};
    ASSERT_EQ(openDisplay(modeSwitch), DisplayOk);
    // The addresses come through platformGetProcAddress, so they must be the stubs' own.
    EXPECT_EQ(lockArrays, &lockStub);
    EXPECT_EQ(unlockArrays, &unlockStub);
    closeDisplay();
}

// The switched drawable is exactly 640x480 here, so no framebuffer was made and a present is just
// a swap.
TEST(Display, ASwitchedDisplayOnlySwaps)
{
    fake = FakePlatform{};
    ASSERT_EQ(openDisplay(modeSwitch), DisplayOk);
    fake.calls.clear();
    presentFrame();
    presentFrame();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"swap", "swap"}));
    closeDisplay();
}

// At 1280x960 factor 2 fills the surface. At 1600x960 the height still limits it to 1280x960,
// centred at x (1600-1280)/2 = 160. At 800x900 the width limits it to 800x600 at y 150, a factor
// of 1.25, so linear.
TEST(Display, EachPresentScalesThePictureToTheSurfaceAsItIsNow)
{
    fake = FakePlatform{};
    ASSERT_EQ(openDisplay({ScreenKind::Window, 2}), DisplayOk);
    fake.calls.clear();
    fake.drawableWidth = 1280;
    fake.drawableHeight = 960;
    presentFrame();
    // The user drags the window wider, then taller.
    fake.drawableWidth = 1600;
    presentFrame();
    fake.drawableWidth = 800;
    fake.drawableHeight = 900;
    presentFrame();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{
                              "copy 640x480 to 0,0 1280x960 nearest", "swap",
                              "copy 640x480 to 160,0 1280x960 nearest", "swap",
                              "copy 640x480 to 0,150 800x600 linear", "swap"}));
    closeDisplay();
}

// 1080 high gives 1440x1080, centred at (1920-1440)/2 = 240. The factor 2.25 is not whole, so
// linear.
TEST(Display, ASwitchThatLeftTheWindowLargerIsLetterboxed)
{
    fake = FakePlatform{};
    fake.switchedWidth = 1920;
    fake.switchedHeight = 1080;
    ASSERT_EQ(openDisplay(modeSwitch), DisplayOk);
    fake.calls.clear();
    presentFrame();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"copy 640x480 to 240,0 1440x1080 linear", "swap"}));
    closeDisplay();
}

// Factor 16 is 10240x7680. On 2560x1400 the largest that fits is 2, because 3 needs 1440 rows. No
// window may be made before the refusal.
TEST(Display, AWindowTooLargeNamesTheLargestThatFits)
{
    fake = FakePlatform{};
    fake.usableWidth = 2560;
    fake.usableHeight = 1400;
    ASSERT_EQ(openDisplay({ScreenKind::Window, 16}), DisplayWindowTooLarge);
    const std::string reason = failureReason();
    EXPECT_NE(reason.find("--window 16"), std::string::npos) << reason;
    EXPECT_NE(reason.find("10240x7680"), std::string::npos) << reason;
    EXPECT_NE(reason.find("2560x1400"), std::string::npos) << reason;
    EXPECT_NE(reason.find("largest that fits is --window 2"), std::string::npos) << reason;
    EXPECT_FALSE(fake.windowExists);
    closeDisplay();
}

// Where GL draws in software: the picture is read back and scaled into the
// window's own pixels, bars black, GL's bottom row at the bottom; the first
// present shows the whole surface, the later ones only the picture; no swap.
TEST(Display, ASoftwareRendererPresentsThroughTheWindowsPixels)
{
    // A surface width of 1301 gives a 1280x960 picture at x 10. The bars take 21 columns: 10 on
    // the left (0 to 9) and 11 on the right (1290 to 1300). The pitch of 1310 leaves columns 1301
    // to 1309 outside the window.
    fake = FakePlatform{};
    fake.hasPixelSurface = true;
    fake.surfaceWidth = 1301;
    fake.surfaceHeight = 960;
    fake.surfacePitch = 1310;
    fake.picture.resize(static_cast<size_t>(showWidth) * showHeight);
    // Each source pixel holds y<<12 | x, so any surface pixel names the picture row and column it
    // came from.
    for (int y = 0; y < showHeight; ++y) {
        for (int x = 0; x < showWidth; ++x) {
            fake.picture[static_cast<size_t>(y) * showWidth + x] = static_cast<uint32_t>(y << 12 | x);
        }
    }
    ASSERT_EQ(openDisplay(desktop), DisplayOk);
    fake.calls.clear();
    presentFrame();
    presentFrame();
    // 1280x960 at 10,0 (the odd column of bar goes right).
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"read picture", "show pixels 0,0 1301x960", "read picture",
                                                    "show pixels 10,0 1280x960"}));
    // Surface pixels are found by the pitch, not the width.
    const auto at = [](int x, int y) { return fake.surface[static_cast<size_t>(y) * fake.surfacePitch + x]; };
    // The picture's top row is GL's last, each pixel a 2x2 block.
    EXPECT_EQ(at(10, 0), static_cast<uint32_t>(479 << 12 | 0));
    EXPECT_EQ(at(11, 1), static_cast<uint32_t>(479 << 12 | 0));
    EXPECT_EQ(at(12, 0), static_cast<uint32_t>(479 << 12 | 1));
    EXPECT_EQ(at(10, 2), static_cast<uint32_t>(478 << 12 | 0));
    // The bottom-right of the surface comes from GL row 0, column 639, confirming the vertical
    // flip.
    EXPECT_EQ(at(1289, 959), static_cast<uint32_t>(0 << 12 | 639));
    for (int y = 0; y < fake.surfaceHeight; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(at(9, y), 0u);
        EXPECT_EQ(at(1290, y), 0u);
        EXPECT_EQ(at(1300, y), 0u);
        // Beyond the width, within the pitch: not the window's, untouched.
        EXPECT_EQ(at(1305, y), 0xDEADBEEFu);
    }
    closeDisplay();
}

// Where the window's surface has two buffers taking turns (the server shows
// one while the next frame is written into the other), each gets its bars
// and is shown whole once; after that only the picture is written and shown.
TEST(Display, TwoBuffersEachShownWholeOnceThenOnlyThePicture)
{
    // Two 1920x1080 buffers. The first present shows buffer 0 whole, the second buffer 1 whole.
    // After that only the 1440x1080 picture at x 240 is shown, since both buffers already hold
    // their bars.
    fake = FakePlatform{};
    fake.hasPixelSurface = true;
    fake.twoBuffers = true;
    fake.surfaceWidth = 1920;
    fake.surfaceHeight = 1080;
    fake.surfacePitch = 1920;
    fake.picture.assign(static_cast<size_t>(showWidth) * showHeight, 0x00FFFFFFu);
    ASSERT_EQ(openDisplay(desktop), DisplayOk);
    fake.calls.clear();
    for (int frame = 0; frame < 4; ++frame) {
        presentFrame();
    }
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"read picture", "show pixels 0,0 1920x1080", "read picture",
                                                    "show pixels 0,0 1920x1080", "read picture",
                                                    "show pixels 240,0 1440x1080", "read picture",
                                                    "show pixels 240,0 1440x1080"}));
    // Both buffers must have black bars at columns 0 to 239 and 1680 to 1919 (240+1440) and the
    // white picture between.
    for (const std::vector<uint32_t>* buffer : {&fake.surface, &fake.secondSurface}) {
        for (int y : {0, 539, 1079}) {
            SCOPED_TRACE(y);
            const uint32_t* row = buffer->data() + static_cast<size_t>(y) * fake.surfacePitch;
            EXPECT_EQ(row[0], 0u);
            EXPECT_EQ(row[239], 0u);
            EXPECT_EQ(row[240], 0x00FFFFFFu);
            EXPECT_EQ(row[1679], 0x00FFFFFFu);
            EXPECT_EQ(row[1680], 0u);
            EXPECT_EQ(row[1919], 0u);
        }
    }
    closeDisplay();
}

// The rectangle is the largest 4:3 area that fits, centred. Nearest is chosen only when the width
// is an exact multiple of 640. For example, 1001x500 gives 500*4/3 = 666 wide at (1001-666)/2 =
// 167, and 300x1000 gives 225 high at (1000-225)/2 = 387.
TEST(Letterbox, TheLargestCentredFourByThreeRectangle)
{
    struct Case {
        int width, height;
        ScreenRect rect;
        bool nearest;
    };
    const Case cases[] = {
        // Bars left and right on a wide screen; the factor 2.25 is filtered.
        {1920, 1080, {240, 0, 1440, 1080}, false},
        {1280, 960, {0, 0, 1280, 960}, true},
        {640, 480, {0, 0, 640, 480}, true},
        // Bars above and below on a 5:4 panel, at a whole factor.
        {1280, 1024, {0, 32, 1280, 960}, true},
        {2560, 1440, {320, 0, 1920, 1440}, true},
        {800, 600, {0, 0, 800, 600}, false},
        // Odd sizes: the rectangle is rounded down and the bars split.
        {1001, 500, {167, 0, 666, 500}, false},
        {300, 1000, {0, 387, 300, 225}, false},
        // One pixel past a whole factor either way is not one: each column
        // or row doubled would show.
        {641, 481, {0, 0, 641, 480}, false},
        {1281, 961, {0, 0, 1281, 960}, false},
        {1280, 961, {0, 0, 1280, 960}, true},
        // A surface not yet sized shows nothing rather than dividing by it.
        {0, 0, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Letterbox box = letterbox(c.width, c.height);
        EXPECT_EQ(box.rect.x, c.rect.x);
        EXPECT_EQ(box.rect.y, c.rect.y);
        EXPECT_EQ(box.rect.width, c.rect.width);
        EXPECT_EQ(box.rect.height, c.rect.height);
        EXPECT_EQ(box.nearest, c.nearest);
    }
}

namespace {
// A key press with optional modifiers and a repeat flag, as SDL delivers it.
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
    event.window.event = static_cast<Uint8>(id);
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

// The ASSERT can only return from this helper. The calling test goes on even if the set-up failed.
void openTheShow()
{
    fake = FakePlatform{};
    ASSERT_EQ(openDisplay(desktop), DisplayOk);
    fake.calls.clear();
}

// Puts the event on SDL's real queue and lets the platform take it.
PendingEvent deliver(SDL_Event event)
{
    // The events subsystem is started on first use, and the queue is flushed so that the pushed
    // event is the only one taken.
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0 && SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        ADD_FAILURE() << SDL_GetError();
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (SDL_PushEvent(&event) != 1) {
        ADD_FAILURE() << "SDL refused the event: " << SDL_GetError();
    }
    return platformTakeEvent();
}
}

// Each ending event must run the whole teardown and exit with 0. The stderr line printed by
// platformStopVideo, expected here, shows everything put back.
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
                deliver(c.event);
            },
            testing::ExitedWithCode(0),
            "display closed: cursor shown, screen saver on, window gone");
    }
}

TEST(Window, OtherEventsChangeNothing)
{
    // Each of these must come back as Handled without a single platform call, leaving the window
    // and the hidden cursor as they were.
    const EventCase ignored[] = {
        {"Escape released", keyUp(SDLK_ESCAPE)},
        {"a letter", keyDown(SDLK_a)},
        {"space held", keyDown(SDLK_SPACE, KMOD_NONE, 1)},
        {"F4 alone", keyDown(SDLK_F4)},
        {"Ctrl+F4", keyDown(SDLK_F4, KMOD_LCTRL)},
        {"Alt alone", keyDown(SDLK_LALT, KMOD_LALT)},
        {"focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
        {"window hidden", windowEvent(SDL_WINDOWEVENT_HIDDEN)},
        {"window resized", windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED)},
        {"mouse moved", plainEvent(SDL_MOUSEMOTION)},
    };
    for (const EventCase& c : ignored) {
        SCOPED_TRACE(c.name);
        openTheShow();
        EXPECT_EQ(deliver(c.event), PendingEvent::Handled);
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_TRUE(fake.windowExists);
        EXPECT_TRUE(fake.cursorHidden);
    }
    closeDisplay();
}

// A quit event does not close anything itself. It is returned for the main loop, and a following
// take on an empty queue reports None.
TEST(Window, AQuitRequestIsForTheMainLoopAndAnEmptyQueueSaysSo)
{
    openTheShow();
    EXPECT_EQ(deliver(plainEvent(SDL_QUIT)), PendingEvent::Quit);
    EXPECT_TRUE(fake.windowExists);
    EXPECT_EQ(platformTakeEvent(), PendingEvent::None);
    closeDisplay();
}

// SIGINT and SIGTERM are the show's own: the first asks the main loop to end
// in order, even one that came before the loop ran; a second, or one that
// comes once the end is under way, ends the process at once with code 0.
TEST(QuitSignalDeathTest, TheFirstAsksForTheOrderlyEndASecondEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 3 means the first signal did not give Quit on both takes; 4 means the second
    // signal failed to end the process. Only code 0 passes.
    for (int first : {SIGINT, SIGTERM}) {
        for (int second : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
            EXPECT_EXIT(
                {
                    platformCatchQuitSignals();
                    raise(first);
                    // Asked for, and asked for again until the loop ends.
                    if (platformTakeEvent() != PendingEvent::Quit || platformTakeEvent() != PendingEvent::Quit) {
                        _exit(3);
                    }
                    raise(second);
                    _exit(4);
                },
                testing::ExitedWithCode(0), "");
        }
    }
}

TEST(QuitSignalDeathTest, OnceTheEndIsUnderWayOneSignalEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // After platformBeginEnd a single signal must end the process before it reaches _exit(3).
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                platformCatchQuitSignals();
                platformBeginEnd();
                raise(signal);
                _exit(3);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(QuitSignalDeathTest, AnEndThatTakesLongerThanTwoSecondsIsCutThereWithZero)
{
    // The first child must be cut with 0 well before its 20-second sleep ends. The second reports
    // done, then outlives the two seconds: exit 3 proves the cut was called off.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platformCatchQuitSignals();
            platformBeginEnd();
            // A window system that never answers.
            sleep(20);
            _exit(3);
        },
        testing::ExitedWithCode(0), "");
    // Done in time: what runs at the process's exit is not cut.
    EXPECT_EXIT(
        {
            platformBeginEnd();
            platformEndDone();
            usleep(2300000);
            _exit(3);
        },
        testing::ExitedWithCode(3), "");
}

TEST(QuitSignal, ASignalTheShowWasStartedToIgnoreStaysIgnored)
{
    // Ignores SIGINT first, as a shell might for a background job. platformCatchQuitSignals must
    // leave it ignored, and the old action is put back afterwards.
    struct sigaction ignored{};
    ignored.sa_handler = SIG_IGN;
    struct sigaction before{};
    ASSERT_EQ(sigaction(SIGINT, &ignored, &before), 0);
    platformCatchQuitSignals();
    struct sigaction now{};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGINT, &before, nullptr);
}
