// The desktop show's picture at a frozen show time, through the show's own
// display set-up and present: opens the display as the show does without
// options (the desktop's size, the picture drawn off-screen), draws the frame
// at T as showframe draws it (previous time T, the random state the set-up
// left), writes the off-screen 640x480 picture as a PPM image, presents it,
// prints "presented" and holds the screen until its standard input ends.
// Usage: presentframe T OFFSCREEN.ppm
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/display.h"
#include "platform/failure.h"
#include "platform/random.h"
#include "shell/display.h"
#include "shell/startup.h"
#include "show/scene.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: presentframe T OFFSCREEN.ppm\n");
        return 2;
    }
    const float t = std::strtof(argv[1], nullptr);
    if (openDisplay({ScreenKind::Desktop, 0}) != DisplayOk) {
        std::fprintf(stderr, "presentframe: %s\n", failureReason());
        closeDisplay();
        return 1;
    }
    setupScene();
    // Twice, so that the picture is presented twice over: whatever a first
    // present still settles (the window being mapped) is done before the
    // screen is read.
    const uint32_t stateAfterSetup = sharedRandom.state;
    for (int round = 0; round < 2; ++round) {
        sharedRandom.state = stateAfterSetup;
        drawFrameAt(t, t);
        if (round == 1) {
            // The off-screen picture, bound for reading as for drawing.
            std::vector<unsigned char> rgb(static_cast<size_t>(showWidth) * showHeight * 3);
            glFinish();
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, showWidth, showHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
            FILE* file = std::fopen(argv[2], "wb");
            if (file == nullptr) {
                std::fprintf(stderr, "presentframe: cannot write %s\n", argv[2]);
                return 1;
            }
            std::fprintf(file, "P6\n%d %d\n255\n", showWidth, showHeight);
            for (int y = showHeight - 1; y >= 0; --y) {
                std::fwrite(rgb.data() + static_cast<size_t>(y) * showWidth * 3, 1,
                            static_cast<size_t>(showWidth) * 3, file);
            }
            std::fclose(file);
        }
        presentFrame();
    }
    glFinish();
    // The server may still be copying the picture into the window.
    platformAwaitShownPixels();
    std::printf("presented\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    closeDisplay();
    return 0;
}
