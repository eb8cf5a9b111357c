// xmplay's terminal: keys read one by one without echo, a status area
// redrawn in place, and the signals that end or suspend the player.
#pragma once
#include <csignal>
#include <string>
#include <vector>

extern volatile std::sig_atomic_t quitSignal;        // the signal that asked to quit, 0 for none
extern volatile std::sig_atomic_t suspendRequested;  // Ctrl-Z on the terminal

struct Terminal {
    bool view = false;         // stdout is a terminal: draw the status
    bool keys = false;         // stdin is a terminal too: read keys
    bool raw = false;          // the key mode is in force
    bool cursorHidden = false;
    int drawnLines = 0;        // lines of the status area on the screen
};

extern Terminal terminal;

// Looks at stdin and stdout, catches the signals, and on a terminal hides
// the cursor and enters the key mode; the terminal is restored at exit.
void setUpTerminal();
void leaveKeyMode();
// Stops the process as Ctrl-Z asked (the caller holds the sound first), and
// when it is continued takes the terminal back.
void suspendHere();

int terminalColumns();
// Redraws the status area in place.
void drawArea(const std::vector<std::string>& lines);
void eraseArea();

enum class Key { None, Pause, Previous, Next, Back, Forward, NextSong, Quit, Details };

// Waits up to `milliseconds` for a key; Key::None when none came (or a
// signal cut the wait short).
Key waitForKey(int milliseconds);
