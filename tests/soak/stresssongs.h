// Songs built to push the replayer to the edges of what a file can ask of
// it: every effect with extreme parameters, pattern loops nested across
// channels, pattern delays at speed 0 and 31, a tempo change on every row,
// sample offsets past the end, envelopes with odd point layouts and 32
// channels sounding on all 64 voices.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/common/xmbuilder.h"

namespace stress {

// Effect numbers as the file stores them.
constexpr uint8_t Arpeggio = 0x0, PortaUp = 0x1, PortaDown = 0x2, TonePorta = 0x3, Vibrato = 0x4;
constexpr uint8_t TonePortaSlide = 0x5, VibratoSlide = 0x6, Tremolo = 0x7, SetPanning = 0x8;
constexpr uint8_t SampleOffset = 0x9, VolumeSlide = 0xA, PositionJump = 0xB, SetVolume = 0xC;
constexpr uint8_t PatternBreak = 0xD, Extended = 0xE, SetSpeedTempo = 0xF, GlobalVolume = 16;
constexpr uint8_t GlobalVolumeSlide = 17, KeyOff = 20, EnvelopePosition = 21, PanningSlide = 25;
constexpr uint8_t MultiRetrig = 27, Tremor = 29, ExtraFinePorta = 33;

// Parameters that sit at the ends of the nibbles and bytes.
inline const std::vector<uint8_t>& extremeParams()
{
    static const std::vector<uint8_t> params{0x00, 0x01, 0x0F, 0x10, 0xF0, 0xFF, 0x80, 0x7F, 0xF1, 0x1F, 0xEF};
    return params;
}

inline XmSampleSpec waveSample(uint32_t frames, uint8_t loopType, bool sixteenBit, uint32_t seed)
{
    XmSampleSpec sample;
    sample.sixteenBit = sixteenBit;
    std::mt19937 random(seed);
    for (uint32_t i = 0; i < frames; ++i) {
        // Full-scale values, so that a loud mix runs into the clamp.
        sample.frames.push_back(int16_t((i & 1) ? 32767 : -32768) ^ int16_t(random() & 0x0FFF));
    }
    sample.loopType = loopType;
    sample.loopStart = loopType ? frames / 3 : 0;
    sample.loopLength = loopType ? frames - frames / 3 : 0;
    return sample;
}

// Samples of every shape a file can describe: tiny and longer, 8 and 16 bit,
// no loop, forward and ping-pong loops of one frame and more, loops the
// header lets run past the data, a sample of no frames, odd finetunes and
// relative notes.
inline std::vector<XmSampleSpec> oddSamples(uint32_t seed)
{
    std::vector<XmSampleSpec> samples;
    samples.push_back(waveSample(1, 0, false, seed));
    samples.push_back(waveSample(2, 2, true, seed + 1));
    samples.push_back(waveSample(300, 1, false, seed + 2));
    samples.push_back(waveSample(5000, 2, true, seed + 3));
    XmSampleSpec oneFrameLoop = waveSample(64, 1, true, seed + 4);
    oneFrameLoop.loopStart = 63;
    oneFrameLoop.loopLength = 1;
    samples.push_back(oneFrameLoop);
    XmSampleSpec pastTheEnd = waveSample(100, 2, false, seed + 5);
    pastTheEnd.rawLoopStart = 90;
    pastTheEnd.rawLoopLength = 0xFFFFFF00u;
    samples.push_back(pastTheEnd);
    XmSampleSpec empty;
    empty.loopType = 1;
    empty.rawLoopLength = 10;
    samples.push_back(empty);
    XmSampleSpec high = waveSample(700, 1, false, seed + 6);
    high.relativeNote = 127;
    high.finetune = 127;
    samples.push_back(high);
    XmSampleSpec low = waveSample(700, 2, true, seed + 7);
    low.relativeNote = -128;
    low.finetune = -128;
    low.volume = 255;      // beyond 64: the file's byte as it stands
    low.panning = 255;
    samples.push_back(low);
    return samples;
}

// Envelopes whose point layout no tracker writes: counts above 12, sustain
// and loop points at or beyond the count, loop start after loop end, points
// sharing a tick or going back in time, values far above 64.
inline void oddEnvelopes(XmInstrumentSpec& instrument, int variant)
{
    using Points = std::vector<std::pair<uint16_t, uint16_t>>;
    const Points layouts[] = {
        {{0, 64}, {4, 0}, {8, 64}, {12, 0}, {16, 64}, {20, 32}, {24, 0}, {28, 64}, {32, 10}, {36, 64}, {40, 0}, {44, 64}},
        {{0, 0xFFFF}, {1, 0}, {1, 0xFFFF}, {0, 40}, {65535, 64}},
        {{5, 64}, {5, 0}, {3, 32}},
        {{0, 64}, {65535, 0}},
        {{0, 32}, {2, 64}, {4, 0}, {6, 64}},
    };
    const Points& points = layouts[variant % 5];
    instrument.volumeEnvelope = points;
    instrument.panningEnvelope = layouts[(variant + 2) % 5];
    const uint8_t counts[] = {12, 13, 255, 2, 0, 1, 20};
    instrument.volumePointCount = counts[variant % 7];
    instrument.panningPointCount = counts[(variant + 3) % 7];
    const uint8_t indices[] = {0, 11, 12, 19, 20, 255, 3, 1};
    instrument.volumeSustain = indices[variant % 8];
    instrument.volumeLoopStart = indices[(variant + 1) % 8];
    instrument.volumeLoopEnd = indices[(variant + 5) % 8];
    instrument.panningSustain = indices[(variant + 2) % 8];
    instrument.panningLoopStart = indices[(variant + 6) % 8];
    instrument.panningLoopEnd = indices[(variant + 3) % 8];
    instrument.volumeType = uint8_t(variant % 8);
    instrument.panningType = uint8_t((variant + 5) % 8);
    instrument.vibratoType = uint8_t(variant % 6);   // 4 and 5 name no waveform
    instrument.vibratoSweep = variant % 3 == 0 ? 0 : 255;
    instrument.vibratoDepth = uint8_t(variant % 2 ? 255 : 15);
    instrument.vibratoRate = uint8_t(variant % 4 == 0 ? 255 : 17 * variant);
    const uint16_t fadeouts[] = {0, 0xFFFF, 0x8001, 4096, 1};
    instrument.fadeout = fadeouts[variant % 5];
}

inline std::vector<XmInstrumentSpec> oddInstruments(uint32_t seed, int count)
{
    std::vector<XmInstrumentSpec> instruments;
    std::vector<XmSampleSpec> samples = oddSamples(seed);
    for (int i = 0; i < count; ++i) {
        XmInstrumentSpec instrument;
        // Three samples each, so that note maps may name slots with no sample.
        for (int s = 0; s < 3; ++s) instrument.samples.push_back(samples[size_t(i + s * 3) % samples.size()]);
        for (int n = 0; n < 96; ++n) instrument.noteSampleMap[size_t(n)] = uint8_t((n + i) % 5 == 4 ? 200 : (n + i) % 4);
        oddEnvelopes(instrument, i);
        instruments.push_back(instrument);
    }
    // An instrument with no samples at all.
    instruments.push_back(XmInstrumentSpec{});
    return instruments;
}

// Any cell a file can hold: notes including key-off and the undefined bytes,
// instruments beyond the song's, every volume-column byte and every effect
// with a parameter at its extremes or anywhere.
inline XmCell randomCell(std::mt19937& random, int instrumentCount)
{
    XmCell cell;
    uint32_t kind = random() % 8;
    if (kind < 4) cell.note = uint8_t(1 + random() % 96);
    else if (kind == 4) cell.note = 97;
    else if (kind == 5) cell.note = uint8_t(98 + random() % 158);
    if (random() % 3 != 0) cell.instrument = uint8_t(random() % uint32_t(instrumentCount + 3));
    if (random() % 2) cell.volume = uint8_t(random());
    if (random() % 4 != 0) {
        cell.effect = uint8_t(random() % 36);
        const auto& params = extremeParams();
        cell.param = random() % 2 ? params[random() % params.size()] : uint8_t(random());
    }
    // Jumps and breaks would keep most rows from ever playing.
    if ((cell.effect == PositionJump || cell.effect == PatternBreak) && random() % 8 != 0) cell.effect = 0;
    return cell;
}

// A song of random cells in patterns of odd row counts, including one row and
// 256 rows, ordered with repeats and a restart position inside the song.
inline SongDraft randomSong(uint32_t seed, uint16_t channels)
{
    std::mt19937 random(seed);
    SongDraft song;
    song.name = "random " + std::to_string(seed);
    song.channels = channels;
    song.flags = uint16_t(seed & 1);
    song.speed = uint16_t(1 + random() % 31);
    song.bpm = uint16_t(32 + random() % 224);
    song.instruments = oddInstruments(seed, 6);
    int instrumentCount = int(song.instruments.size());
    song.patterns.clear();
    const int rowCounts[] = {1, 2, 7, 32, 64, 256};
    for (int p = 0; p < 6; ++p) {
        XmPatternSpec pattern;
        pattern.rows = rowCounts[(p + seed) % 6];
        for (int r = 0; r < pattern.rows; ++r)
            for (int c = 0; c < channels; ++c) cellAt(pattern, r, c, channels) = randomCell(random, instrumentCount);
        song.patterns.push_back(pattern);
    }
    song.orders.clear();
    for (int i = 0; i < 12; ++i) song.orders.push_back(uint8_t(random() % 6));
    song.restart = uint16_t(random() % 12);
    return song;
}

// Pattern loops nested across channels, with pattern delays at speed 0 and
// 31 and a new tempo on every row.
inline SongDraft loopSong()
{
    SongDraft song;
    song.name = "loops";
    song.channels = 8;
    song.speed = 31;
    song.bpm = 255;
    song.instruments = oddInstruments(7, 3);
    XmPatternSpec pattern;
    pattern.rows = 32;
    auto at = [&](int row, int channel) -> XmCell& { return cellAt(pattern, row, channel, song.channels); };
    // Loop starts and ends interleaved: each channel loops a span that
    // overlaps its neighbours'.
    const int spans[][3] = {{0, 0, 15}, {1, 4, 8}, {2, 2, 12}, {3, 6, 30}, {4, 10, 11}, {5, 0, 31}};
    for (const auto& span : spans) {
        at(span[1], span[0]) = XmCell{0, 0, 0, Extended, 0x60};
        at(span[2], span[0]) = XmCell{0, 0, 0, Extended, uint8_t(0x60 | ((span[2] - span[1]) % 15 + 1))};
    }
    at(9, 1) = XmCell{0, 0, 0, Extended, 0x6F};  // a loop end whose start row lies ahead
    for (int r = 0; r < pattern.rows; ++r) {
        // Speed 0 and 31 in turn with the longest pattern delays.
        at(r, 6) = XmCell{uint8_t(1 + r * 3), uint8_t(1 + r % 3), 0, SetSpeedTempo, uint8_t(r % 2 ? 0x00 : 0x1F)};
        at(r, 7) = XmCell{0, 0, 0, Extended, uint8_t(0xE0 | (r % 16))};
        // A tempo change on every row, through the whole range.
        XmCell& tempo = at(r, 5);
        if (tempo.effect == 0) tempo = XmCell{uint8_t(40 + r), 2, 0, SetSpeedTempo, uint8_t(0x20 + (r * 7) % 0xE0)};
    }
    song.patterns = {pattern};
    // A tempo row on a channel that already carries a loop sits in the
    // second pattern.
    XmPatternSpec tempos;
    tempos.rows = 16;
    for (int r = 0; r < tempos.rows; ++r)
        for (int c = 0; c < song.channels; ++c)
            cellAt(tempos, r, c, song.channels) = XmCell{0, 0, 0, SetSpeedTempo, uint8_t(r % 2 ? 0x20 + r : 0xFF - r)};
    song.patterns.push_back(tempos);
    song.orders = {0, 1, 0};
    return song;
}

// Sample offsets beyond the end of every kind of sample, with retriggers,
// note delays and cuts beyond the row's ticks, and slides to both pitch ends.
inline SongDraft offsetSong()
{
    SongDraft song;
    song.name = "offsets";
    song.channels = 6;
    song.speed = 4;
    song.instruments = oddInstruments(11, 9);
    XmPatternSpec pattern;
    pattern.rows = 64;
    const uint8_t perRow[][2] = {
        {SampleOffset, 0xFF}, {SampleOffset, 0x00}, {SampleOffset, 0x01}, {Extended, 0x91},
        {Extended, 0xDF},     {Extended, 0xC0},     {MultiRetrig, 0xF1},  {MultiRetrig, 0x0F},
        {PortaUp, 0xFF},      {PortaDown, 0xFF},    {ExtraFinePorta, 0x1F}, {TonePorta, 0xFF},
        {Arpeggio, 0xFF},     {Vibrato, 0xFF},      {Tremor, 0xFF},       {Tremolo, 0xFF},
    };
    for (int r = 0; r < pattern.rows; ++r) {
        for (int c = 0; c < song.channels; ++c) {
            const auto& effect = perRow[size_t(r + c * 5) % 16];
            uint8_t note = uint8_t((r * 13 + c * 29) % 96 + 1);
            cellAt(pattern, r, c, song.channels) =
                XmCell{note, uint8_t(1 + (r + c) % 10), uint8_t(r % 3 ? 0 : 0x10 + r), effect[0], effect[1]};
        }
    }
    song.patterns = {pattern};
    return song;
}

// Every channel of 32 starts a note on every row, on a looping sample, so
// that both voices of every pair sound: the new note and the old one ramping
// out. The global volume and the volume column push the gains up.
inline SongDraft wideSong()
{
    SongDraft song;
    song.name = "wide";
    song.channels = 32;
    song.speed = 2;
    song.bpm = 255;
    XmInstrumentSpec loud;
    loud.samples.push_back(waveSample(4000, 1, true, 3));
    loud.samples.back().volume = 64;
    loud.volumeEnvelope = {{0, 64}, {10, 64}};
    loud.volumeType = 1;
    loud.fadeout = 0;
    song.instruments = {loud};
    XmPatternSpec pattern;
    pattern.rows = 16;
    for (int r = 0; r < pattern.rows; ++r) {
        for (int c = 0; c < song.channels; ++c) {
            XmCell cell{uint8_t(1 + (r * 7 + c * 3) % 96), 1, 0x50, 0, 0};
            if (c == 0) cell.effect = GlobalVolume, cell.param = 0xFF;
            if (c == 1) cell.effect = SetVolume, cell.param = 0xFF;
            if (c == 2) cell.effect = GlobalVolumeSlide, cell.param = 0xF0;
            cellAt(pattern, r, c, song.channels) = cell;
        }
    }
    song.patterns = {pattern};
    return song;
}

}  // namespace stress
