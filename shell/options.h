// The desktop show's command line.
#pragma once
#include <string>

#include "shell/display.h"

struct ShowOptions {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    // Without options: the desktop's own mode, the picture scaled to fit.
    ScreenRequest screen{ScreenKind::Desktop, 0};
    // Why the arguments were refused, for Action::Refuse.
    std::string problem;
};

ShowOptions parseShowOptions(int argc, const char* const* argv);

extern const char* const showUsage;
