// What the command-line tools share: their limits, the option loop (with
// --help and --version), numbers on the command line, reading a file,
// writing a file through a temporary name, the progress bar and the clock's
// text.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// How long a song plays at most when it never repeats.
constexpr double longestSongSeconds = 10 * 60.0;
// The longest output a tool writes: a WAV file counts its bytes in 32 bits,
// and three hours stay well inside.
constexpr double longestOutputSeconds = 3 * 3600.0;

// --- the command line ---------------------------------------------------------

struct ToolText {
    const char* name;    // "xmrender"
    const char* usage;   // the usage line, ending in a newline
    const char* help;    // what --help prints after the usage line
};

// One option: a flag when valueName is null, else it takes the next argument.
// `take` returns false to refuse the value; the option loop then reports
// "refusal: VALUE" as a bad argument.
struct ToolOption {
    const char* name;
    const char* valueName;
    const char* refusal;
    std::function<bool(const char* value)> take;
};

// Runs the options over argv. --help prints the usage line and the help and
// exits 0; --version prints the tool's name and the project's version and
// exits 0; an unknown option, a missing or refused value exits 2. The other
// arguments come back in order ("-" among them: standard output or input).
std::vector<std::string> parseToolArguments(const ToolText& tool, int argc, char** argv,
                                            const std::vector<ToolOption>& options);
// One line on what was wrong, the usage line, exit status 2.
[[noreturn]] void badArguments(const ToolText& tool, const std::string& problem);

// A number taken whole or not at all: text after the number, a value out of
// range or one that is not finite is refused, so that a typing slip gives a
// usage error rather than some other value.
bool parseNumber(const char* text, double& value);
bool parseWhole(const char* text, long low, long high, int& value);
// seconds in [low, high] (a finite number, nothing after it).
bool parseSeconds(const char* text, double low, double high, double& value);
// A time on a song's clock, 0 or more: seconds ("75.5") or minutes and
// seconds below 60 ("1:15.5").
bool parseTime(const char* text, double& seconds);

// --- files --------------------------------------------------------------------

// Everything written to fd, over as many writes as it takes (a signal or a
// pipe may cut one short); false with errno set.
bool writeAll(int fd, const void* data, size_t size);

// The whole file; false with the reason in failureReason() ("cannot read
// PATH: ...").
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// A file written under a temporary name beside its final one and renamed
// into place when complete, so that no partial file ever carries the final
// name. The finished file gets the mode the umask gives, as a file made
// with open() would.
// A final name that is a device or a pipe (/dev/null, /dev/stdout, a FIFO)
// is written in place instead: renaming a file over it would put a regular
// file where the device was.
struct PendingFile {
    std::string finalPath;
    std::string temporaryPath;   // empty once committed or discarded; the final path when in place
    int fd = -1;
    bool inPlace = false;        // written straight into an existing device or pipe
};
// False with the reason in failureReason().
bool createPendingFile(const std::string& finalPath, PendingFile& file);
// Closes the file if still open, then renames it over the final name; an
// old file of that name stays as it was until the rename replaces it.
bool commitPendingFile(PendingFile& file);
// Closes and removes the temporary file; nothing when there is none.
void discardPendingFile(PendingFile& file);

// --- the terminal -------------------------------------------------------------

// "\r[####....] TEXT" on stderr, `done` of `total` filled; a newline with last.
void drawProgressBar(int width, int64_t done, int64_t total, const std::string& text, bool last);

// --- the C library's records ------------------------------------------------------

// A record of fernhollow/xm.h that the caller owns, empty, its size set.
template <typename Record>
Record sizedRecord()
{
    Record record{};
    record.size = sizeof record;
    return record;
}

// --- text -----------------------------------------------------------------------

// "m:ss.t" for a number of frames at `rate`, the tenths cut, not rounded, so
// that the clock shows a second only once it has been reached; exact in
// whole numbers where a float's seconds times ten can fall just below.
std::string minutesText(int64_t frames, int32_t rate);
