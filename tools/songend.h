// Where a song ends for the tools: at the first row start that comes back to
// an order position and row already played. The replayer itself never stops
// (after its last order it goes on at the restart position), so xmrender,
// xmplay and showcapture all cut the song here, and must agree to the frame.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/song.h"

// One flag for each order position and row: a song has at most 256 of each.
struct RowsPlayed {
    std::vector<bool> played = std::vector<bool>(256 * 256);
};

// Called after the tick that started a row. True when that row was played
// before, unless a pattern loop brought the song back to it.
inline bool rowRepeats(RowsPlayed& rows, const Module* song)
{
    auto flag = [](int32_t order, int32_t row) { return size_t(order) * 256 + size_t(row); };
    const int32_t order = song->orderPosition;
    const int32_t row = song->row;
    if (order < 0 || order > 255 || row < 0 || row > 255) return false;
    if (rows.played[flag(order, row)]) return true;
    rows.played[flag(order, row)] = true;
    // No jump or break and no pattern end, yet the next row is not the one
    // after: a pattern loop jumps back, and the rows it repeats are new again.
    if (song->nextOrder == -1 && song->nextRow <= song->row) {
        for (int32_t again = std::max(song->nextRow, 0); again <= row; ++again) rows.played[flag(order, again)] = false;
    }
    return false;
}
