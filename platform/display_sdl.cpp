#include "platform/display.h"

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/failure.h"

namespace {
bool videoStarted = false;
SDL_DisplayMode showMode{};
SDL_Window* window = nullptr;
ScreenKind windowKind = ScreenKind::ModeSwitch;
SDL_GLContext glContext = nullptr;
// The window's surface in memory, where GL draws in software: refused once,
// never asked for again.
bool pixelSurfaceRefused = false;
// Set by an event watch when the window was uncovered or resized: what lay
// outside the picture must then be shown again too.
bool wholeSurfaceStale = true;

// The X side of the window, on SDL's X11 driver.
Display* xDisplay = nullptr;
Window xWindow = 0;
XErrorHandler previousXErrorHandler = nullptr;
// The window destroyed from outside (xdotool windowclose, a window manager
// that kills it): every drawing call on it now fails.
bool windowLostFlag = false;
// Nothing drawn would be seen: the window minimised or unmapped (another
// workspace), or wholly covered (the X server's visibility state).
bool windowUnmapped = false;
bool windowCovered = false;

// Two images in memory shared with the X server, shown on a connection of
// their own: the server copies one into the window while the show draws and
// scales the next frame into the other, so the show waits for the server's
// copy only where it is slower than a whole frame. Through SDL's window
// surface the show would wait for every copy (SDL syncs after each update),
// and at 2880x2160 that copy of 25 MB costs about as much as the scaling.
struct SharedImage {
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    // Handed to the server and its completion event not yet seen.
    bool inFlight = false;
};
struct SharedPresent {
    Display* display = nullptr;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    int completionType = 0;
    SharedImage images[2];
    int width = 0;
    int height = 0;
    // The image handed out last.
    int current = 0;
    bool tried = false;
    // An error the server answered on this connection (shared memory it
    // cannot attach: a server on another machine).
    bool failed = false;
};
SharedPresent sharedPresent;

bool onX11()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

// Without this the library's default handler prints the raw request that
// failed and ends the process with code 1. An error on the show's window
// means it is gone; the main loop then ends the show as a close request does.
int onXError(Display* display, XErrorEvent* error)
{
    if (xWindow != 0 && error->resourceid == xWindow &&
        (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch)) {
        windowLostFlag = true;
        return 0;
    }
    if (windowLostFlag) {
        // What follows from the lost window (its GC, its shared image).
        return 0;
    }
    if (display == sharedPresent.display) {
        sharedPresent.failed = true;
        return 0;
    }
    return previousXErrorHandler != nullptr ? previousXErrorHandler(display, error) : 0;
}

void watchXWindow()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!onX11() || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    xDisplay = info.info.x11.display;
    xWindow = info.info.x11.window;
    windowLostFlag = false;
    previousXErrorHandler = XSetErrorHandler(onXError);
    // The window's own X events, for the two SDL does not pass on: its
    // destruction from outside and its visibility, which SDL does not even
    // ask the server for.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(xDisplay, xWindow, &attributes)) {
        XSelectInput(xDisplay, xWindow, attributes.your_event_mask | VisibilityChangeMask);
    }
}

// Where the window was destroyed from outside, SDL 2.26's SDL_DestroyWindow
// still takes it for mapped (it ignores the failed look at the window's
// state), withdraws it and waits for an UnmapNotify the server will never
// send. The one it waits for is handed to it in advance: whether it waits
// or not, nothing else of the window is touched that way. Asked of the
// server first, as the destruction may not have been seen yet.
void releaseLostWindow()
{
    if (xDisplay == nullptr) {
        return;
    }
    XWindowAttributes attributes;
    if (!windowLostFlag && XGetWindowAttributes(xDisplay, xWindow, &attributes)) {
        return;
    }
    windowLostFlag = true;
    XEvent unmapped{};
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.send_event = True;
    unmapped.xunmap.display = xDisplay;
    unmapped.xunmap.event = xWindow;
    unmapped.xunmap.window = xWindow;
    XPutBackEvent(xDisplay, &unmapped);
}

void unwatchXWindow()
{
    if (xDisplay != nullptr) {
        // Errors from destroying a window already gone are dropped as well.
        XSync(xDisplay, False);
        XSetErrorHandler(previousXErrorHandler);
    }
    xDisplay = nullptr;
    xWindow = 0;
    previousXErrorHandler = nullptr;
}

// The names of the X server's outputs that show a picture, "DP-1, HDMI-1",
// read through RandR on a connection of its own; "" where there are none or
// RandR is missing.
std::string activeOutputs()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return "";
    }
    std::string names;
    int eventBase = 0;
    int errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
        if (resources != nullptr) {
            // The primary output first: its name is the one to give back.
            const RROutput primary = XRRGetOutputPrimary(display, DefaultRootWindow(display));
            for (int pass = 0; pass < 2; ++pass) {
                for (int i = 0; i < resources->noutput; ++i) {
                    if ((resources->outputs[i] == primary) != (pass == 0)) {
                        continue;
                    }
                    XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[i]);
                    if (output != nullptr && output->crtc != 0) {
                        names += (names.empty() ? "" : ", ") + std::string(output->name, output->nameLen);
                    }
                    XRRFreeOutputInfo(output);
                }
            }
            XRRFreeScreenResources(resources);
        }
    }
    XCloseDisplay(display);
    return names;
}

// Waits for the server to be done with the image. A put on a window gone
// meanwhile brings an error and never a completion event, so the wait looks
// at the connection in steps and gives up after a second.
void awaitSharedImage(SharedImage& shared)
{
    Display* display = sharedPresent.display;
    for (int step = 0; shared.inFlight && step < 100; ++step) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != sharedPresent.completionType) {
                continue;
            }
            const ShmSeg segment = reinterpret_cast<XShmCompletionEvent&>(event).shmseg;
            for (SharedImage& image : sharedPresent.images) {
                if (image.segment.shmseg == segment) {
                    image.inFlight = false;
                }
            }
        }
        if (!shared.inFlight || windowLostFlag || sharedPresent.failed) {
            break;
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 10);
    }
    shared.inFlight = false;
}

void freeSharedImages()
{
    for (SharedImage& shared : sharedPresent.images) {
        if (shared.image == nullptr) {
            continue;
        }
        awaitSharedImage(shared);
        XShmDetach(sharedPresent.display, &shared.segment);
        // The pixels are the shared segment's, not the library's to free.
        shared.image->data = nullptr;
        XDestroyImage(shared.image);
        shmdt(shared.segment.shmaddr);
        shared = SharedImage{};
    }
    if (sharedPresent.display != nullptr) {
        XSync(sharedPresent.display, False);
    }
    sharedPresent.width = 0;
    sharedPresent.height = 0;
}

// Two images of the window's size, black (a new segment is zeroed).
bool makeSharedImages(int width, int height)
{
    freeSharedImages();
    Display* display = sharedPresent.display;
    for (SharedImage& shared : sharedPresent.images) {
        shared.image = XShmCreateImage(display, sharedPresent.visual, static_cast<unsigned>(sharedPresent.depth),
                                       ZPixmap, nullptr, &shared.segment, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height));
        if (shared.image == nullptr) {
            return false;
        }
        if (shared.image->bits_per_pixel != 32 || shared.image->red_mask != 0x00FF0000u ||
            shared.image->green_mask != 0x0000FF00u || shared.image->blue_mask != 0x000000FFu) {
            XDestroyImage(shared.image);
            shared.image = nullptr;
            return false;
        }
        shared.segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shared.image->bytes_per_line) * height,
                                      IPC_CREAT | 0600);
        void* address = shared.segment.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(shared.segment.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            if (shared.segment.shmid >= 0) {
                shmctl(shared.segment.shmid, IPC_RMID, nullptr);
            }
            XDestroyImage(shared.image);
            shared.image = nullptr;
            return false;
        }
        shared.segment.shmaddr = static_cast<char*>(address);
        shared.image->data = shared.segment.shmaddr;
        shared.segment.readOnly = False;
        XShmAttach(display, &shared.segment);
        XSync(display, False);
        // Gone from the system as soon as both sides let go of it, even
        // where the show is killed.
        shmctl(shared.segment.shmid, IPC_RMID, nullptr);
        if (sharedPresent.failed) {
            shmdt(shared.segment.shmaddr);
            shared.image->data = nullptr;
            XDestroyImage(shared.image);
            shared = SharedImage{};
            return false;
        }
    }
    sharedPresent.width = width;
    sharedPresent.height = height;
    return true;
}

void closeSharedPresent()
{
    if (sharedPresent.display != nullptr) {
        freeSharedImages();
        if (sharedPresent.gc != nullptr) {
            XFreeGC(sharedPresent.display, sharedPresent.gc);
        }
        XCloseDisplay(sharedPresent.display);
    }
    sharedPresent = SharedPresent{};
}

// The connection, the window's visual and a GC on it; false where the
// server has no shared memory to offer.
bool openSharedPresent()
{
    sharedPresent.tried = true;
    if (xDisplay == nullptr || xWindow == 0) {
        return false;
    }
    Display* display = XOpenDisplay(DisplayString(xDisplay));
    if (display == nullptr) {
        return false;
    }
    sharedPresent.display = display;
    XWindowAttributes attributes;
    if (!XShmQueryExtension(display) || !XGetWindowAttributes(display, xWindow, &attributes)) {
        closeSharedPresent();
        sharedPresent.tried = true;
        return false;
    }
    sharedPresent.visual = attributes.visual;
    sharedPresent.depth = attributes.depth;
    sharedPresent.completionType = XShmGetEventBase(display) + ShmCompletion;
    sharedPresent.gc = XCreateGC(display, xWindow, 0, nullptr);
    return true;
}

// The window's own X events, passed on by SDL as system events.
void watchXEvent(const XEvent& event)
{
    if (xWindow == 0) {
        return;
    }
    if (event.type == DestroyNotify && event.xdestroywindow.window == xWindow) {
        windowLostFlag = true;
    } else if (event.type == VisibilityNotify && event.xvisibility.window == xWindow) {
        windowCovered = event.xvisibility.state == VisibilityFullyObscured;
    }
}

int SDLCALL watchWindowEvents(void*, SDL_Event* event)
{
    if (event->type == SDL_SYSWMEVENT && event->syswm.msg != nullptr &&
        event->syswm.msg->subsystem == SDL_SYSWM_X11) {
        watchXEvent(event->syswm.msg->msg.x11.event);
        return 1;
    }
    if (event->type != SDL_WINDOWEVENT || window == nullptr || event->window.windowID != SDL_GetWindowID(window)) {
        return 1;
    }
    switch (event->window.event) {
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
        windowUnmapped = true;
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        windowUnmapped = false;
        // What lay outside the picture must be shown again too.
        wholeSurfaceStale = true;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        wholeSurfaceStale = true;
        break;
    default:
        break;
    }
    return 1;
}

Uint32 windowFlags(ScreenKind kind)
{
    switch (kind) {
    case ScreenKind::ModeSwitch:
        return SDL_WINDOW_OPENGL | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    case ScreenKind::Desktop:
        // Made at the desktop's size and switched to fullscreen only once
        // shown: without a window manager a window made fullscreen keeps its
        // first size, and under XWayland it is decorated and shifted.
        return SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    case ScreenKind::Window:
        return SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    case ScreenKind::Hidden:
        break;
    }
    return SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
}

// The drivers SDL falls back on when it finds no screen: a start there would
// "succeed" with nothing visible.
bool showsNothing(const char* driver)
{
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// "1920x1080, 1024x768, 800x600": each size the display lists, once.
std::string listedSizes()
{
    std::string sizes;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) != 0) {
            continue;
        }
        const std::string size = std::to_string(mode.w) + "x" + std::to_string(mode.h);
        if ((", " + sizes + ", ").find(", " + size + ", ") == std::string::npos) {
            sizes += (sizes.empty() ? "" : ", ") + size;
        }
    }
    return sizes.empty() ? "none" : sizes;
}

// Black frames until the window has the focus, for a second at most:
// weston's XWayland window manager takes a window in only once XWayland has
// handed it the window's first picture, and drops a fullscreen state asked
// for before that; having taken it in, it gives it the focus. Without a
// window manager the focus may never come, and the second is all it costs.
void presentBlackUntilFocused()
{
    if (glContext == nullptr || SDL_GL_GetCurrentContext() != glContext) {
        return;
    }
    const Uint32 windowId = SDL_GetWindowID(window);
    const Uint32 started = SDL_GetTicks();
    while (SDL_GetTicks() - started < 1000) {
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        SDL_PumpEvents();
        SDL_Event events[32];
        const int count = SDL_PeepEvents(events, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
        for (int k = 0; k < count; ++k) {
            if (events[k].window.windowID == windowId && events[k].window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                return;
            }
        }
        SDL_Delay(10);
    }
}

void requestSurface(int depthBits)
{
    // 32 colour bits are 8 per channel plus padding: no alpha, stencil,
    // accumulation or auxiliary buffers are wanted.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // The pictures are drawn with the fixed-function pipeline of GL 1.1.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}
}

bool platformStartVideo(ScreenKind kind)
{
    if (videoStarted) {
        return true;
    }
    // SDL holds the screen saver off by itself as soon as video starts; the
    // set-up does that as a step of its own, after the mode and the window.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The show keeps its mode until it ends, also while another window has
    // the focus; SDL would otherwise minimise it and give the desktop back.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Only an ordinary window has a title bar to draw. On Wayland SDL would
    // load libdecor for it anyway, which complains on stderr where it finds
    // no plugins, as on weston; the one line a failed start prints would
    // not be the only one.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, kind == ScreenKind::Window ? "1" : "0");
    // Where nothing names a screen, SDL would probe for one anyway, its
    // libraries printing their complaints, and then settle for drawing
    // nowhere: the reason is plain without it.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("SDL_VIDEODRIVER") == nullptr) {
        return failWith("no display to show on: neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return failWith("no display to show on: %s", SDL_GetError());
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (showsNothing(driver) && (asked == nullptr || std::strcmp(asked, driver) != 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return failWith("no display to show on: neither DISPLAY nor WAYLAND_DISPLAY leads to one "
                        "(SDL fell back to its %s video driver)", driver);
    }
    videoStarted = true;
    return true;
}

void platformStopVideo()
{
    if (videoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoStarted = false;
    }
}

bool platformFindMode(int width, int height, int bitsPerPixel)
{
    if (!videoStarted) {
        return failWith("no display mode can be looked for without a display");
    }
    // XWayland (a Wayland desktop's X server, what SDL picks there by
    // default) answers a mode change with a 640x480 mode of this client's
    // own, which the compositor shows by stretching or not at all: the real
    // mode never changes. Its outputs are named XWAYLAND0, XWAYLAND1, ...
    if (onX11() && activeOutputs().find("XWAYLAND") != std::string::npos) {
        return failWith("the display is XWayland's, which only pretends to switch to %dx%d (the Wayland desktop "
                        "keeps its mode and scales the window); start without --mode-switch, which shows the "
                        "picture at full size on the desktop as it is", width, height);
    }
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) != 0) {
            continue;
        }
        // A 24-bit colour format stored in 32-bit pixels counts as 32 bits,
        // as the colour depth of a display mode is usually given.
        if (mode.w == width && mode.h == height &&
            static_cast<int>(SDL_BYTESPERPIXEL(mode.format)) * 8 == bitsPerPixel) {
            showMode = mode;
            return true;
        }
    }
    return failWith("the display offers no %dx%d mode in %d-bit colour (it offers %s; without --mode-switch "
                    "the show needs none)", width, height, bitsPerPixel, listedSizes().c_str());
}

void platformDesktopSize(int& width, int& height)
{
    SDL_DisplayMode desktop{};
    if (!videoStarted || SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        width = height = 0;
        return;
    }
    width = desktop.w;
    height = desktop.h;
}

void platformUsableSize(int& width, int& height)
{
    SDL_Rect usable{};
    if (!videoStarted || SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        platformDesktopSize(width, height);
        return;
    }
    width = usable.w;
    height = usable.h;
}

void platformHideCursor()
{
    if (videoStarted) {
        SDL_ShowCursor(SDL_DISABLE);
    }
}

void platformShowCursor()
{
    if (videoStarted) {
        SDL_ShowCursor(SDL_ENABLE);
    }
}

WindowResult platformCreateWindow(const char* title, ScreenKind kind, int width, int height, int depthBits)
{
    if (!videoStarted) {
        failWith("no window without a display");
        return WindowResult::NoWindow;
    }
    requestSurface(depthBits);
    int x = 0;
    int y = 0;
    if (kind == ScreenKind::Desktop) {
        platformDesktopSize(width, height);
    } else if (kind == ScreenKind::Window || kind == ScreenKind::Hidden) {
        x = y = SDL_WINDOWPOS_CENTERED;
    }
    window = SDL_CreateWindow(title, x, y, width, height, windowFlags(kind));
    if (window != nullptr) {
        windowKind = kind;
        windowUnmapped = false;
        windowCovered = false;
        watchXWindow();
        wholeSurfaceStale = true;
        SDL_AddEventWatch(watchWindowEvents, nullptr);
        if (kind == ScreenKind::ModeSwitch) {
            // The mode change itself happens when the fullscreen window is shown.
            SDL_SetWindowDisplayMode(window, &showMode);
        }
        return WindowResult::Created;
    }
    // Kept before the probe below overwrites it.
    const std::string error = SDL_GetError();
    // SDL picks the GL surface format while it makes the window, so a
    // failure here may be either; a plain window tells them apart.
    SDL_Window* probe = SDL_CreateWindow(title, 0, 0, width, height,
                                         SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (probe == nullptr) {
        failWith("the show window could not be made: %s", error.c_str());
        return WindowResult::NoWindow;
    }
    SDL_DestroyWindow(probe);
    failWith("no GL surface with 32-bit colour and a 16-bit or deeper depth buffer: %s", error.c_str());
    return WindowResult::NoPixelFormat;
}

void platformDestroyWindow()
{
    if (window != nullptr) {
        SDL_DelEventWatch(watchWindowEvents, nullptr);
        closeSharedPresent();
        releaseLostWindow();
        // SDL leaves the fullscreen mode and restores the desktop's own mode
        // as its fullscreen window goes.
        SDL_DestroyWindow(window);
        unwatchXWindow();
        window = nullptr;
    }
    pixelSurfaceRefused = false;
}

bool platformCreateContext()
{
    if (window == nullptr) {
        return failWith("no GL context without a window");
    }
    glContext = SDL_GL_CreateContext(window);
    if (glContext == nullptr) {
        return failWith("no GL context: %s", SDL_GetError());
    }
    return true;
}

bool platformMakeCurrent()
{
    if (glContext == nullptr || SDL_GL_MakeCurrent(window, glContext) != 0) {
        return failWith("the GL context cannot be made current: %s", SDL_GetError());
    }
    return true;
}

bool platformRequestVsync()
{
    return SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0;
}

void platformDeleteContext()
{
    if (glContext != nullptr) {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(glContext);
        glContext = nullptr;
    }
}

void platformDisableScreenSaver()
{
    if (videoStarted) {
        SDL_DisableScreenSaver();
    }
}

void platformEnableScreenSaver()
{
    if (videoStarted) {
        SDL_EnableScreenSaver();
    }
}

void platformShowWindow()
{
    if (window == nullptr) {
        return;
    }
    SDL_ShowWindow(window);
    if (windowKind == ScreenKind::Desktop) {
        // Asked for once the window shows a picture: weston's XWayland
        // window manager drops a fullscreen state that comes before it has
        // taken the window in, and one that comes just before a raise or a
        // focus change, leaving a decorated window. So neither is done by
        // hand here: a window manager gives a new fullscreen window both
        // anyway, and without one the X server's keyboard follows the
        // pointer, over a window that covers the screen.
        presentBlackUntilFocused();
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_RaiseWindow(window);
    // Without a window manager nothing else hands the keyboard over.
    SDL_SetWindowInputFocus(window);
}

bool platformDisplayInMode()
{
    if (window == nullptr) {
        return failWith("no display mode without a window");
    }
    // SDL records the mode it managed to set as the display's current one;
    // a switch the server refused leaves the desktop's mode there.
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode current{};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &current) != 0) {
        return failWith("the display's mode cannot be read: %s", SDL_GetError());
    }
    if (current.w != showMode.w || current.h != showMode.h) {
        return failWith("the display lists %dx%d but stays at %dx%d when asked to switch", showMode.w, showMode.h,
                        current.w, current.h);
    }
    // The show gives the mode back on every way out it sees; a SIGKILL is
    // not one, and `xrandr --auto` leaves an output that is on as it is.
    if (onX11()) {
        const std::string outputs = activeOutputs();
        const std::string first = outputs.substr(0, outputs.find(','));
        std::fprintf(stderr, "fernhollow: the display is switched to %dx%d for the show; should the show be killed, "
                     "`xrandr --output %s --auto` gives the desktop its mode back\n", showMode.w, showMode.h,
                     first.empty() ? "NAME" : first.c_str());
    }
    return true;
}

void platformWindowBorders(int& width, int& height)
{
    width = height = 0;
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    if (window == nullptr) {
        return;
    }
    // A window manager tells the frame's size once it has taken the window
    // in; a moment is given for that to arrive.
    for (int look = 0; look < 20; ++look) {
        SDL_PumpEvents();
        if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 && (top | left | bottom | right) != 0) {
            width = left + right;
            height = top + bottom;
            return;
        }
        SDL_Delay(10);
    }
}

void platformResizeWindow(int width, int height)
{
    if (window != nullptr) {
        SDL_SetWindowSize(window, width, height);
    }
}

void platformDrawableSize(int& width, int& height)
{
    width = height = 0;
    if (window != nullptr) {
        SDL_GL_GetDrawableSize(window, &width, &height);
    }
}

void* platformGetProcAddress(const char* name)
{
    return videoStarted ? SDL_GL_GetProcAddress(name) : nullptr;
}

void platformEnableVertexArray()
{
    if (glContext != nullptr && SDL_GL_GetCurrentContext() == glContext) {
        glEnableClientState(GL_VERTEX_ARRAY);
    }
}

void platformDisableVertexArray()
{
    if (glContext != nullptr && SDL_GL_GetCurrentContext() == glContext) {
        glDisableClientState(GL_VERTEX_ARRAY);
    }
}

void platformSwapBuffers()
{
    if (window != nullptr) {
        SDL_GL_SwapWindow(window);
    }
}

// True where GL draws on the CPU: Mesa's llvmpipe and softpipe, and its
// older software rasterizer.
static bool glDrawsInSoftware()
{
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer != nullptr &&
           (std::strstr(renderer, "llvmpipe") != nullptr || std::strstr(renderer, "softpipe") != nullptr ||
            std::strstr(renderer, "Software Rasterizer") != nullptr);
}

bool platformPixelSurface(PixelSurface& surface)
{
    surface = PixelSurface{};
    if (pixelSurfaceRefused || window == nullptr || glContext == nullptr) {
        return false;
    }
    // Only X11 has a surface of its own here: elsewhere SDL would make one
    // through a renderer on the very window GL draws into.
    if (!onX11() || windowLostFlag || !glDrawsInSoftware()) {
        pixelSurfaceRefused = true;
        return false;
    }
    if (!sharedPresent.tried) {
        openSharedPresent();
    }
    if (sharedPresent.display != nullptr && !sharedPresent.failed) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window, &width, &height);
        if ((width != sharedPresent.width || height != sharedPresent.height) && !makeSharedImages(width, height)) {
            closeSharedPresent();
            sharedPresent.tried = true;
        } else {
            // The one the server copied the frame before last from.
            const int next = sharedPresent.current ^ 1;
            SharedImage& shared = sharedPresent.images[next];
            awaitSharedImage(shared);
            sharedPresent.current = next;
            surface.pixels = reinterpret_cast<uint32_t*>(shared.image->data);
            surface.pitch = shared.image->bytes_per_line / 4;
            surface.width = width;
            surface.height = height;
            surface.buffer = next;
            return true;
        }
    }
    // Plain shared memory with the X server, not a texture through a
    // renderer of SDL's own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* pixels = SDL_GetWindowSurface(window);
    if (pixels == nullptr || pixels->format->BytesPerPixel != 4 || pixels->format->Rmask != 0x00FF0000u ||
        pixels->format->Gmask != 0x0000FF00u || pixels->format->Bmask != 0x000000FFu) {
        pixelSurfaceRefused = true;
        return false;
    }
    surface.pixels = static_cast<uint32_t*>(pixels->pixels);
    surface.pitch = pixels->pitch / 4;
    surface.width = pixels->w;
    surface.height = pixels->h;
    return true;
}

void platformShowPixels(int x, int y, int width, int height)
{
    if (window == nullptr || windowLostFlag) {
        return;
    }
    if (sharedPresent.display != nullptr && !sharedPresent.failed && sharedPresent.width > 0) {
        SharedImage& shared = sharedPresent.images[sharedPresent.current];
        if (wholeSurfaceStale) {
            wholeSurfaceStale = false;
            x = 0;
            y = 0;
            width = sharedPresent.width;
            height = sharedPresent.height;
        }
        XShmPutImage(sharedPresent.display, xWindow, sharedPresent.gc, shared.image, x, y, x, y,
                     static_cast<unsigned>(width), static_cast<unsigned>(height), True);
        shared.inFlight = true;
        XFlush(sharedPresent.display);
        return;
    }
    if (wholeSurfaceStale) {
        wholeSurfaceStale = false;
        SDL_UpdateWindowSurface(window);
        return;
    }
    const SDL_Rect rect{x, y, width, height};
    SDL_UpdateWindowSurfaceRects(window, &rect, 1);
}

void platformAwaitShownPixels()
{
    if (sharedPresent.display != nullptr && sharedPresent.width > 0) {
        for (SharedImage& shared : sharedPresent.images) {
            awaitSharedImage(shared);
        }
    }
}

bool platformWindowLost()
{
    return windowLostFlag;
}

bool platformWindowHidden()
{
    return window != nullptr && (windowUnmapped || windowCovered);
}

int platformFrameMilliseconds()
{
    SDL_DisplayMode mode{};
    const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
    if (!videoStarted || display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) {
        return 1000 / 60;
    }
    return std::max(1, 1000 / mode.refresh_rate);
}
