// The SDL backend's request for swaps in step with the display, against a
// driver that takes or refuses each interval: SDL's two swap-interval calls
// are replaced here (the executable's own definitions are the ones its code
// calls), and the interval left is read back as the show would get it.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/display.h"

namespace {
struct Driver {
    bool takesAdaptive;
    bool takesOne;
    int interval = 0;
};
Driver driver{};
}

extern "C" int SDL_GL_SetSwapInterval(int interval)
{
    if ((interval == -1 && driver.takesAdaptive) || (interval == 1 && driver.takesOne) || interval == 0) {
        driver.interval = interval;
        return 0;
    }
    return -1;
}

extern "C" int SDL_GL_GetSwapInterval(void)
{
    return driver.interval;
}

TEST(Vsync, AdaptiveWhereOfferedElseEveryRefreshElseTheDriversOwn)
{
    struct Case {
        const char* name;
        bool takesAdaptive;
        bool takesOne;
        bool granted;
        int interval;
    };
    const Case cases[] = {
        {"adaptive taken", true, true, true, -1},
        // Without the fallback the show would tear and run uncapped here.
        {"adaptive refused, every refresh taken", false, true, true, 1},
        {"both refused: the show lives with the driver's pace", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver = Driver{c.takesAdaptive, c.takesOne};
        EXPECT_EQ(platformRequestVsync(), c.granted);
        EXPECT_EQ(SDL_GL_GetSwapInterval(), c.interval);
    }
}
