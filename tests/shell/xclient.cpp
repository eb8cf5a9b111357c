// What the system tests need of the X server that the stock tools lack:
//   xclient close WINDOW   asks a window to close the way a window manager
//                          does for its close button or Alt+F4
//                          (WM_DELETE_WINDOW), with no window manager running
//   xclient checksum       prints a checksum of the whole screen's pixels
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int closeWindow(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

int printChecksum(Display* display)
{
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes,
                              ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "xclient: cannot read the screen\n");
        return 1;
    }
    uint64_t hash = 14695981039346656037ull;   // FNV-1a
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
            hash = (hash ^ pixel) * 1099511628211ull;
        }
    }
    XDestroyImage(image);
    std::printf("%016llx\n", static_cast<unsigned long long>(hash));
    return 0;
}
}

int main(int argc, char** argv)
{
    const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
    const bool checksum = argc == 2 && std::strcmp(argv[1], "checksum") == 0;
    if (!close && !checksum) {
        std::fprintf(stderr, "usage: xclient close WINDOW | xclient checksum\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xclient: cannot open the display\n");
        return 1;
    }
    const int result = close ? closeWindow(display, std::strtoul(argv[2], nullptr, 0))
                             : printChecksum(display);
    XCloseDisplay(display);
    return result;
}
