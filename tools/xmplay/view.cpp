/*
 * Keeps a ring of records of the ticks the player renders and builds the status area from them.
 * logTick, as the player's tick observer, writes each tick's frame, position and optional channel
 * levels into the next slot and then publishes the new count. tickAt and newestTick read back
 * through that count to find what the device is playing. drawStatus turns a StatusLine and one
 * record into lines for drawArea, and songDetails gathers the song's header and names as extra
 * lines. clearTickLog must run before each playback: it resets the count and chooses whether
 * levels are worked out.
 */
#include "tools/xmplay/view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/shared/toolkit.h"
#include "tools/xmplay/terminal.h"

namespace {

// Far more ticks than the ring holds (about 205 at the fastest tempo), so a
// record the view reads is never the one being written.
constexpr int64_t logSize = 4096;
// Readers look only at the newest 3840 records, so 256 slots always lie between the oldest one
// read and the slot the observer fills next.
constexpr int64_t logReadable = logSize - 256;

// Written by the tick observer while the main thread renders, read by the
// main thread: the atomics keep the log sound should a render ever move to
// another thread.
TickRecord tickLog[logSize];
// Counts every record written since the last clear, without wrapping. The release store after a
// record is filled, with the acquire loads of readers, makes the whole record visible before its
// count.
std::atomic<int64_t> logged{0};
bool withLevels = false;

// For example, level 255 is 0 dB and fills the whole bar. Level 128 is about -6 dB and fills 10 of
// 12. Level 4 is about -36 dB, rounds to 0 and is raised to 1, so any nonzero level shows a mark.
// Level 0 is all dots.
std::string levelBar(uint8_t level, int width)
{
    // Over 36 dB: quiet channels still show, loud ones do not all look full.
    int filled = 0;
    if (level > 0) {
        double decibels = 20.0 * std::log10(level / 255.0);
        filled = int(std::lround((decibels + 36.0) / 36.0 * width));
        filled = std::clamp(filled, level > 0 ? 1 : 0, width);
    }
    return std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.');
}

}  // namespace

void clearTickLog(bool levels)
{
    withLevels = levels;
    // Records from an earlier playback stay in the array but fall outside what the readers scan.
    logged.store(0, std::memory_order_relaxed);
}

void logTick(const fhxm_player* player, const fhxm_tick* tick, void*)
{
    int64_t n = logged.load(std::memory_order_relaxed);
    // Record n goes to slot n % 4096: the 4097th tick (n = 4096) overwrites slot 0.
    TickRecord& record = tickLog[n % logSize];
    record.frame = tick->frame;
    record.order = tick->order;
    record.pattern = tick->pattern;
    record.row = tick->row;
    for (int32_t c = 0; c < shownChannels; ++c) {
        fhxm_channel view{};
        view.size = sizeof view;
        // Channels are queried only when levels were asked for; a channel whose query fails reads
        // 0.
        record.levels[c] = withLevels && fhxm_get_channel(player, c, &view) == 0 ? uint8_t(view.level) : 0;
    }
    logged.store(n + 1, std::memory_order_release);
}

bool tickAt(int64_t frame, TickRecord& found)
{
    int64_t count = logged.load(std::memory_order_acquire);
    int64_t oldest = std::max<int64_t>(0, count - logReadable);
    // Scans from the newest record back and returns the first that starts at or before `frame`. It
    // returns false when every readable record starts later, or when none is logged.
    for (int64_t i = count - 1; i >= oldest; --i) {
        const TickRecord& record = tickLog[i % logSize];
        if (record.frame <= frame) {
            found = record;
            return true;
        }
    }
    return false;
}

bool newestTick(TickRecord& found)
{
    int64_t count = logged.load(std::memory_order_acquire);
    if (count == 0) return false;
    found = tickLog[(count - 1) % logSize];
    return true;
}

void drawStatus(const StatusLine& status, const TickRecord* tick)
{
    std::vector<std::string> lines;
    char text[256];
    std::snprintf(text, sizeof text, "[%d/%d] %s%s%s%s", status.index + 1, status.listLength, status.path.c_str(),
                  status.title.empty() ? "" : "  \"", status.title.c_str(), status.title.empty() ? "" : "\"");
    lines.push_back(text);
    std::string elapsed = minutesText(status.elapsedFrames, FHXM_SHOW_RATE);
    std::string total = minutesText(status.totalFrames, FHXM_SHOW_RATE);
    if (tick) {
        std::snprintf(text, sizeof text, "%s / %s  order %3d/%d  pattern %3d  row %3d%s", elapsed.c_str(),
                      total.c_str(), tick->order, status.orderCount, tick->pattern, tick->row,
                      status.paused ? "  (paused)" : "");
    } else {
        std::snprintf(text, sizeof text, "%s / %s%s", elapsed.c_str(), total.c_str(),
                      status.paused ? "  (paused)" : "");
    }
    lines.push_back(text);

    int32_t count = std::min<int32_t>(status.channelCount, shownChannels);
    constexpr int barWidth = 12;
    constexpr int cellWidth = barWidth + 5;   // "NN " + bar + two blanks
    // At 80 columns, 79 / 17 gives 4 channels per line; the count is kept between 1 and 8.
    int perLine = std::clamp((terminalColumns() - 1) / cellWidth, 1, 8);
    std::string line;
    for (int32_t c = 0; c < count; ++c) {
        std::snprintf(text, sizeof text, "%2d %s  ", c + 1, levelBar(tick ? tick->levels[c] : 0, barWidth).c_str());
        line += text;
        // A line ends after every perLine channels and after the last one, with its trailing
        // blanks removed.
        if ((c + 1) % perLine == 0 || c + 1 == count) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    if (status.details) lines.insert(lines.end(), status.details->begin(), status.details->end());
    drawArea(lines);
}

std::vector<std::string> songDetails(const fhxm_player* player)
{
    // A list longer than a terminal's height would scroll the area away.
    constexpr int shownInstruments = 16;
    auto info = sizedRecord<fhxm_song_info>();
    std::vector<std::string> lines;
    if (fhxm_get_info(player, &info) != 0) return lines;
    char text[256];
    std::snprintf(text, sizeof text, "tracker \"%s\"  patterns %d  instruments %d  samples %d  speed %d  tempo %d  %s",
                  info.tracker, info.patterns, info.instruments, info.samples, info.default_speed, info.default_bpm,
                  info.linear_frequencies ? "linear" : "amiga");
    lines.push_back(text);
    char name[23];
    for (int instrument = 1; instrument <= info.instruments; ++instrument) {
        // With 20 instruments, 16 lines are listed and then "... 4 more".
        if (instrument > shownInstruments) {
            lines.push_back("  ... " + std::to_string(info.instruments - shownInstruments) + " more");
            break;
        }
        if (fhxm_get_instrument_name(player, instrument, name, sizeof name) != 0) name[0] = '\0';
        std::snprintf(text, sizeof text, "%3d %-22s", instrument, name);
        std::string line = text;
        // Samples are listed until the first index whose name cannot be read; an empty name shows
        // as "-".
        for (int sample = 0; fhxm_get_sample_name(player, instrument, sample, name, sizeof name) == 0; ++sample)
            line += std::string(sample == 0 ? "  " : ", ") + (name[0] ? name : "-");
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
