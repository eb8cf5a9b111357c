#include "tools/xmplay/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tools/shared/toolkit.h"

volatile std::sig_atomic_t quitSignal = 0;
volatile std::sig_atomic_t suspendRequested = 0;

namespace {

void onQuitSignal(int signal) { quitSignal = signal; }
void onSuspend(int) { suspendRequested = 1; }

termios saved{};

}  // namespace

Terminal terminal;

namespace {

// A terminal that went away takes nothing more: there is no one to tell.
void writeText(const std::string& text)
{
    writeAll(STDOUT_FILENO, text.data(), text.size());
}

// After a lone Escape byte, how long to wait for the rest of an arrow key's
// sequence before taking it as the Escape key.
constexpr int escapeWaitMilliseconds = 30;

void enterKeyMode()
{
    if (!terminal.keys || terminal.raw) return;
    termios keys = saved;
    // Keys arrive one by one and unechoed; Ctrl-C and Ctrl-Z keep their signals.
    keys.c_lflag &= tcflag_t(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) terminal.raw = true;
}

void hideCursor()
{
    // No cursor blinking over the status.
    if (!terminal.view || terminal.cursorHidden) return;
    writeText("\x1b[?25l");
    terminal.cursorHidden = true;
}

}  // namespace

void leaveKeyMode()
{
    if (terminal.cursorHidden) writeText("\x1b[?25h");
    terminal.cursorHidden = false;
    if (!terminal.raw) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    terminal.raw = false;
}

namespace {

void restoreTerminalAtExit() { leaveKeyMode(); }

}  // namespace

void setUpTerminal()
{
    terminal.view = isatty(STDOUT_FILENO);
    terminal.keys = terminal.view && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal cuts the wait for keys short.
    action.sa_handler = onQuitSignal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
    if (terminal.keys) {
        action.sa_handler = onSuspend;
        sigaction(SIGTSTP, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    std::atexit(restoreTerminalAtExit);
    hideCursor();
    enterKeyMode();
}


int terminalColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

namespace {

// Redraws the status area in place: back to its first line, each line
// cleared to its end, and anything below a shorter new area cleared too.
}  // namespace

void drawArea(const std::vector<std::string>& lines)
{
    size_t width = size_t(std::max(terminalColumns() - 1, 10));
    std::string out;
    if (terminal.drawnLines > 0) out += "\r\x1b[" + std::to_string(terminal.drawnLines) + "A";
    for (const std::string& line : lines) {
        out += line.size() > width ? line.substr(0, width) : line;
        out += "\x1b[K\n";
    }
    out += "\x1b[J";
    writeText(out);
    terminal.drawnLines = int(lines.size());
}


void eraseArea()
{
    if (!terminal.view || terminal.drawnLines == 0) return;
    writeText("\r\x1b[" + std::to_string(terminal.drawnLines) + "A\x1b[J");
    terminal.drawnLines = 0;
}

namespace {

// Waits up to `milliseconds` for a key; Key::None when none came (or a
// signal cut the wait short).
}  // namespace

Key waitForKey(int milliseconds)
{
    if (!terminal.keys || !terminal.raw) {
        poll(nullptr, 0, milliseconds);
        return Key::None;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, milliseconds) <= 0) return Key::None;
    unsigned char bytes[64];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) {
        // The terminal went away: no more keys, and no busy loop on it.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) terminal.keys = false;
        return Key::None;
    }
    size_t length = size_t(n);
    // An arrow key is Escape, '[' or 'O', then a letter: wait briefly for a
    // sequence cut between reads before taking Escape as a key of its own.
    if (bytes[length - 1] == 0x1b || (length >= 2 && bytes[length - 2] == 0x1b)) {
        pollfd more{STDIN_FILENO, POLLIN, 0};
        if (poll(&more, 1, escapeWaitMilliseconds) > 0) {
            ssize_t extra = read(STDIN_FILENO, bytes + length, sizeof bytes - length);
            if (extra > 0) length += size_t(extra);
        }
    }
    for (size_t i = 0; i < length; ++i) {
        unsigned char b = bytes[i];
        if (b == ' ') return Key::Pause;
        if (b == 'n' || b == 'N') return Key::NextSong;
        if (b == 'i' || b == 'I') return Key::Details;
        if (b == 'q' || b == 'Q' || b == 0x03) return Key::Quit;
        if (b != 0x1b) continue;
        if (i + 1 >= length) return Key::Quit;
        if (bytes[i + 1] != '[' && bytes[i + 1] != 'O') {
            ++i;   // Alt and a key: not ours
            continue;
        }
        // Skip parameters up to the sequence's final byte.
        size_t j = i + 2;
        while (j < length && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
        if (j >= length) return Key::None;
        if (bytes[j] == 'C') return Key::Next;
        if (bytes[j] == 'D') return Key::Previous;
        if (bytes[j] == 'A') return Key::Forward;
        if (bytes[j] == 'B') return Key::Back;
        i = j;
    }
    return Key::None;
}


void suspendHere()
{
    leaveKeyMode();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    // Continued.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onSuspend;
    sigaction(SIGTSTP, &action, nullptr);
    hideCursor();
    enterKeyMode();
    terminal.drawnLines = 0;
}
