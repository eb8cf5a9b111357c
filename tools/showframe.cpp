// Draws frames of the show off-screen and writes them as PNG images.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "shell/startup.h"
#include "platform/random.h"
#include "show/scene.h"
#include "show/snapshot.h"
#include "version.h"

namespace {

// Printed on its own for --help, and after the complaint for any bad argument.
const char* const usage =
    "usage: showframe --time T --out FRAME.png [--previous T0] [--random-state N]\n"
    "       showframe --sheet T1,T2,... --out SHEET.png [--random-state N]\n"
    "\n"
    "Draws the frame the show draws when its clock reads T seconds, with the show's\n"
    "own drawing code, into a hidden 640x480 GL window and writes it as a PNG image.\n"
    "\n"
    "  --time T          show time of the frame, in seconds\n"
    "  --previous T0     clock value before that frame, which sets the panel and ring\n"
    "                    colour (default: T)\n"
    "  --sheet T1,...    several frames, each with T0 = T, laid out left to right and\n"
    "                    top to bottom in a grid of 640x480 cells 4 pixels apart\n"
    "  --out FILE        the PNG image to write\n"
    "  --random-state N  state of the shared random generator before each frame\n"
    "                    (default: its state right after set-up, when the dot texture\n"
    "                    has taken the first 1500 values). The state only decides the\n"
    "                    mesh's wireframe flicker; in the running show it depends on\n"
    "                    every frame drawn before, so pick it to see either outcome.\n"
    "\n"
    "  --version         the version\n"
    "\n"
    "Needs an X display (e.g. xvfb-run); exit code 0 on success, 1 when the frame\n"
    "cannot be drawn or written, 2 for bad arguments.\n";

// Only a whole string that is one finite float is accepted: "1.5s" leaves end on the 's', "inf"
// fails isfinite, and "1e40" sets ERANGE. errno is cleared first because strtof only sets it on
// failure.
bool parseTime(const char* text, float& value)
{
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// For "1,2", the first pass reads "1" up to the comma at 1. The second finds no comma, so the
// clamp to size 3 reads "2". start then becomes 4 and the loop stops. An empty field, as in "",
// "1,,2" or "1,", fails parseTime and so fails the whole list.
bool parseTimes(const std::string& list, std::vector<float>& times)
{
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        float value = 0.0f;
        if (!parseTime(list.substr(start, comma - start).c_str(), value))
            return false;
        times.push_back(value);
        start = comma + 1;
    }
    return !times.empty();
}

// Writes an 8-bit RGB image from rgb, top row first, width times 3 bytes a row. A libpng error
// jumps back to the setjmp branch, which frees the structures and closes the file. The result
// comes from fclose, so a failed final flush also counts as a failed write.
bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// times holds the one --time value or the --sheet list. The has flags record whether the optional
// values were given at all.
struct Options {
    std::vector<float> times;
    float previous = 0.0f;
    bool hasPrevious = false;
    bool sheet = false;
    std::string out;
    bool hasRandomState = false;
    uint32_t randomState = 0;
};

// Empty on success, else the complaint.
std::string parseOptions(int argc, char** argv, Options& options)
{
    // Every option takes a value, so arguments are read in pairs. A lone last argument, option or
    // not, is reported as missing its value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return "missing value after " + arg;
        const char* value = argv[++i];
        if (arg == "--time") {
            float t = 0.0f;
            // --time and --sheet each refuse to run once times has entries, so neither can be
            // repeated or combined with the other.
            if (!options.times.empty() || !parseTime(value, t))
                return "bad --time";
            options.times.push_back(t);
        } else if (arg == "--previous") {
            if (!parseTime(value, options.previous))
                return "bad --previous";
            options.hasPrevious = true;
        } else if (arg == "--sheet") {
            if (!options.times.empty() || !parseTimes(value, options.times))
                return "bad --sheet";
            options.sheet = true;
        } else if (arg == "--out") {
            options.out = value;
        } else if (arg == "--random-state") {
            char* end = nullptr;
            errno = 0;
            // Base 0 also takes 0x hex and leading-zero octal. strtoull accepts a minus sign and
            // wraps the value, so a leading '-' is refused outright.
            const unsigned long long state = std::strtoull(value, &end, 0);
            if (end == value || *end != '\0' || errno == ERANGE || state > 0xFFFFFFFFull || value[0] == '-')
                return "bad --random-state";
            options.randomState = static_cast<uint32_t>(state);
            options.hasRandomState = true;
        } else {
            return "unknown option " + arg;
        }
    }
    if (options.times.empty())
        return "give --time or --sheet";
    if (options.out.empty())
        return "give --out";
    if (options.sheet && options.hasPrevious)
        return "--previous goes with --time only";
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    // Scanned before parsing, so --help or --version wins anywhere on the line, even after a bad
    // option.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("showframe %s\n", fernhollowVersion);
            return 0;
        }
    Options options;
    if (const std::string error = parseOptions(argc, argv, options); !error.empty()) {
        std::fprintf(stderr, "showframe: %s\n%s", error.c_str(), usage);
        return 2;
    }

    if (!openSnapshotContext()) {
        std::fprintf(stderr, "showframe: %s\n", failureReason());
        return 1;
    }
    setupScene();
    const uint32_t stateAfterSetup = options.hasRandomState ? options.randomState : sharedRandom.state;

    const int count = static_cast<int>(options.times.size());
    // A near-square grid: columns is ceil(sqrt(count)) and rows rounds count over columns up. For
    // 5 frames this gives 3 columns and 2 rows, so the image is 3*640+2*4 = 1928 wide and 2*480+4
    // = 964 high. A single --time gives 640x480 with no gap.
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const int rows = (count + columns - 1) / columns;
    const int gap = options.sheet ? 4 : 0;
    const int width = columns * frameWidth + (columns - 1) * gap;
    const int height = rows * frameHeight + (rows - 1) * gap;
    // Gaps and unused cells stay at grey 64.
    std::vector<uint8_t> image(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 64);

    for (int n = 0; n < count; ++n) {
        const float t = options.times[static_cast<size_t>(n)];
        sharedRandom.state = stateAfterSetup;
        drawFrameAt(options.hasPrevious ? options.previous : t, t);
        const std::vector<uint8_t> frame = readFramePixels();
        // Cells fill left to right, then top to bottom. With 3 columns, frame 4 lands at left 644
        // and top 484.
        const int left = (n % columns) * (frameWidth + gap);
        const int top = (n / columns) * (frameHeight + gap);
        for (int y = 0; y < frameHeight; ++y)
            std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(y) * frameWidth * 3, frameWidth * 3,
                        image.begin() + (static_cast<std::ptrdiff_t>(top + y) * width + left) * 3);
    }
    // Closed before the PNG is written: from here on only the copied image is used.
    closeSnapshotContext();

    if (!writePng(options.out, width, height, image)) {
        std::fprintf(stderr, "showframe: cannot write %s\n", options.out.c_str());
        return 1;
    }
    return 0;
}
