/*
 * Implements the command-line, file and terminal helpers the tools share. parseToolArguments walks
 * argv once, answers --help and --version itself, passes other words back and hands each option's
 * value to its take function; badArguments ends the process on any error. parseSeconds and
 * parseTime build on parseNumber and parseWhole. The pending-file calls go in order: create opens
 * either a temporary file or the existing device in place, then commit or discard closes the
 * descriptor, and commit renames the temporary file over the final path while discard removes it.
 */
#include "tools/shared/toolkit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/failure.h"
#include "version.h"

std::vector<std::string> parseToolArguments(const ToolText& tool, int argc, char** argv,
                                            const std::vector<ToolOption>& options)
{
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(tool.usage, stdout);
            std::fputs(tool.help, stdout);
            std::exit(0);
        }
        if (arg == "--version") {
            std::printf("%s %s\n", tool.name, fernhollowVersion);
            std::exit(0);
        }
        // A lone "-" and any word not starting with '-' are positional, so "-5" counts as a value
        // only when it follows an option that takes one.
        if (arg.size() < 2 || arg[0] != '-') {
            rest.push_back(arg);
            continue;
        }
        const ToolOption* option = nullptr;
        // Every candidate is compared and the last match wins; with distinct names at most one
        // matches.
        for (const ToolOption& candidate : options)
            if (arg == candidate.name) option = &candidate;
        // badArguments never returns, so option is non-null from here on.
        if (!option) badArguments(tool, "unknown option " + arg);
        const char* value = nullptr;
        if (option->valueName) {
            // The value is the next argv entry whatever it looks like; i moves past it so the loop
            // does not read it again.
            if (++i >= argc) badArguments(tool, arg + " needs " + option->valueName);
            value = argv[i];
        }
        // A flag's take receives null, and its refusal then ends in ": " with nothing after it.
        if (!option->take(value)) badArguments(tool, std::string(option->refusal) + ": " + (value ? value : ""));
    }
    return rest;
}

void badArguments(const ToolText& tool, const std::string& problem)
{
    // The usage text carries its own final newline, so nothing is printed after it; status 2 marks
    // a usage error.
    std::fprintf(stderr, "%s: %s\n%s", tool.name, problem.c_str(), tool.usage);
    std::exit(2);
}

bool parseNumber(const char* text, double& value)
{
    // errno is cleared first because strtod only sets it on a range error; it accepts "inf" and
    // "nan", which isfinite refuses, and *end must be the terminator, so "1.5s" fails.
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

bool parseWhole(const char* text, long low, long high, int& value)
{
    char* end = nullptr;
    errno = 0;
    // Base 10 only, so "0x10" stops at 'x' and fails; the range test runs on the long before the
    // cast, so the int always lies within low..high.
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool parseSeconds(const char* text, double low, double high, double& value)
{
    double parsed = 0.0;
    // value is written only on success, so a refused text leaves the caller's variable unchanged.
    if (!parseNumber(text, parsed) || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool parseTime(const char* text, double& seconds)
{
    const char* colon = std::strchr(text, ':');
    // With no colon the whole text is seconds, from 0 up to 1e9.
    if (!colon) return parseSeconds(text, 0.0, 1e9, seconds);
    const std::string minutesText(text, colon);
    int minutes = 0;
    double rest = 0.0;
    // The seconds part is everything after the first colon, so "1:2:3" leaves text after the
    // number and fails.
    if (!parseWhole(minutesText.c_str(), 0, 1000000, minutes) || !parseSeconds(colon + 1, 0.0, 59.999999999, rest))
        return false;
    // "1:-5" or "1: 5" would pass strtod.
    if (colon[1] < '0' || colon[1] > '9') return false;
    // "1:15.5" gives 1 * 60.0 + 15.5 = 75.5.
    seconds = minutes * 60.0 + rest;
    return true;
}

bool writeAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // write may take fewer bytes than asked, and the loop moves on by what it took; EINTR
        // retries at the same place.
        const ssize_t wrote = write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write of zero bytes with data left would loop forever, so it is reported as EIO,
            // which still leaves errno set for the caller.
            if (wrote == 0) errno = EIO;
            return false;
        }
        bytes += wrote;
        size -= size_t(wrote);
    }
    return true;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return failWith("cannot read %s: %s", path.c_str(), std::strerror(errno));
    // Read in 64 KiB chunks, each appended to bytes.
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // A directory opens but does not read.
    const bool failed = std::ferror(file);
    // errno is saved before fclose, which may change it.
    const int error = errno;
    std::fclose(file);
    if (failed) return failWith("cannot read %s: %s", path.c_str(), std::strerror(error));
    return true;
}

bool createPendingFile(const std::string& finalPath, PendingFile& file)
{
    // Reset first so that after a failure fd is -1 and both paths are empty, which
    // discardPendingFile treats as nothing to do.
    file = PendingFile{};
    struct stat info {};
    const bool exists = stat(finalPath.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode))
        return failWith("cannot write %s: it is a directory", finalPath.c_str());
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or pipe is opened without O_CREAT or O_TRUNC.
        const int fd = open(finalPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return failWith("cannot write %s: %s", finalPath.c_str(), std::strerror(errno));
        file.finalPath = finalPath;
        file.temporaryPath = finalPath;
        file.fd = fd;
        file.inPlace = true;
        return true;
    }
    std::string name = finalPath + ".partXXXXXX";
    // mkstemp replaces the six X's in the buffer itself, hence name.data() on a non-const string;
    // the name sits beside the final path, in the same directory.
    const int fd = mkstemp(name.data());
    if (fd < 0) return failWith("cannot write %s: %s", finalPath.c_str(), std::strerror(errno));
    // mkstemp makes the file private; the finished file gets the usual mode.
    // The mask is read once: reading it means setting it, and two threads
    // doing that at once could leave it at 0 for good.
    static const mode_t mask = [] {
        const mode_t was = umask(0);
        umask(was);
        return was;
    }();
    // With the common mask 022 this gives 0644.
    fchmod(fd, 0666 & ~mask);
    file.finalPath = finalPath;
    file.temporaryPath = name;
    file.fd = fd;
    return true;
}

bool commitPendingFile(PendingFile& file)
{
    // A second commit, or a commit after a discard, finds temporaryPath empty and fails instead of
    // renaming.
    if (file.temporaryPath.empty()) return failWith("cannot write %s: nothing was written", file.finalPath.c_str());
    if (file.fd >= 0) {
        const int closed = close(file.fd);
        // fd is set to -1 before the result is checked, so the discard below does not close it a
        // second time; a failed close counts as a failed write.
        file.fd = -1;
        if (closed != 0) {
            const int error = errno;
            discardPendingFile(file);
            return failWith("cannot write %s: %s", file.finalPath.c_str(), std::strerror(error));
        }
    }
    if (file.inPlace) {
        // Nothing is renamed in place; clearing temporaryPath marks the file committed.
        file.temporaryPath.clear();
        return true;
    }
    // Renamed straight over an old file of that name, which stays as it was
    // until the new one is in place. (Removing the old file first would
    // spare some file systems writing the new one out before rename returns,
    // but a rename failing after it would lose the old file.)
    if (std::rename(file.temporaryPath.c_str(), file.finalPath.c_str()) != 0) {
        const int error = errno;
        discardPendingFile(file);
        return failWith("cannot write %s: %s", file.finalPath.c_str(), std::strerror(error));
    }
    file.temporaryPath.clear();
    return true;
}

void discardPendingFile(PendingFile& file)
{
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    // An in-place file is only closed, never unlinked, since its temporaryPath is the device or
    // pipe itself.
    if (!file.temporaryPath.empty() && !file.inPlace) unlink(file.temporaryPath.c_str());
    file.temporaryPath.clear();
}

void drawProgressBar(int width, int64_t done, int64_t total, const std::string& text, bool last)
{
    // done * width / total clamped to 0..width, with a full bar when total is 0 or less: width 40,
    // done 3 of 8 gives 120 / 8 = 15 marks.
    const int filled = total > 0 ? int(std::min<int64_t>(width, std::max<int64_t>(done, 0) * width / total)) : width;
    std::fprintf(stderr, "\r[%s%s] %s", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(width - filled), '.').c_str(), text.c_str());
    if (last) std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::string minutesText(int64_t frames, int32_t rate)
{
    // Whole tenths by integer division, with negative frames taken as 0 and a rate below 1 as 1:
    // 4410000 frames at 44100 give 1000 tenths, printed as "1:40.0".
    const int64_t tenths = std::max<int64_t>(frames, 0) * 10 / std::max(rate, 1);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}
