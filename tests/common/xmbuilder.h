// Builds XM files in memory for tests: small songs described field by field,
// with raw overrides for the hostile cases.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Five bytes per cell, in the order packPattern writes them; a zero field means "absent" and is
// left out of packed data.
struct XmCell {
    uint8_t note = 0;          // 1..96, 97 key-off
    uint8_t instrument = 0;    // 1-based
    uint8_t volume = 0;        // volume column byte
    uint8_t effect = 0;
    uint8_t param = 0;
};

// Rows are written to the pattern header as a 16-bit count. packedOverride replaces the cells
// entirely, and packedSizeOverride lets the header's size disagree with the bytes that follow.
struct XmPatternSpec {
    int rows = 64;
    int channels = 0;                 // 0: the song's channel count
    std::vector<XmCell> cells;        // rows * channels, row-major; empty cells when short
    bool storeUnpacked = false;       // write every cell as five plain bytes
    std::optional<std::vector<uint8_t>> packedOverride;  // raw pattern data instead of cells
    std::optional<uint16_t> packedSizeOverride;
};

// Frames are always given as 16-bit values; header lengths and loop points are converted to bytes
// (times 2 for sixteenBit). The type byte is loopType with 0x10 added for 16-bit, unless rawType
// is set.
struct XmSampleSpec {
    std::vector<int16_t> frames;      // 8-bit samples use the high byte of each frame
    bool sixteenBit = false;
    uint32_t loopStart = 0;           // frames
    uint32_t loopLength = 0;          // frames
    uint8_t loopType = 0;             // 0 none, 1 forward, 2 ping-pong (3 also ping-pong)
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    std::string name = "sample";
    // Raw header values in bytes, written as they stand when set.
    std::optional<uint32_t> rawLength, rawLoopStart, rawLoopLength;
    std::optional<uint8_t> rawType;
    std::optional<std::vector<uint8_t>> rawData;  // stored bytes (already delta coded)
};

// noteSampleMap starts all zero, so every note selects the first sample. The point-count bytes may
// exceed the 12 points stored, which lets tests write counts the envelope data cannot back.
struct XmInstrumentSpec {
    std::string name = "instrument";
    std::vector<XmSampleSpec> samples;
    std::array<uint8_t, 96> noteSampleMap{};
    std::vector<std::pair<uint16_t, uint16_t>> volumeEnvelope;   // (tick, value), 12 stored at most
    std::vector<std::pair<uint16_t, uint16_t>> panningEnvelope;
    std::optional<uint8_t> volumePointCount, panningPointCount;  // default: the vectors' sizes
    uint8_t volumeSustain = 0, volumeLoopStart = 0, volumeLoopEnd = 0;
    uint8_t panningSustain = 0, panningLoopStart = 0, panningLoopEnd = 0;
    uint8_t volumeType = 0, panningType = 0;                     // bit 0 on, 1 sustain, 2 loop
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0;                                        // as stored in the file
    std::optional<uint32_t> headerSize;      // default 263 with samples, 29 without
    std::optional<uint16_t> sampleCountOverride;
};

// Defaults give a four-channel song with one empty 64-row pattern played once. The count overrides
// let the header disagree with the vectors actually written.
struct SongDraft {
    std::string name = "test song";
    uint16_t channels = 4;
    std::vector<uint8_t> orders{0};
    uint16_t restart = 0;
    uint16_t flags = 1;               // bit 0: linear frequency table
    uint16_t speed = 6;
    uint16_t bpm = 125;
    std::vector<XmPatternSpec> patterns{XmPatternSpec{}};
    std::vector<XmInstrumentSpec> instruments;
    uint32_t headerSize = 276;
    std::optional<uint16_t> songLengthOverride, patternCountOverride, instrumentCountOverride;
    std::string tracker = "xmbuilder";
};

// The cell of a pattern, growing its storage as needed.
inline XmCell& cellAt(XmPatternSpec& pattern, int row, int channel, int channels)
{
    // Row-major index. On first use the storage grows to the whole rows*channels grid, keeping
    // earlier cells, so `channels` must match the count packPattern later uses.
    size_t index = size_t(row) * size_t(channels) + size_t(channel);
    if (pattern.cells.size() <= index) pattern.cells.resize(size_t(pattern.rows) * size_t(channels));
    return pattern.cells[index];
}

namespace xmbuild {

inline void put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(uint8_t(v)); }
// Little-endian, as XM stores every multi-byte field; put32 of 0x0104 gives 04 01 00 00.
inline void put16(std::vector<uint8_t>& out, uint32_t v) { put8(out, v); put8(out, v >> 8); }
inline void put32(std::vector<uint8_t>& out, uint32_t v) { put16(out, v); put16(out, v >> 16); }
inline void putText(std::vector<uint8_t>& out, const std::string& text, size_t size)
{
    // Pads with zero bytes or cuts the text to exactly `size` bytes, so a full-length name has no
    // terminator.
    for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

inline std::vector<uint8_t> packPattern(const XmPatternSpec& pattern, int channels)
{
    std::vector<uint8_t> packed;
    // Cells past the end of `cells` are packed as empty, and cells beyond rows*channels are
    // ignored.
    size_t cellCount = size_t(pattern.rows) * size_t(channels);
    for (size_t i = 0; i < cellCount; ++i) {
        XmCell cell = i < pattern.cells.size() ? pattern.cells[i] : XmCell{};
        uint8_t fields[5] = {cell.note, cell.instrument, cell.volume, cell.effect, cell.param};
        if (pattern.storeUnpacked) {
            packed.insert(packed.end(), fields, fields + 5);
            continue;
        }
        // Bit 7 marks a packed cell and bits 0..4 say which fields follow. A cell with note 49 and
        // instrument 1 becomes 0x83, 49, 1; an empty cell is the single byte 0x80.
        uint8_t flag = 0x80;
        for (int f = 0; f < 5; ++f)
            if (fields[f]) flag |= uint8_t(1 << f);
        packed.push_back(flag);
        for (int f = 0; f < 5; ++f)
            if (fields[f]) packed.push_back(fields[f]);
    }
    return packed;
}

// Samples are delta coded from a start of 0, each byte or word holding the wrapped difference from
// the previous value. 8-bit frames 8192, 8192, -8192 become values 32, 32, -32 and bytes 32, 0,
// 192.
inline std::vector<uint8_t> sampleBytes(const XmSampleSpec& sample)
{
    if (sample.rawData) return *sample.rawData;
    std::vector<uint8_t> bytes;
    int previous = 0;
    for (int16_t frame : sample.frames) {
        if (sample.sixteenBit) {
            put16(bytes, uint16_t(frame - previous));
            previous = frame;
        } else {
            int value = frame >> 8;
            bytes.push_back(uint8_t(value - previous));
            previous = value;
        }
    }
    return bytes;
}

inline void putEnvelope(std::vector<uint8_t>& out, const std::vector<std::pair<uint16_t, uint16_t>>& points)
{
    // Always 12 points, 48 bytes: extra points are dropped and missing ones written as zero.
    for (size_t i = 0; i < 12; ++i) {
        put16(out, i < points.size() ? points[i].first : 0);
        put16(out, i < points.size() ? points[i].second : 0);
    }
}

}  // namespace xmbuild

// Lays out the fixed header, then each pattern with its 9-byte header, then each instrument as
// header, one 40-byte header per sample, then all of that instrument's sample data in the same
// order.
inline std::vector<uint8_t> buildXm(const SongDraft& song)
{
    using namespace xmbuild;
    std::vector<uint8_t> out;
    putText(out, "Extended Module: ", 17);
    putText(out, song.name, 20);
    put8(out, 0x1A);
    putText(out, song.tracker, 20);
    put16(out, 0x0104);
    put32(out, song.headerSize);
    // Default counts come from vector sizes cast to 16 bits.
    put16(out, song.songLengthOverride.value_or(uint16_t(song.orders.size())));
    put16(out, song.restart);
    put16(out, song.channels);
    put16(out, song.patternCountOverride.value_or(uint16_t(song.patterns.size())));
    put16(out, song.instrumentCountOverride.value_or(uint16_t(song.instruments.size())));
    put16(out, song.flags);
    put16(out, song.speed);
    put16(out, song.bpm);
    // The order table is always 256 bytes, zero-filled. The 60 bytes before the header size plus
    // the default 276 end exactly here, so a smaller headerSize cuts into the table (never below
    // the 20 fixed bytes) and a larger one pads.
    for (size_t i = 0; i < 256; ++i) put8(out, i < song.orders.size() ? song.orders[i] : 0);
    // A header size above 276 leaves extra bytes before the patterns.
    out.resize(60 + std::max<size_t>(song.headerSize, 20), 0);

    for (const XmPatternSpec& pattern : song.patterns) {
        // A pattern may be packed with its own channel count, independent of the count in the song
        // header.
        int channels = pattern.channels ? pattern.channels : song.channels;
        std::vector<uint8_t> packed = pattern.packedOverride ? *pattern.packedOverride
                                                             : packPattern(pattern, channels);
        put32(out, 9);
        put8(out, 0);
        put16(out, uint16_t(pattern.rows));
        put16(out, pattern.packedSizeOverride.value_or(uint16_t(packed.size())));
        out.insert(out.end(), packed.begin(), packed.end());
    }

    for (const XmInstrumentSpec& instrument : song.instruments) {
        size_t start = out.size();
        uint16_t sampleCount = instrument.sampleCountOverride.value_or(uint16_t(instrument.samples.size()));
        // The header up to the sample count is 29 bytes. With samples, the extra fields end at
        // byte 241, so 263 leaves 22 zero bytes of padding.
        uint32_t headerSize = instrument.headerSize.value_or(sampleCount ? 263u : 29u);
        put32(out, headerSize);
        putText(out, instrument.name, 22);
        put8(out, 0);
        put16(out, sampleCount);
        // Without samples only the short header is written; a headerSize above 29 is padded with
        // zeros.
        if (sampleCount) {
            put32(out, 40);
            out.insert(out.end(), instrument.noteSampleMap.begin(), instrument.noteSampleMap.end());
            putEnvelope(out, instrument.volumeEnvelope);
            putEnvelope(out, instrument.panningEnvelope);
            put8(out, instrument.volumePointCount.value_or(uint8_t(instrument.volumeEnvelope.size())));
            put8(out, instrument.panningPointCount.value_or(uint8_t(instrument.panningEnvelope.size())));
            put8(out, instrument.volumeSustain);
            put8(out, instrument.volumeLoopStart);
            put8(out, instrument.volumeLoopEnd);
            put8(out, instrument.panningSustain);
            put8(out, instrument.panningLoopStart);
            put8(out, instrument.panningLoopEnd);
            put8(out, instrument.volumeType);
            put8(out, instrument.panningType);
            put8(out, instrument.vibratoType);
            put8(out, instrument.vibratoSweep);
            put8(out, instrument.vibratoDepth);
            put8(out, instrument.vibratoRate);
            put16(out, instrument.fadeout);
        }
        // Pads, or truncates when headerSize is smaller than what was written, so the next bytes
        // always start at start + headerSize.
        out.resize(start + headerSize, 0);
        // Sample headers and data come from the samples vector regardless of sampleCountOverride,
        // so the count can disagree with what follows.
        for (const XmSampleSpec& sample : instrument.samples) {
            uint32_t unit = sample.sixteenBit ? 2 : 1;
            uint8_t type = sample.rawType.value_or(uint8_t(sample.loopType | (sample.sixteenBit ? 0x10 : 0)));
            // A 100-frame 16-bit sample is written with length 200.
            put32(out, sample.rawLength.value_or(uint32_t(sample.frames.size()) * unit));
            put32(out, sample.rawLoopStart.value_or(sample.loopStart * unit));
            put32(out, sample.rawLoopLength.value_or(sample.loopLength * unit));
            put8(out, sample.volume);
            put8(out, uint8_t(sample.finetune));
            put8(out, type);
            put8(out, sample.panning);
            put8(out, uint8_t(sample.relativeNote));
            put8(out, 0);
            putText(out, sample.name, 22);
        }
        for (const XmSampleSpec& sample : instrument.samples) {
            std::vector<uint8_t> bytes = sampleBytes(sample);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    return out;
}

// One instrument with one sample mapped to every note.
inline XmInstrumentSpec simpleInstrument(XmSampleSpec sample)
{
    XmInstrumentSpec instrument;
    // The zeroed noteSampleMap is what maps every note to this one sample.
    instrument.samples.push_back(std::move(sample));
    return instrument;
}

// A looped square-ish wave of the given length in frames.
inline XmSampleSpec loopedSample(uint32_t frames, bool sixteenBit = false, uint8_t loopType = 1)
{
    XmSampleSpec sample;
    sample.sixteenBit = sixteenBit;
    // The first frames/2 frames are high and the rest low; 5 frames give 2 high and 3 low. Stored
    // as 8-bit these are 32 and -32, and the loop spans the whole sample.
    for (uint32_t i = 0; i < frames; ++i) sample.frames.push_back(int16_t(i < frames / 2 ? 8192 : -8192));
    sample.loopStart = 0;
    sample.loopLength = frames;
    sample.loopType = loopType;
    return sample;
}
