// What the system tests need of the X server that the stock tools lack:
//   xclient close WINDOW   asks a window to close the way a window manager
//                          does for its close button or Alt+F4
//                          (WM_DELETE_WINDOW), with no window manager running
//   xclient checksum       prints a checksum of the whole screen's pixels
//   xclient grab FILE      writes the whole screen as a binary PPM image
//   xclient size           prints the screen's size, WIDTHxHEIGHT
//   xclient cover          covers the whole screen with a window of its own,
//                          above every other and out of any window
//                          manager's hands, until it is killed; prints
//                          "covered" once the window is mapped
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

XImage* grabScreen(Display* display)
{
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes,
                              ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "xclient: cannot read the screen\n");
    }
    return image;
}

int writeScreen(Display* display, const char* path)
{
    XImage* image = grabScreen(display);
    if (image == nullptr) {
        return 1;
    }
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        XDestroyImage(image);
        std::fprintf(stderr, "xclient: cannot write %s\n", path);
        return 1;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                          static_cast<unsigned char>(pixel >> 8),
                                          static_cast<unsigned char>(pixel)};
            std::fwrite(rgb, 1, 3, file);
        }
    }
    XDestroyImage(image);
    return std::fclose(file) == 0 ? 0 : 1;
}

int printSize(Display* display)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
    std::printf("%dx%d\n", attributes.width, attributes.height);
    return 0;
}

int coverScreen(Display* display)
{
    XWindowAttributes root{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(root.width),
                                       static_cast<unsigned>(root.height), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    std::printf("covered\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

int printChecksum(Display* display)
{
    XImage* image = grabScreen(display);
    if (image == nullptr) {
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
    const bool grab = argc == 3 && std::strcmp(argv[1], "grab") == 0;
    const bool size = argc == 2 && std::strcmp(argv[1], "size") == 0;
    const bool cover = argc == 2 && std::strcmp(argv[1], "cover") == 0;
    if (!close && !checksum && !grab && !size && !cover) {
        std::fprintf(stderr, "usage: xclient close WINDOW | checksum | grab FILE | size | cover\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xclient: cannot open the display\n");
        return 1;
    }
    const int result = close  ? closeWindow(display, std::strtoul(argv[2], nullptr, 0))
                       : grab ? writeScreen(display, argv[2])
                       : size ? printSize(display)
                       : cover ? coverScreen(display)
                              : printChecksum(display);
    XCloseDisplay(display);
    return result;
}
