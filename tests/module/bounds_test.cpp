// What the loader does with files that break the format's limits or end
// early: refuse them, or load them within the limits the replayer relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "tests/common/xmbuilder.h"
#include "tests/module/invariants.h"
#include "tests/module/loadhelpers.h"
#include "tests/module/songs.h"

namespace {

constexpr size_t songLengthAt = 64, restartAt = 66, channelsAt = 68, patternsAt = 70;
constexpr size_t instrumentsAt = 72, speedAt = 76, bpmAt = 78, headerSizeAt = 60;

// Bytes of sample data stored by an instrument of the builder's song.
size_t storedSampleBytes(const XmInstrumentSpec& instrument)
{
    size_t total = 0;
    for (const XmSampleSpec& sample : instrument.samples) total += xmbuild::sampleBytes(sample).size();
    return total;
}

}  // namespace

TEST(LoaderBounds, SongHeaderValuesOutsideTheirRange)
{
    struct Case {
        const char* name;
        size_t offset;
        uint16_t value;
        bool loads;
        uint16_t songLength, restart, speed, bpm;
    } cases[] = {
        {"song length 256", songLengthAt, 256, true, 256, 1, 5, 140},
        {"song length 300 is cut to 256", songLengthAt, 300, true, 256, 1, 5, 140},
        {"song length 65535", songLengthAt, 65535, true, 256, 1, 5, 140},
        {"song length 0 plays position 0", songLengthAt, 0, true, 1, 0, 5, 140},
        {"restart at the last position", restartAt, 3, true, 4, 3, 5, 140},
        {"restart at the song length", restartAt, 4, true, 4, 0, 5, 140},
        {"restart far outside", restartAt, 60000, true, 4, 0, 5, 140},
        {"speed 0 is kept", speedAt, 0, true, 4, 1, 0, 140},
        {"speed 1", speedAt, 1, true, 4, 1, 1, 140},
        {"BPM 0", bpmAt, 0, true, 4, 1, 5, 125},
        {"BPM 1", bpmAt, 1, true, 4, 1, 5, 1},
        {"speed 31, the most an effect sets", speedAt, 31, true, 4, 1, 31, 140},
        {"speed 32 becomes 31", speedAt, 32, true, 4, 1, 31, 140},
        {"speed 65535 becomes 31", speedAt, 65535, true, 4, 1, 31, 140},
        {"BPM 255, the most an effect sets", bpmAt, 255, true, 4, 1, 5, 255},
        {"BPM 256 becomes 255", bpmAt, 256, true, 4, 1, 5, 255},
        {"BPM 65535 becomes 255", bpmAt, 65535, true, 4, 1, 5, 255},
        {"33 channels", channelsAt, 33, false, 0, 0, 0, 0},
        {"65535 channels", channelsAt, 65535, false, 0, 0, 0, 0},
        {"no channels", channelsAt, 0, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = buildXm(richSong());
        poke16(bytes, c.offset, c.value);
        ModulePtr song = loadBytes(bytes);
        ASSERT_EQ(song != nullptr, c.loads) << c.name;
        if (!song) continue;
        EXPECT_EQ(song->songLength, c.songLength) << c.name;
        EXPECT_EQ(song->restartPosition, c.restart) << c.name;
        EXPECT_EQ(song->defaultSpeed, c.speed) << c.name;
        EXPECT_EQ(song->defaultBpm, c.bpm) << c.name;
        EXPECT_EQ(checkSongInvariants(*song), "") << c.name;
    }

    SongDraft wide = richSong();
    wide.channels = 32;
    ModulePtr song = loadBytes(buildXm(wide));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->channelCount, 32);
    EXPECT_EQ(song->patterns[0].cells[1].note, 61);   // row 0, channel 1
}

TEST(LoaderBounds, LongOrderListNamesOnlyPatternsThatExist)
{
    // 256 entries in use, the last naming pattern 255 of a file with one.
    SongDraft draft;
    draft.orders.assign(256, 0);
    draft.orders[255] = 255;
    draft.songLengthOverride = 1000;
    ModulePtr song = loadBytes(buildXm(draft));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->songLength, 256);
    EXPECT_EQ(song->referencedPatternCount, 256);
    EXPECT_EQ(song->patterns[255].rowCount, 64);
    EXPECT_EQ(checkSongInvariants(*song), "");
}

TEST(LoaderBounds, SongLengthZeroStillGivesPositionZeroAPattern)
{
    SongDraft draft;
    draft.orders = {7};
    draft.songLengthOverride = 0;
    draft.patterns.clear();
    ModulePtr song = loadBytes(buildXm(draft));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->songLength, 1);
    EXPECT_EQ(song->referencedPatternCount, 8);
    EXPECT_EQ(song->patternSlotCount, 8);
    EXPECT_EQ(song->patterns[7].rowCount, 64);
    EXPECT_EQ(checkSongInvariants(*song), "");
}

TEST(LoaderBounds, PatternRowCounts)
{
    struct Case {
        const char* name;
        int rows;
        bool packed;
        bool loads;
        int loadedRows;
    } cases[] = {
        {"one row", 1, true, true, 1},
        {"256 rows", 256, true, true, 256},
        {"256 empty rows", 256, false, true, 256},
        {"257 rows", 257, true, false, 0},
        {"65535 empty rows", 65535, false, false, 0},
        {"no rows become 64 empty rows", 0, true, true, 64},
        {"no rows, packed size 0", 0, false, true, 64},
    };
    for (const Case& c : cases) {
        SongDraft draft;
        draft.channels = 2;
        XmPatternSpec pattern;
        pattern.rows = c.rows;
        if (c.packed && c.rows > 0) cellAt(pattern, c.rows - 1, 1, 2) = XmCell{30, 0, 0, 0, 0};
        if (!c.packed) {
            pattern.packedOverride = std::vector<uint8_t>{};
            pattern.packedSizeOverride = 0;
        }
        XmPatternSpec next;
        next.rows = 1;
        cellAt(next, 0, 0, 2) = XmCell{9, 0, 0, 0, 0};
        draft.patterns = {pattern, next};
        draft.orders = {0, 1};
        ModulePtr song = loadBytes(buildXm(draft));
        ASSERT_EQ(song != nullptr, c.loads) << c.name;
        if (!song) continue;
        EXPECT_EQ(song->patterns[0].rowCount, c.loadedRows) << c.name;
        if (c.packed && c.rows > 0) {
            EXPECT_EQ(song->patterns[0].cells[(c.rows - 1) * 2 + 1].note, 30) << c.name;
        }
        EXPECT_EQ(song->patterns[1].cells[0].note, 9) << c.name;
        EXPECT_EQ(checkSongInvariants(*song), "") << c.name;
    }
}

TEST(LoaderBounds, PatternAndInstrumentCounts)
{
    // 256 patterns load, 257 do not: the order table can name only 256.
    for (int count : {256, 257}) {
        SongDraft draft;
        draft.channels = 1;
        XmPatternSpec tiny;
        tiny.rows = 1;
        draft.patterns.assign(size_t(count), tiny);
        ModulePtr song = loadBytes(buildXm(draft));
        EXPECT_EQ(song != nullptr, count == 256) << count;
        if (song) {
            EXPECT_EQ(song->patternSlotCount, 256);
        }
    }
    // Cells can name instruments up to 128; the ones after are not loaded.
    SongDraft draft;
    XmInstrumentSpec empty;
    draft.instruments.assign(130, empty);
    draft.instruments[127] = simpleInstrument(loopedSample(6));
    ModulePtr song = loadBytes(buildXm(draft));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->instrumentCount, 128);
    EXPECT_EQ(song->instruments[127].sampleCount, 1);
    EXPECT_EQ(song->instruments[127].samples[0]->length, 6u);
    EXPECT_EQ(checkSongInvariants(*song), "");
}

TEST(LoaderBounds, HugeCountsAndSizesInATinyFile)
{
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        bool wide;       // 32-bit field
        bool loads;
    } cases[] = {
        {"song header size beyond the file", headerSizeAt, 0xFFFFFFFFu, true, false},
        {"song header size just past the file", headerSizeAt, 0x10000, true, false},
        {"song header size 0", headerSizeAt, 0, true, false},
        {"65535 patterns", patternsAt, 65535, false, false},
        {"65535 instruments", instrumentsAt, 65535, false, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = buildXm(richSong());
        if (c.wide) poke32(bytes, c.offset, c.value); else poke16(bytes, c.offset, c.value);
        EXPECT_EQ(loadBytes(bytes) != nullptr, c.loads) << c.name;
    }

    // Without patterns or instruments there is nothing to miss.
    SongDraft bare;
    bare.patterns.clear();
    std::vector<uint8_t> bytes = buildXm(bare);
    poke32(bytes, headerSizeAt, 0xFFFFFFFFu);
    ModulePtr song = loadBytes(bytes);
    ASSERT_TRUE(song);
    EXPECT_EQ(checkSongInvariants(*song), "");
}

TEST(LoaderBounds, PackedPatternClaimingMoreCellsThanBytesIsRefused)
{
    SongDraft draft;
    draft.channels = 32;
    XmPatternSpec pattern;
    pattern.rows = 256;
    pattern.packedOverride = std::vector<uint8_t>(100, 0x80);
    draft.patterns = {pattern};
    EXPECT_FALSE(loadBytes(buildXm(draft)));
}

TEST(LoaderBounds, InstrumentHeaderSizes)
{
    struct Case {
        const char* name;
        uint32_t headerSize;
        bool loads;
    } cases[] = {
        {"beyond the file", 0xFFFFFFFFu, false},
        {"far beyond", 0x7FFFFFF0u, false},
        {"larger than written", 300, false},   // sample headers read from the wrong place run out
    };
    for (const Case& c : cases) {
        // The size only in the field: the file is written with 263.
        SongDraft draft;
        draft.instruments = {simpleInstrument(loopedSample(16))};
        std::vector<uint8_t> bytes = buildXm(draft);
        size_t start = 336 + 9 + 64 * 4;   // after one empty pattern of 64 rows, 4 channels
        ASSERT_EQ(bytes[start], 263 & 0xFF);
        poke32(bytes, start, c.headerSize);
        ModulePtr song = loadBytes(bytes);
        EXPECT_EQ(song != nullptr, c.loads) << c.name;
        if (song) {
            EXPECT_EQ(checkSongInvariants(*song), "") << c.name;
        }
    }
}

TEST(LoaderBounds, HugeSampleLengthsAllocateNoMoreThanTheFileCouldFill)
{
    // Three samples claim 4 GB each; the file ends three bytes into the first.
    XmInstrumentSpec instrument;
    for (int i = 0; i < 3; ++i) {
        XmSampleSpec sample;
        sample.rawLength = 0xFFFFFFF0u;
        sample.rawLoopStart = 0x10;
        sample.rawLoopLength = 0xFFFFFF00u;
        sample.rawType = uint8_t(i == 1 ? 0x11 : 0x01);
        sample.rawData = i == 0 ? std::vector<uint8_t>{5, 5, 5} : std::vector<uint8_t>{};
        instrument.samples.push_back(sample);
    }
    SongDraft draft;
    draft.instruments = {instrument};
    std::vector<uint8_t> bytes = buildXm(draft);
    ModulePtr song = loadBytes(bytes);
    ASSERT_TRUE(song);
    ASSERT_EQ(checkSongInvariants(*song), "");
    const Instrument& loaded = song->instruments[0];
    const Sample& first = *loaded.samples[0];
    EXPECT_EQ(first.length, bytes.size());
    EXPECT_EQ(first.loopMode, LoopForward);
    EXPECT_EQ(first.loopStart, 0x10u);
    EXPECT_EQ(first.loopStart + first.loopLength, first.length);
    EXPECT_EQ(first.data[0], 5 * 256);
    EXPECT_EQ(first.data[2], 15 * 256);
    for (uint32_t i = 3; i < first.length; ++i) ASSERT_EQ(first.data[i], 0) << i;
    for (int s = 1; s < 3; ++s) {
        EXPECT_EQ(loaded.samples[s]->length, 0u) << s;
        EXPECT_EQ(loaded.samples[s]->data, nullptr) << s;
    }
}

TEST(LoaderBounds, FileCutShortAnywhere)
{
    SongDraft draft = richSong();
    std::vector<uint8_t> whole = buildXm(draft);
    ModulePtr full = loadBytes(whole);
    ASSERT_TRUE(full);
    const XmInstrumentSpec& lastSpec = draft.instruments.back();
    size_t dataStart = whole.size() - storedSampleBytes(lastSpec);
    const Instrument& fullLast = full->instruments[full->instrumentCount - 1];
    ASSERT_GT(dataStart, 1000u);
    ASSERT_GT(whole.size() - dataStart, 80u);

    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        ModulePtr song = loadBytes(bytes);
        if (cut < dataStart) {
            // Cut inside a header or pattern data: refused, and the reason
            // says where the file ends (a file shorter than the signature
            // is no XM file at all).
            EXPECT_FALSE(song) << "cut at " << cut;
            if (cut >= 17) {
                EXPECT_EQ(std::string(failureReason()).rfind("the file ends inside ", 0), 0u)
                    << "cut at " << cut << ": " << failureReason();
            }
            continue;
        }
        ASSERT_TRUE(song) << "cut at " << cut;
        ASSERT_EQ(checkSongInvariants(*song), "") << "cut at " << cut;
        const Instrument& last = song->instruments[song->instrumentCount - 1];
        size_t sampleStart = dataStart;
        for (int s = 0; s < last.sampleCount; ++s) {
            const Sample& want = *fullLast.samples[s];
            const Sample& got = *last.samples[s];
            size_t frameBytes = lastSpec.samples[size_t(s)].sixteenBit ? 2 : 1;
            size_t stored = want.length * frameBytes;
            if (cut <= sampleStart) {
                EXPECT_EQ(got.length, 0u) << "cut at " << cut << ", sample " << s;
            } else {
                // The frames the file holds are the song's; the rest are silent.
                ASSERT_EQ(got.length, want.length) << "cut at " << cut;
                EXPECT_EQ(got.loopStart, want.loopStart);
                EXPECT_EQ(got.loopLength, want.loopLength);
                size_t present = std::min(stored, cut - sampleStart) / frameBytes;
                uint32_t guardAt = want.loopMode == LoopNone ? UINT32_MAX : want.loopStart + want.loopLength;
                for (uint32_t i = 0; i < got.length; ++i) {
                    if (i == guardAt) continue;
                    ASSERT_EQ(got.data[i], i < present ? want.data[i] : 0)
                        << "cut at " << cut << ", sample " << s << ", frame " << i;
                }
            }
            sampleStart += stored;
        }
    }
}

TEST(LoaderBounds, EveryByteOfASongChangedStillLoadsWithinTheLimits)
{
    std::vector<uint8_t> whole = buildXm(richSong());
    int loaded = 0;
    for (size_t offset = 0; offset < whole.size(); ++offset) {
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)}) {
            std::vector<uint8_t> bytes = whole;
            bytes[offset] = value;
            ModulePtr song = loadBytes(bytes);
            if (!song) continue;
            ++loaded;
            ASSERT_EQ(checkSongInvariants(*song), "") << "byte " << offset << " = " << int(value);
        }
    }
    // Most single-byte changes hit data rather than structure.
    EXPECT_GT(loaded, int(whole.size()));
}
