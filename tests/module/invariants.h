// What every loaded song promises the replayer and the mixer, checked field
// by field. Returns an empty text when the song keeps every promise, else a
// description of the first broken one. Shared by the unit tests and the fuzz
// target.
#pragma once
#include <cstdint>
#include <string>

#include "module/song.h"

inline std::string checkSongInvariants(const Module& m)
{
    auto fail = [](const std::string& what) { return what; };
    if (m.channelCount < 1 || m.channelCount > maxChannels) return fail("channel count");
    if (m.songLength < 1 || m.songLength > 256) return fail("song length");
    if (m.restartPosition >= m.songLength) return fail("restart position");
    if (m.defaultBpm == 0) return fail("tempo");
    if (m.initialGlobalVolume != 64) return fail("global volume");
    if (m.patternSlotCount < m.referencedPatternCount) return fail("pattern slots");
    if (!m.patterns) return fail("pattern array");
    for (int i = 0; i < m.songLength; ++i) {
        if (m.orderTable[i] >= m.patternSlotCount) return fail("order entry " + std::to_string(i));
    }
    for (int p = 0; p < m.patternSlotCount; ++p) {
        const Pattern& pattern = m.patterns[p];
        if (!pattern.cells) return fail("cells of pattern " + std::to_string(p));
        if (pattern.rowCount < 1 || pattern.rowCount > 256) return fail("rows of pattern " + std::to_string(p));
        for (int c = 0; c < pattern.rowCount * m.channelCount; ++c) {
            const PatternCell& cell = pattern.cells[c];
            if (cell.note > 96 && cell.note != 255) return fail("note in pattern " + std::to_string(p));
            if (cell.instrument > 128) return fail("instrument in pattern " + std::to_string(p));
        }
    }
    if (m.instrumentCount > 128) return fail("instrument count");
    if (m.instrumentCount && !m.instruments) return fail("instrument array");
    for (int i = 0; i < m.instrumentCount; ++i) {
        const Instrument& in = m.instruments[i];
        std::string where = " of instrument " + std::to_string(i);
        if (in.sampleCount < 0 || in.sampleCount > maxSamplesPerInstrument) return fail("sample count" + where);
        if (in.volumePointCount > 12 || in.panningPointCount > 12) return fail("point count" + where);
        if (in.volumeEnvelopeFlags && in.volumePointCount < 2) return fail("volume flags" + where);
        if (in.panningEnvelopeFlags && in.panningPointCount < 2) return fail("panning flags" + where);
        if ((in.volumeEnvelopeFlags & EnvelopeLoop) &&
            (in.volumeLoopStart >= in.volumePointCount || in.volumeLoopEnd >= in.volumePointCount))
            return fail("volume loop" + where);
        if ((in.panningEnvelopeFlags & EnvelopeLoop) &&
            (in.panningLoopStart >= in.panningPointCount || in.panningLoopEnd >= in.panningPointCount))
            return fail("panning loop" + where);
        for (int s = 0; s < maxSamplesPerInstrument; ++s) {
            const Sample* sample = in.samples[s];
            std::string which = " sample " + std::to_string(s) + where;
            if (!sample) return fail("null" + which);
            if (s >= in.sampleCount && sample != &silentSample) return fail("placeholder" + which);
            if (sample == &silentSample) {
                if (sample->data || sample->length) return fail("silent sample changed");
                continue;
            }
            if ((sample->data == nullptr) != (sample->length == 0)) return fail("data" + which);
            if (sample->bits != 16) return fail("bits" + which);
            if (uint64_t(sample->loopStart) + sample->loopLength > sample->length) return fail("loop" + which);
            if (sample->loopMode != LoopNone && sample->loopMode != LoopForward && sample->loopMode != LoopPingPong)
                return fail("loop mode" + which);
            if (sample->loopMode == LoopNone && (sample->loopStart != 0 || sample->loopLength != sample->length))
                return fail("unlooped" + which);
            if (sample->loopMode != LoopNone && sample->loopLength == 0) return fail("empty loop" + which);
            // The frame before frame 0 is readable and silent.
            if (sample->data && sample->data[-1] != 0) return fail("frame -1" + which);
        }
    }
    return {};
}
