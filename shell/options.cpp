/*
 * Turns the desktop show's command line into a ShowOptions, reading the arguments left to right.
 * --help or --version stops the reading at once, and the first argument that cannot be followed
 * makes the result a refusal carrying a one-line reason. --mode-switch and --window set the screen
 * request, and --window may take its factor K from the next argument.
 */
#include "shell/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char* const showUsage =
    "usage: fernhollow [--mode-switch | --window [K]]\n"
    "\n"
    "Plays the show until Escape or a close request. Without options it covers\n"
    "the screen in the desktop's own mode, the 640x480 picture scaled to the\n"
    "largest 4:3 rectangle that fits, with black bars beside or above it.\n"
    "\n"
    "  --mode-switch  switch the display to 640x480 for the show instead; exit\n"
    "                 code 1 when the display does not offer or take that mode\n"
    "  --window [K]   an ordinary window of 640K x 480K, which can be resized\n"
    "                 (K defaults to the largest that fits the desktop; a K\n"
    "                 too large for it exits with code 2)\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Exit code 0 at the end of the show, 1 when it cannot start (one line on\n"
    "stderr says why), 2 for options it does not know or cannot follow.\n";

namespace {
// A whole number of 1 to 16, the whole text.
bool parseScale(const char* text, int& scale)
{
    // The first character must be a digit, so strtol never gets a sign, leading space or empty
    // text: "+3" and " 3" are refused here.
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // end must reach the terminator, so "3x" fails. errno catches values too large for a long, and
    // the range check rejects 0 and anything from 17 up.
    if (*end != '\0' || errno != 0 || value < 1 || value > 16) {
        return false;
    }
    scale = static_cast<int>(value);
    return true;
}

ShowOptions refuse(ShowOptions options, const std::string& problem)
{
    options.action = ShowOptions::Action::Refuse;
    options.problem = problem;
    return options;
}
}  // namespace

ShowOptions parseShowOptions(int argc, const char* const* argv)
{
    ShowOptions options;
    // Set by the first screen option, so a second one of either kind is refused, even --window
    // given twice.
    bool screenChosen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options.action = ShowOptions::Action::Help;
            return options;
        }
        if (argument == "--version") {
            options.action = ShowOptions::Action::Version;
            return options;
        }
        if (argument == "--mode-switch" || argument == "--window") {
            if (screenChosen) {
                return refuse(options, "--mode-switch and --window exclude each other and come once");
            }
            screenChosen = true;
            if (argument == "--mode-switch") {
                options.screen = {ScreenKind::ModeSwitch, 0};
                continue;
            }
            options.screen = {ScreenKind::Window, 0};
            // K is optional: what follows is K only when it is not an option.
            if (i + 1 < argc && std::strncmp(argv[i + 1], "-", 1) != 0) {
                // An argument after --window that does not start with '-' is always taken as K, so
                // "--window 0" or "--window big" is refused rather than read as something else.
                if (!parseScale(argv[i + 1], options.screen.scale)) {
                    return refuse(options, "--window takes a whole factor from 1 to 16, not \"" +
                                               std::string(argv[i + 1]) + "\"");
                }
                ++i;
            }
            continue;
        }
        return refuse(options, "unknown option \"" + argument + "\"");
    }
    return options;
}
