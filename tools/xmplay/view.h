// What xmplay shows: a log of the ticks the player rendered, each with the
// frame it starts at, so that the view can look up what the device is
// playing (the rendering runs a second or so ahead), and the status area.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fernhollow/xm.h"

// An XM song has at most 32 channels.
constexpr int32_t shownChannels = 32;

struct TickRecord {
    int64_t frame;             // first frame of the tick on the song's time (the render's, from its start)
    int32_t order;
    int32_t pattern;
    int32_t row;
    uint8_t levels[shownChannels];   // 0..255
};

// Empties the log before a playback; with levels, the channel levels are
// worked out for every tick (only a view that shows them needs them).
void clearTickLog(bool levels);
// The player's tick observer that fills the log.
void logTick(const fhxm_player* player, const fhxm_tick* tick, void* context);
// The newest tick at or before `frame`; false when none is logged yet.
bool tickAt(int64_t frame, TickRecord& found);
bool newestTick(TickRecord& found);

struct StatusLine {
    int32_t index;             // in the list, from 0
    int32_t listLength;
    std::string path;
    std::string title;
    int64_t elapsedFrames;
    int64_t totalFrames;
    int32_t orderCount;
    int32_t channelCount;
    bool paused;
    const std::vector<std::string>* details;   // shown below the channels; null: none
};
void drawStatus(const StatusLine& status, const TickRecord* tick);

// The song's header fields and its instruments with their samples' names,
// as lines for the status area.
std::vector<std::string> songDetails(const fhxm_player* player);
