// The desktop show's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/options.h"

namespace {
// Takes the list by value, so the insert below leaves each case's own list untouched.
ShowOptions parse(std::vector<const char*> arguments)
{
    // Put first, where argv holds the program's name, so each case lists only the options after
    // it.
    arguments.insert(arguments.begin(), "fernhollow");
    // The vector's storage serves as argv and stays alive for the whole call.
    return parseShowOptions(static_cast<int>(arguments.size()), arguments.data());
}
}  // namespace

TEST(Options, ChooseTheScreen)
{
    using Action = ShowOptions::Action;
    struct Case {
        std::vector<const char*> arguments;
        Action action;
        ScreenKind kind;
        int scale;
    };
    // A scale of 0 means no number followed --window; with the refusals below, 1 to 16 is the
    // accepted range.
    const Case cases[] = {
        {{}, Action::Run, ScreenKind::Desktop, 0},
        {{"--mode-switch"}, Action::Run, ScreenKind::ModeSwitch, 0},
        {{"--window"}, Action::Run, ScreenKind::Window, 0},
        {{"--window", "1"}, Action::Run, ScreenKind::Window, 1},
        {{"--window", "3"}, Action::Run, ScreenKind::Window, 3},
        {{"--window", "16"}, Action::Run, ScreenKind::Window, 16},
        // K left out before another option: that option is read as one.
        {{"--window", "--help"}, Action::Help, ScreenKind::Window, 0},
        {{"--help"}, Action::Help, ScreenKind::Desktop, 0},
        {{"-h"}, Action::Help, ScreenKind::Desktop, 0},
        {{"--version"}, Action::Version, ScreenKind::Desktop, 0},
        {{"--mode-switch", "--version"}, Action::Version, ScreenKind::ModeSwitch, 0},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* argument : c.arguments) line += std::string(argument) + " ";
        // Joined with trailing spaces, so a failure names its arguments; the empty case traces an
        // empty line.
        SCOPED_TRACE(line);
        const ShowOptions options = parse(c.arguments);
        // On a mismatch the parser's problem text is printed, showing why it refused.
        EXPECT_EQ(options.action, c.action) << options.problem;
        EXPECT_EQ(options.screen.kind, c.kind);
        EXPECT_EQ(options.screen.scale, c.scale);
    }
}

TEST(Options, RefuseWhatTheyDoNotKnowSayingWhat)
{
    struct Case {
        std::vector<const char*> arguments;
        const char* named;
    };
    // Numbers the parser rejects must appear in quotes, except the overflowing one and -1; two
    // screen options together, or one repeated, must be reported as excluding each other.
    const Case cases[] = {
        {{"--fullscreen"}, "--fullscreen"},
        {{"song.xm"}, "song.xm"},
        {{"--window", "0"}, "\"0\""},
        {{"--window", "17"}, "\"17\""},
        {{"--window", "2x"}, "\"2x\""},
        {{"--window", "+2"}, "\"+2\""},
        {{"--window", "99999999999999999999"}, "99999999999999999999"},
        {{"--window", "-1"}, "-1"},
        {{"--window", "2", "3"}, "\"3\""},
        {{"--mode-switch", "--window"}, "exclude"},
        {{"--window", "--window"}, "exclude"},
        {{"--mode-switch", "--mode-switch"}, "exclude"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const ShowOptions options = parse(c.arguments);
        EXPECT_EQ(options.action, ShowOptions::Action::Refuse);
        // Checks only that the named text appears somewhere in the message, not the message's
        // wording.
        EXPECT_NE(options.problem.find(c.named), std::string::npos) << options.problem;
    }
}
