// The show's frame rate on the screen it is started on, counted as the show
// presents its frames: the show's own display set-up, main loop and present
// (shell/), without the sound, which takes under half a percent of a core.
// Usage: pace_bench desktop|window [FROM TO]
// opens the display as `fernhollow` or `fernhollow --window 1` does, runs
// the loop and prints "frames N seconds S fps F" for the frames presented
// between show times FROM and TO (default 3 and 12: the first seconds hold
// the window's mapping and the first, slowest frames).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/events.h"
#include "platform/failure.h"
#include "shell/clock.h"
#include "shell/display.h"
#include "shell/startup.h"
#include "show/scene.h"

int main(int argc, char** argv)
{
    if (argc < 2 || (std::strcmp(argv[1], "desktop") != 0 && std::strcmp(argv[1], "window") != 0)) {
        std::fprintf(stderr, "usage: pace_bench desktop|window [FROM TO]\n");
        return 2;
    }
    const float from = argc > 3 ? std::strtof(argv[2], nullptr) : 3.0f;
    const float to = argc > 3 ? std::strtof(argv[3], nullptr) : 12.0f;
    const ScreenRequest screen =
        std::strcmp(argv[1], "desktop") == 0 ? ScreenRequest{ScreenKind::Desktop, 0} : ScreenRequest{ScreenKind::Window, 1};
    if (openDisplay(screen) != DisplayOk) {
        std::fprintf(stderr, "pace_bench: %s\n", failureReason());
        closeDisplay();
        return 1;
    }
    setupScene();
    startClock();
    long frames = 0;
    float first = -1.0f;
    float last = 0.0f;
    for (;;) {
        const PendingEvent event = platformTakeEvent();
        if (event == PendingEvent::Quit) {
            break;
        }
        if (event != PendingEvent::None) {
            continue;
        }
        drawShowFrame();
        presentFrame();
        if (sceneTime >= to) {
            break;
        }
        if (sceneTime >= from) {
            if (first < 0) {
                // Counted from the end of the first frame presented in the span.
                first = sceneTime;
            } else {
                ++frames;
                last = sceneTime;
            }
        }
    }
    const double seconds = last - first;
    std::printf("frames %ld seconds %.2f fps %.1f\n", frames, seconds, seconds > 0 ? frames / seconds : 0.0);
    closeDisplay();
    return 0;
}
