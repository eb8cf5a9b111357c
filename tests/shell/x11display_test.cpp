// The SDL backend's window on X11 against a fake X server and a fake SDL:
// the functions display_sdl.cpp calls are replaced here (the executable's
// own definitions are the ones its code calls). The fake server takes each
// image put through shared memory and reads it until the show has taken the
// completion event it sends; it answers nothing else of note.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <algorithm>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/display.h"

namespace {
constexpr int ShmEventBase = 90;
constexpr Window ShowWindow = 42;
constexpr Uint32 ShowWindowId = 7;
SDL_Window* const fakeWindow = reinterpret_cast<SDL_Window*>(0x1000);
SDL_GLContext const fakeContext = reinterpret_cast<SDL_GLContext>(0x2000);

using DisplayRecord = std::remove_pointer_t<_XPrivDisplay>;

struct FakeX {
    // SDL's connection and the show's second one, for the shared images.
    DisplayRecord sdlConnection{};
    DisplayRecord presentConnection{};
    char name[8] = ":99";
    int pipe[2] = {-1, -1};
    int windowWidth = 64;
    int windowHeight = 48;
    ShmSeg nextSegment = 1;
    // What the server reads, one entry per put whose completion the show
    // has not taken: the segment and the image's pixels.
    std::deque<std::pair<ShmSeg, const char*>> reading;
    // Completions the server has sent: ready once the show looks again.
    int completionsReady = 0;
    int puts = 0;
    int completionsTaken = 0;
    std::vector<std::pair<int, int>> imagesMade;
    std::vector<int> shmids;
    std::vector<std::string> calls;
    SDL_EventFilter watch = nullptr;
    XEvent putBack{};
    bool putBackSeen = false;
};
FakeX fx;

Display* asDisplay(DisplayRecord& record)
{
    return reinterpret_cast<Display*>(&record);
}

int destroyImage(XImage* image)
{
    delete image;
    return 1;
}

const XShmSegmentInfo* segmentOf(const XImage* image)
{
    return reinterpret_cast<const XShmSegmentInfo*>(image->obdata);
}
}  // namespace

// SDL, as far as the backend asks it.
extern "C" int SDL_InitSubSystem(Uint32) { return 0; }
extern "C" void SDL_QuitSubSystem(Uint32) {}
extern "C" const char* SDL_GetCurrentVideoDriver(void) { return "x11"; }
extern "C" int SDL_GetDesktopDisplayMode(int, SDL_DisplayMode* mode)
{
    *mode = SDL_DisplayMode{SDL_PIXELFORMAT_RGB888, fx.windowWidth, fx.windowHeight, 60, nullptr};
    return 0;
}
extern "C" SDL_Window* SDL_CreateWindow(const char*, int, int, int, int, Uint32) { return fakeWindow; }
extern "C" void SDL_DestroyWindow(SDL_Window*)
{
    fx.calls.push_back("destroy window");
}
extern "C" Uint32 SDL_GetWindowID(SDL_Window*) { return ShowWindowId; }
extern "C" SDL_bool SDL_GetWindowWMInfo(SDL_Window*, SDL_SysWMinfo* info)
{
    info->subsystem = SDL_SYSWM_X11;
    info->info.x11.display = asDisplay(fx.sdlConnection);
    info->info.x11.window = ShowWindow;
    return SDL_TRUE;
}
extern "C" void SDL_GetWindowSize(SDL_Window*, int* width, int* height)
{
    *width = fx.windowWidth;
    *height = fx.windowHeight;
}
extern "C" Uint8 SDL_EventState(Uint32, int) { return SDL_ENABLE; }
extern "C" void SDL_AddEventWatch(SDL_EventFilter filter, void*) { fx.watch = filter; }
extern "C" void SDL_DelEventWatch(SDL_EventFilter, void*) { fx.watch = nullptr; }
extern "C" SDL_GLContext SDL_GL_CreateContext(SDL_Window*) { return fakeContext; }
extern "C" SDL_GLContext SDL_GL_GetCurrentContext(void) { return fakeContext; }
extern "C" int SDL_GL_MakeCurrent(SDL_Window*, SDL_GLContext) { return 0; }
extern "C" void SDL_GL_DeleteContext(SDL_GLContext) {}
extern "C" const GLubyte* glGetString(GLenum) { return reinterpret_cast<const GLubyte*>("llvmpipe (fake)"); }

// The X server.
extern "C" Display* XOpenDisplay(const char*) { return asDisplay(fx.presentConnection); }
extern "C" int XCloseDisplay(Display*) { return 0; }
extern "C" int XSync(Display*, Bool) { return 1; }
extern "C" int XFlush(Display*) { return 1; }
extern "C" int XSelectInput(Display*, Window, long) { return 1; }
extern "C" Status XGetWindowAttributes(Display*, Window, XWindowAttributes* attributes)
{
    *attributes = XWindowAttributes{};
    attributes->depth = 24;
    attributes->width = fx.windowWidth;
    attributes->height = fx.windowHeight;
    return 1;
}
extern "C" GC XCreateGC(Display*, Drawable, unsigned long, XGCValues*) { return reinterpret_cast<GC>(0x3000); }
extern "C" int XFreeGC(Display*, GC) { return 1; }
extern "C" int XPutBackEvent(Display*, XEvent* event)
{
    fx.putBack = *event;
    fx.putBackSeen = true;
    fx.calls.push_back("put back an event");
    return 1;
}
extern "C" Bool XShmQueryExtension(Display*) { return True; }
extern "C" int XShmGetEventBase(Display*) { return ShmEventBase; }
extern "C" XImage* XShmCreateImage(Display*, Visual*, unsigned, int, char* data, XShmSegmentInfo* segment,
                                   unsigned width, unsigned height)
{
    auto* image = new XImage{};
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->bits_per_pixel = 32;
    image->bytes_per_line = static_cast<int>(width) * 4;
    image->red_mask = 0x00FF0000;
    image->green_mask = 0x0000FF00;
    image->blue_mask = 0x000000FF;
    image->data = data;
    image->obdata = reinterpret_cast<char*>(segment);
    image->f.destroy_image = destroyImage;
    fx.imagesMade.emplace_back(static_cast<int>(width), static_cast<int>(height));
    return image;
}
extern "C" Bool XShmAttach(Display*, XShmSegmentInfo* segment)
{
    segment->shmseg = fx.nextSegment++;
    fx.shmids.push_back(segment->shmid);
    return True;
}
extern "C" Bool XShmDetach(Display*, XShmSegmentInfo*) { return True; }
extern "C" Bool XShmPutImage(Display*, Drawable, GC, XImage* image, int, int, int, int, unsigned, unsigned, Bool)
{
    ++fx.puts;
    fx.reading.emplace_back(segmentOf(image)->shmseg, image->data);
    return True;
}
// The server answers a put only once the show looks at the connection
// again: each look makes the oldest put's completion ready.
extern "C" int XPending(Display*)
{
    if (fx.completionsReady < static_cast<int>(fx.reading.size())) {
        ++fx.completionsReady;
        return 0;
    }
    return fx.completionsReady;
}
extern "C" int XNextEvent(Display*, XEvent* event)
{
    *event = XEvent{};
    if (fx.completionsReady == 0 || fx.reading.empty()) {
        ADD_FAILURE() << "waited for an event the server never sends";
        return 0;
    }
    auto& completion = reinterpret_cast<XShmCompletionEvent&>(*event);
    completion.type = ShmEventBase + ShmCompletion;
    completion.shmseg = fx.reading.front().first;
    fx.reading.pop_front();
    --fx.completionsReady;
    ++fx.completionsTaken;
    return 0;
}

namespace {
class X11Display : public testing::Test {
protected:
    void SetUp() override
    {
        fx = FakeX{};
        ASSERT_EQ(::pipe(fx.pipe), 0);
        for (DisplayRecord* record : {&fx.sdlConnection, &fx.presentConnection}) {
            record->fd = fx.pipe[0];
            record->display_name = fx.name;
        }
        setenv("DISPLAY", fx.name, 1);
        ASSERT_TRUE(platformStartVideo(ScreenKind::Desktop));
        ASSERT_EQ(platformCreateWindow("show", ScreenKind::Desktop, 0, 0, 24), WindowResult::Created);
        ASSERT_TRUE(platformCreateContext());
        ASSERT_NE(fx.watch, nullptr);
    }
    void TearDown() override
    {
        platformDeleteContext();
        platformDestroyWindow();
        platformStopVideo();
        close(fx.pipe[0]);
        close(fx.pipe[1]);
    }

    // One frame: the surface taken, written whole and shown.
    PixelSurface present()
    {
        PixelSurface surface;
        EXPECT_TRUE(platformPixelSurface(surface));
        EXPECT_FALSE(serverReadsImage(surface)) << "handed an image the server still reads";
        for (int y = 0; y < surface.height; ++y) {
            std::fill_n(surface.pixels + y * surface.pitch, surface.width, 0x00FF00FFu);
        }
        platformShowPixels(0, 0, surface.width, surface.height);
        return surface;
    }

    static bool serverReadsImage(const PixelSurface& surface)
    {
        for (const auto& put : fx.reading) {
            if (put.second == reinterpret_cast<const char*>(surface.pixels)) {
                return true;
            }
        }
        return false;
    }

    void deliver(const XEvent& x)
    {
        SDL_SysWMmsg message{};
        message.subsystem = SDL_SYSWM_X11;
        message.msg.x11.event = x;
        SDL_Event event{};
        event.type = SDL_SYSWMEVENT;
        event.syswm.msg = &message;
        fx.watch(nullptr, &event);
    }

    void deliver(SDL_WindowEventID id)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = ShowWindowId;
        event.window.event = static_cast<Uint8>(id);
        fx.watch(nullptr, &event);
    }
};
}  // namespace

// Two images take turns: the server reads the one put last while the show
// writes the other, and the show waits for the server's completion before
// it writes an image again. Without that wait it would write into pixels
// the server is still copying to the screen.
TEST_F(X11Display, NoImageIsWrittenWhileTheServerStillReadsIt)
{
    std::set<const uint32_t*> images;
    for (int frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        images.insert(present().pixels);
    }
    EXPECT_EQ(images.size(), 2u);
    EXPECT_EQ(fx.puts, 6);
    // Each image was waited for before it was written again.
    EXPECT_GE(fx.completionsTaken, 4);
    EXPECT_EQ(fx.imagesMade, (std::vector<std::pair<int, int>>{{64, 48}, {64, 48}}));
}

// A window resized in one dimension only gets images of its new size.
TEST_F(X11Display, AResizeInOneDimensionRemakesTheImages)
{
    present();
    for (const auto& size : {std::pair<int, int>{80, 48}, {80, 60}, {64, 60}}) {
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
        fx.imagesMade.clear();
        fx.windowWidth = size.first;
        fx.windowHeight = size.second;
        const PixelSurface surface = present();
        EXPECT_EQ(surface.width, size.first);
        EXPECT_EQ(surface.height, size.second);
        EXPECT_GE(surface.pitch, size.first);
        EXPECT_EQ(fx.imagesMade, (std::vector<std::pair<int, int>>{size, size}));
    }
}

// Each segment is marked for removal as soon as both sides have it, so
// that nothing is left behind however the show ends, kill -9 included.
TEST_F(X11Display, EverySegmentGoesWhenBothSidesLetGo)
{
    present();
    ASSERT_EQ(fx.shmids.size(), 2u);
    for (int id : fx.shmids) {
        shmid_ds state{};
        ASSERT_EQ(shmctl(id, IPC_STAT, &state), 0) << "segment " << id;
        EXPECT_NE(state.shm_perm.mode & SHM_DEST, 0u) << "segment " << id << " is not marked for removal";
    }
}

// Destroyed from outside: the window is lost at once, and its destruction
// is handed the UnmapNotify SDL 2.26 would wait for in vain, first.
TEST_F(X11Display, AWindowDestroyedFromOutsideIsLostAndItsDestructionNeverWaits)
{
    present();
    XEvent other{};
    other.xdestroywindow.type = DestroyNotify;
    other.xdestroywindow.window = ShowWindow + 1;
    deliver(other);
    EXPECT_FALSE(platformWindowLost());
    XEvent destroyed = other;
    destroyed.xdestroywindow.window = ShowWindow;
    deliver(destroyed);
    EXPECT_TRUE(platformWindowLost());
    fx.calls.clear();
    platformDestroyWindow();
    EXPECT_EQ(fx.calls, (std::vector<std::string>{"put back an event", "destroy window"}));
    EXPECT_EQ(fx.putBack.type, UnmapNotify);
    EXPECT_EQ(fx.putBack.xunmap.window, ShowWindow);
}

TEST_F(X11Display, AWindowStillThereIsDestroyedAsItAlwaysWas)
{
    present();
    fx.calls.clear();
    platformDestroyWindow();
    EXPECT_EQ(fx.calls, (std::vector<std::string>{"destroy window"}));
}

// Minimised, unmapped or wholly covered: hidden until shown or uncovered.
TEST_F(X11Display, HiddenWhileMinimisedUnmappedOrWhollyCovered)
{
    const auto visibility = [](int state) {
        XEvent event{};
        event.xvisibility.type = VisibilityNotify;
        event.xvisibility.window = ShowWindow;
        event.xvisibility.state = state;
        return event;
    };
    EXPECT_FALSE(platformWindowHidden());
    deliver(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_TRUE(platformWindowHidden());
    deliver(SDL_WINDOWEVENT_RESTORED);
    EXPECT_FALSE(platformWindowHidden());
    deliver(SDL_WINDOWEVENT_HIDDEN);
    EXPECT_TRUE(platformWindowHidden());
    deliver(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_TRUE(platformWindowHidden());
    deliver(SDL_WINDOWEVENT_SHOWN);
    EXPECT_FALSE(platformWindowHidden());
    deliver(visibility(VisibilityFullyObscured));
    EXPECT_TRUE(platformWindowHidden());
    deliver(visibility(VisibilityPartiallyObscured));
    EXPECT_FALSE(platformWindowHidden());
    deliver(visibility(VisibilityFullyObscured));
    deliver(SDL_WINDOWEVENT_MINIMIZED);
    deliver(SDL_WINDOWEVENT_RESTORED);
    // Restored, but still under the other window.
    EXPECT_TRUE(platformWindowHidden());
    deliver(visibility(VisibilityUnobscured));
    EXPECT_FALSE(platformWindowHidden());
}
