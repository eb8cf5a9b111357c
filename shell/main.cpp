// The process entry. The Windows show takes no arguments: it always switches
// the display, as it always has. The desktop show on SDL takes the options
// of shell/options.h.
#include <cstdio>

#include "shell/entry.h"
#include "shell/options.h"
#include "version.h"

int main(int argc, char* argv[])
{
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    return runShow();
#else
    const ShowOptions options = parseShowOptions(argc, argv);
    switch (options.action) {
    case ShowOptions::Action::Help:
        std::fputs(showUsage, stdout);
        return 0;
    case ShowOptions::Action::Version:
        std::printf("fernhollow %s\n", fernhollowVersion);
        return 0;
    case ShowOptions::Action::Refuse:
        std::fprintf(stderr, "fernhollow: %s (see --help)\n", options.problem.c_str());
        return 2;
    case ShowOptions::Action::Run:
        break;
    }
    return runShow(options.screen);
#endif
}
