// Preloaded into the show to watch it from inside without changing it: each
// frame drawn (the scene's clear of colour and depth), each picture handed
// to the screen (a swap, or an image put through shared memory or SDL's
// window surface) and the show clock's reading at each draw, one line each
// in the file FH_WATCH_LOG:
//   draw SCENE WALL      SCENE the clock's last reading, WALL the counter
//                        now, both in seconds from the clock's first reading
//   present WALL
//   clock SCENE          each reading of the show clock (its start, each
//                        advance)
//   destroying           the show asks SDL to destroy its window
// With FH_WATCH_STALL=S, destroying the window takes S seconds more, as a
// window system that does not answer would make it.
#include <GL/gl.h>
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
template <typename Function>
Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

Uint64 firstReading = 0;
Uint64 lastReading = 0;
bool counterRead = false;

Uint64 counterNow()
{
    return real<Uint64 (*)()>("SDL_GetPerformanceCounter")();
}

double seconds(Uint64 reading)
{
    return static_cast<double>(reading - firstReading) / static_cast<double>(SDL_GetPerformanceFrequency());
}

// One line, written whole.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...)
{
    static int file = -2;
    if (file == -2) {
        const char* path = std::getenv("FH_WATCH_LOG");
        file = path != nullptr ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (file < 0) {
        return;
    }
    char line[128];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length > 0 && write(file, line, static_cast<size_t>(length)) < 0) {
        file = -1;
    }
}

void notePresent()
{
    note("present %.4f\n", counterRead ? seconds(counterNow()) : 0.0);
}
}  // namespace

extern "C" Uint64 SDL_GetPerformanceCounter(void)
{
    const Uint64 now = counterNow();
    if (!counterRead) {
        firstReading = now;
        counterRead = true;
    }
    lastReading = now;
    note("clock %.4f\n", seconds(now));
    return now;
}

extern "C" void glClear(GLbitfield mask)
{
    if ((mask & GL_DEPTH_BUFFER_BIT) != 0 && counterRead) {
        note("draw %.4f %.4f\n", seconds(lastReading), seconds(counterNow()));
    }
    real<void (*)(GLbitfield)>("glClear")(mask);
}

extern "C" void SDL_GL_SwapWindow(SDL_Window* window)
{
    notePresent();
    real<void (*)(SDL_Window*)>("SDL_GL_SwapWindow")(window);
}

extern "C" Bool XShmPutImage(Display* display, Drawable drawable, GC gc, XImage* image, int sourceX, int sourceY,
                             int x, int y, unsigned width, unsigned height, Bool sendEvent)
{
    notePresent();
    return real<Bool (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned, Bool)>(
        "XShmPutImage")(display, drawable, gc, image, sourceX, sourceY, x, y, width, height, sendEvent);
}

extern "C" int SDL_UpdateWindowSurface(SDL_Window* window)
{
    notePresent();
    return real<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface")(window);
}

extern "C" int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count)
{
    notePresent();
    return real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects")(window, rects, count);
}

extern "C" void SDL_DestroyWindow(SDL_Window* window)
{
    note("destroying\n");
    if (const char* stall = std::getenv("FH_WATCH_STALL")) {
        // In steps: a signal handler that returns must not shorten it.
        timespec left{std::atoi(stall), 0};
        while (nanosleep(&left, &left) != 0) {
        }
    }
    real<void (*)(SDL_Window*)>("SDL_DestroyWindow")(window);
}
