// What xmplay shows: a log of the ticks the engine played, each with the
// frame it starts at, so that the view can look up what the device is
// playing (the mixer runs about two seconds ahead), and the status area.
#pragma once
#include <cstdint>
#include <string>

#include "audio/engine.h"

struct TickRecord {
    int64_t frame;             // first frame of the tick, from the playback's start
    int32_t order;
    int32_t pattern;
    int32_t row;
    uint8_t levels[maxChannels];   // 0..255
};

// Empties the log before a playback; with levels, the channel levels are
// worked out for every tick (only a view that shows them needs them).
void clearTickLog(bool levels);
// The engine's tick observer that fills the log.
void logTick(const TickInfo& tick, void* context);
// The newest tick at or before `frame`; false when none is logged yet.
bool tickAt(int64_t frame, TickRecord& found);
bool newestTick(TickRecord& found);

// "m:ss.t"
std::string clockText(int64_t frames);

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
};
void drawStatus(const StatusLine& status, const TickRecord* tick);
