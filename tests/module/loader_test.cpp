// The XM loader's reading rules, over small files built in code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "replayer/sequencer.h"
#include "tests/common/xmbuilder.h"
#include "tests/module/invariants.h"
#include "tests/module/loadhelpers.h"
#include "tests/module/songs.h"

namespace {

SongDraft oneSampleSong(XmSampleSpec sample)
{
    SongDraft song;
    song.instruments = {simpleInstrument(std::move(sample))};
    return song;
}

// A sample given by its raw header values and stored bytes.
XmSampleSpec rawSample(uint8_t type, uint32_t length, uint32_t loopStart, uint32_t loopLength,
                       std::vector<uint8_t> data)
{
    XmSampleSpec sample;
    sample.rawType = type;
    sample.rawLength = length;
    sample.rawLoopStart = loopStart;
    sample.rawLoopLength = loopLength;
    sample.rawData = std::move(data);
    return sample;
}

std::vector<int16_t> framesOf(const Sample& sample, uint32_t from, uint32_t count)
{
    return std::vector<int16_t>(sample.data + from, sample.data + from + count);
}

}  // namespace

TEST(Loader, LoadsHeaderFieldsOfARichSong)
{
    ModulePtr song = loadBytes(buildXm(richSong()));
    ASSERT_TRUE(song);
    EXPECT_EQ(checkSongInvariants(*song), "");
    EXPECT_EQ(song->songLength, 4);
    EXPECT_EQ(song->restartPosition, 1);
    EXPECT_EQ(song->channelCount, 3);
    EXPECT_EQ(song->referencedPatternCount, 3);
    EXPECT_EQ(song->patternSlotCount, 3);
    EXPECT_EQ(song->instrumentCount, 3);
    EXPECT_EQ(song->flags, 1);
    EXPECT_EQ(song->defaultSpeed, 5);
    EXPECT_EQ(song->defaultBpm, 140);
    EXPECT_EQ(song->initialGlobalVolume, 64);
    const uint8_t orders[] = {0, 1, 0, 2};
    EXPECT_EQ(std::memcmp(song->orderTable, orders, 4), 0);

    const Instrument& lead = song->instruments[0];
    EXPECT_EQ(lead.sampleCount, 2);
    EXPECT_EQ(lead.noteSampleMap[47], 0);
    EXPECT_EQ(lead.noteSampleMap[48], 1);
    EXPECT_EQ(lead.volumePointCount, 4);
    EXPECT_EQ(lead.volumeEnvelope[1].tick, 10);
    EXPECT_EQ(lead.volumeEnvelope[1].value, 32);
    EXPECT_EQ(lead.volumeEnvelope[3].tick, 40);
    EXPECT_EQ(lead.volumeEnvelope[12].tick, 0);
    EXPECT_EQ(lead.volumeEnvelopeFlags, 7);
    EXPECT_EQ(lead.volumeSustain, 1);
    EXPECT_EQ(lead.volumeLoopStart, 1);
    EXPECT_EQ(lead.volumeLoopEnd, 2);
    EXPECT_EQ(lead.panningPointCount, 2);
    EXPECT_EQ(lead.panningEnvelope[1].tick, 16);
    EXPECT_EQ(lead.panningEnvelopeFlags, 1);
    EXPECT_EQ(lead.vibratoType, 1);
    EXPECT_EQ(lead.vibratoSweep, 8);
    EXPECT_EQ(lead.vibratoDepth, 4);
    EXPECT_EQ(lead.vibratoRate, 16);
    EXPECT_EQ(lead.fadeout, 0x400);
    for (int s = 2; s < 16; ++s) EXPECT_EQ(lead.samples[s], &silentSample);

    const Sample& ramp = *song->instruments[2].samples[0];
    ASSERT_EQ(ramp.length, 40u);
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(ramp.data[i], int16_t(i * 800 - 16000)) << i;
    const Sample& blip = *song->instruments[2].samples[1];
    EXPECT_EQ(framesOf(blip, 0, 8), (std::vector<int16_t>{0, 12800, 25600, -25600, -12800, 0, 256, -256}));
}

TEST(Loader, SignatureIsComparedExactlyAndNothingElseOfTheIntroIs)
{
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
        bool loads;
    } cases[] = {
        {"unchanged", 0, 'E', true},
        {"lower-case m", 9, 'm', false},
        {"trailing blank missing", 16, 'x', false},
        {"first byte", 0, 'e', false},
        {"no 0x1A after the name", 37, 0x00, true},
        {"format version 0", 58, 0x00, true},
        {"format version high byte", 59, 0xFF, true},
        {"tracker name", 40, 0xFF, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = buildXm(SongDraft{});
        bytes[c.offset] = c.value;
        EXPECT_EQ(loadBytes(bytes) != nullptr, c.loads) << c.name;
    }
}

TEST(Loader, EmptyAndTinyStreamsAreRefused)
{
    uint8_t none = 0;
    EXPECT_EQ(loadModuleFromMemory(&none, 0), nullptr);
    std::vector<uint8_t> bytes = buildXm(SongDraft{});
    bytes.resize(17);
    EXPECT_FALSE(loadBytes(bytes));
}

TEST(Loader, LongerSongHeaderIsSkipped)
{
    SongDraft draft;
    draft.headerSize = 300;
    cellAt(draft.patterns[0], 0, 1, 4) = XmCell{25, 0, 0, 0, 0};
    ModulePtr song = loadBytes(buildXm(draft));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->patterns[0].rowCount, 64);
    EXPECT_EQ(song->patterns[0].cells[1].note, 25);
}

TEST(Loader, OrderTableDecidesThePatternSlots)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> orders;
        uint16_t songLength;
        int filePatterns;
        int referenced;
        int slots;
    } cases[] = {
        {"names pattern 20 of 13", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 200}, 14, 13, 21, 21},
        {"entries past the song do not count", {3, 250}, 1, 5, 4, 5},
        {"fewer referenced than stored", {1, 0}, 2, 5, 2, 5},
    };
    for (const Case& c : cases) {
        SongDraft draft;
        draft.orders = c.orders;
        draft.songLengthOverride = c.songLength;
        draft.patterns.assign(size_t(c.filePatterns), XmPatternSpec{});
        for (auto& pattern : draft.patterns) pattern.rows = 4;
        ModulePtr song = loadBytes(buildXm(draft));
        ASSERT_TRUE(song) << c.name;
        EXPECT_EQ(song->songLength, c.songLength) << c.name;
        EXPECT_EQ(song->referencedPatternCount, c.referenced) << c.name;
        EXPECT_EQ(song->patternSlotCount, c.slots) << c.name;
        for (int p = 0; p < c.slots; ++p) {
            const Pattern& pattern = song->patterns[p];
            if (p < c.filePatterns) {
                EXPECT_EQ(pattern.rowCount, 4) << c.name << " pattern " << p;
            } else {
                // Named by the order table but not in the file: 64 empty rows.
                ASSERT_EQ(pattern.rowCount, 64) << c.name << " pattern " << p;
                ASSERT_NE(pattern.cells, nullptr);
                for (int i = 0; i < 64 * 4; ++i) {
                    const PatternCell& cell = pattern.cells[i];
                    EXPECT_EQ(cell.note | cell.instrument | cell.volumeColumn | cell.effectType | cell.effectParam, 0);
                }
            }
        }
        EXPECT_EQ(checkSongInvariants(*song), "") << c.name;
    }
}

TEST(Loader, CellCoding)
{
    SongDraft draft;
    draft.channels = 2;
    XmPatternSpec coded;
    coded.rows = 4;
    coded.packedOverride = std::vector<uint8_t>{
        0x80,                                   // row 0: empty cell, one byte
        0x9F, 0x30, 0x05, 0x40, 0x0C, 0x20,     //        all five fields
        0x00, 0x01, 0x10, 0x0F, 0x06,           // row 1: unpacked, note 0
        0x61, 0x00, 0x00, 0x00, 0x00,           //        unpacked note 97
        0x83, 0x62, 0x81,                       // row 2: note 98, instrument 129
        0x83, 0xFF, 0x80,                       //        note 255, instrument 128
        0x88, 0x0E,                             // row 3: effect only
        0x83, 0xFE, 0xFF,                       //        note 254, instrument 255
    };
    XmPatternSpec next;
    next.rows = 1;
    cellAt(next, 0, 0, 2) = XmCell{12, 2, 0, 0, 0};
    draft.orders = {0, 1};
    draft.patterns = {coded, next};
    ModulePtr song = loadBytes(buildXm(draft));
    ASSERT_TRUE(song);

    struct Expected {
        PatternCell cell;
        const char* what;
    } expected[] = {
        {{0, 0, 0, 0, 0}, "flag byte 0x80"},
        {{0x30, 5, 0x40, 0x0C, 0x20}, "flag byte 0x9F"},
        {{0, 1, 0x10, 0x0F, 0x06}, "unpacked with note 0"},
        {{255, 0, 0, 0, 0}, "note 97 is key-off"},
        {{0, 0, 0, 0, 0}, "note 98 and instrument 129 name nothing"},
        {{255, 128, 0, 0, 0}, "note 255 and instrument 128 stay"},
        {{0, 0, 0, 0x0E, 0}, "effect only"},
        {{0, 0, 0, 0, 0}, "note 254 and instrument 255 name nothing"},
    };
    for (int i = 0; i < 8; ++i) {
        const PatternCell& got = song->patterns[0].cells[i];
        const PatternCell& want = expected[i].cell;
        EXPECT_EQ(got.note, want.note) << expected[i].what;
        EXPECT_EQ(got.instrument, want.instrument) << expected[i].what;
        EXPECT_EQ(got.volumeColumn, want.volumeColumn) << expected[i].what;
        EXPECT_EQ(got.effectType, want.effectType) << expected[i].what;
        EXPECT_EQ(got.effectParam, want.effectParam) << expected[i].what;
    }
    // The next pattern starts where decoding stopped.
    EXPECT_EQ(song->patterns[1].cells[0].note, 12);
    EXPECT_EQ(song->patterns[1].cells[0].instrument, 2);
}

TEST(Loader, NextPatternStartsWhereDecodingStoppedNotAtThePackedSize)
{
    SongDraft draft;
    draft.channels = 1;
    XmPatternSpec empty;                     // packed size 0: header only
    empty.rows = 16;
    empty.packedOverride = std::vector<uint8_t>{};
    empty.packedSizeOverride = 0;
    XmPatternSpec lying;                     // packed size says 200, one cell follows
    lying.rows = 1;
    lying.packedOverride = std::vector<uint8_t>{0x81, 0x05};
    lying.packedSizeOverride = 200;
    XmPatternSpec last;
    last.rows = 2;
    cellAt(last, 1, 0, 1) = XmCell{7, 0, 0, 0, 0};
    draft.patterns = {empty, lying, last};
    draft.orders = {0, 1, 2};
    ModulePtr song = loadBytes(buildXm(draft));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->patterns[0].rowCount, 16);
    for (int r = 0; r < 16; ++r) EXPECT_EQ(song->patterns[0].cells[r].note, 0);
    EXPECT_EQ(song->patterns[1].cells[0].note, 5);
    EXPECT_EQ(song->patterns[2].rowCount, 2);
    EXPECT_EQ(song->patterns[2].cells[1].note, 7);
}

TEST(Loader, InstrumentWithoutSamplesUsesItsHeaderSizeAndPlaceholders)
{
    SongDraft draft;
    XmInstrumentSpec empty;
    empty.headerSize = 33;
    empty.volumeEnvelope = {{0, 64}, {5, 0}};   // not stored for an empty instrument
    XmSampleSpec sample;
    sample.frames = {256, 512};
    XmInstrumentSpec after = simpleInstrument(sample);
    after.fadeout = 3;
    draft.instruments = {empty, after};
    ModulePtr song = loadBytes(buildXm(draft));
    ASSERT_TRUE(song);
    const Instrument& first = song->instruments[0];
    EXPECT_EQ(first.sampleCount, 0);
    for (Sample* slot : first.samples) EXPECT_EQ(slot, &silentSample);
    for (uint8_t n : first.noteSampleMap) EXPECT_EQ(n, 0);
    EXPECT_EQ(first.volumePointCount, 0);
    EXPECT_EQ(first.volumeEnvelope[1].tick, 0);
    const Instrument& second = song->instruments[1];
    EXPECT_EQ(second.sampleCount, 1);
    EXPECT_EQ(second.fadeout, 6);
    EXPECT_EQ(framesOf(*second.samples[0], 0, 2), (std::vector<int16_t>{256, 512}));
}

// A refused file says why, for the one line a tool or the show prints: the
// step that failed, with patterns numbered from 0 (as the order list names
// them), instruments and their samples from 1 (as pattern cells name them).
TEST(Loader, RefusalsSayWhy)
{
    // Two channels; pattern 0 holds one empty row (two bytes), pattern 1 two
    // rows of full cells (six bytes each); instrument 3 has two samples.
    SongDraft draft;
    draft.channels = 2;
    XmPatternSpec empty;
    empty.rows = 1;
    XmPatternSpec full;
    full.rows = 2;
    for (int cell = 0; cell < 4; ++cell) cellAt(full, cell / 2, cell % 2, 2) = XmCell{49, 1, 0x40, 0x0C, 0x20};
    draft.patterns = {empty, full};
    draft.orders = {0, 1};
    XmInstrumentSpec third = simpleInstrument(loopedSample(8));
    third.samples.push_back(loopedSample(8, true));
    draft.instruments = {simpleInstrument(loopedSample(8)), simpleInstrument(loopedSample(8)), third};
    const std::vector<uint8_t> whole = buildXm(draft);
    ASSERT_TRUE(loadBytes(whole));

    const size_t pattern1 = 336 + 9 + 2;
    SongDraft firstTwo = draft;
    firstTwo.instruments.resize(2);
    firstTwo.instrumentCountOverride = 3;
    const size_t instrument3 = buildXm(firstTwo).size();
    const size_t sample2Header = instrument3 + 263 + 40;
    ASSERT_EQ(whole[pattern1 + 5], 2);                     // pattern 1's row count
    ASSERT_EQ(whole[instrument3 + 27], 2);                 // instrument 3's sample count
    ASSERT_EQ(whole[sample2Header + 14], 0x11);            // sample 2: 16-bit, looped

    auto cutAt = [&](size_t size) { return std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(size)); };
    auto with16 = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> bytes = whole;
        poke16(bytes, offset, value);
        return bytes;
    };
    std::vector<uint8_t> notXm = whole;
    notXm[9] = 'm';

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    for (const Case& c : {
             Case{"not an XM file", notXm, "not an XM file"},
             Case{"cut in the song header", cutAt(70), "the file ends inside the song header"},
             Case{"33 channels", with16(68, 33), "33 channels, where a song has 1 to 32"},
             Case{"cut in a pattern header", cutAt(pattern1 + 4), "the file ends inside pattern 1's header"},
             Case{"fewer bytes left than cells", cutAt(pattern1 + 9 + 3),
                  "the file ends inside pattern 1: 2 rows of 2 channels take 4 bytes at least, 3 are left"},
             Case{"cut in a row", cutAt(pattern1 + 9 + 6 + 6 + 4), "the file ends inside row 1 of pattern 1"},
             Case{"too many rows", with16(pattern1 + 5, 300), "pattern 1 claims 300 rows; a pattern has 1 to 256"},
             Case{"cut in an instrument header", cutAt(instrument3 + 20),
                  "the file ends inside instrument 3's header"},
             Case{"cut in an instrument's envelopes", cutAt(instrument3 + 150),
                  "the file ends inside instrument 3's header"},
             Case{"cut in a sample header", cutAt(sample2Header + 20),
                  "the file ends inside instrument 3's sample 2"},
             Case{"17 samples", with16(instrument3 + 27, 17),
                  "instrument 3 claims 17 samples; an instrument has at most 16"},
         }) {
        SCOPED_TRACE(c.name);
        clearFailure();
        EXPECT_EQ(loadBytes(c.bytes), nullptr);
        EXPECT_STREQ(failureReason(), c.reason);
    }
}

TEST(Loader, SampleCountAbove16RefusesTheFile)
{
    for (int count : {16, 17}) {
        XmInstrumentSpec instrument;
        instrument.samples.assign(size_t(count), XmSampleSpec{});
        SongDraft draft;
        draft.instruments = {simpleInstrument(loopedSample(8)), instrument};
        ModulePtr song = loadBytes(buildXm(draft));
        EXPECT_EQ(song != nullptr, count == 16) << count;
        if (song) {
            EXPECT_EQ(song->instruments[1].sampleCount, 16);
            EXPECT_EQ(checkSongInvariants(*song), "");
        }
    }
}

TEST(Loader, EnvelopeFlagsAndFadeout)
{
    struct Case {
        const char* name;
        uint8_t points;
        uint8_t type;
        uint8_t loopStart, loopEnd, sustain;
        uint8_t storedPoints;
        uint8_t flags;
    } cases[] = {
        {"one point", 1, 1, 0, 0, 0, 1, 0},
        {"no points", 0, 7, 0, 0, 0, 0, 0},
        {"two points", 2, 1, 0, 0, 0, 2, 1},
        {"sustain and loop", 4, 7, 1, 3, 2, 4, 7},
        {"twelve points", 12, 5, 0, 11, 0, 12, 5},
        {"thirteen points are the twelve stored", 13, 5, 0, 11, 0, 12, 5},
        {"255 points", 255, 1, 0, 0, 0, 12, 1},
        {"loop end at the point count", 4, 5, 0, 4, 0, 4, 1},
        {"loop start beyond the points", 4, 5, 200, 2, 0, 4, 1},
        {"loop end beyond the stored points", 13, 5, 0, 12, 0, 12, 1},
        {"sustain beyond the points is kept", 4, 3, 0, 0, 9, 4, 3},
    };
    for (const Case& c : cases) {
        XmInstrumentSpec instrument = simpleInstrument(loopedSample(4));
        for (int i = 0; i < 12; ++i) {
            instrument.volumeEnvelope.push_back({uint16_t(i * 4), uint16_t(64 - i)});
            instrument.panningEnvelope.push_back({uint16_t(i * 2), uint16_t(i)});
        }
        instrument.volumePointCount = c.points;
        instrument.panningPointCount = c.points;
        instrument.volumeType = instrument.panningType = c.type;
        instrument.volumeLoopStart = instrument.panningLoopStart = c.loopStart;
        instrument.volumeLoopEnd = instrument.panningLoopEnd = c.loopEnd;
        instrument.volumeSustain = instrument.panningSustain = c.sustain;
        SongDraft draft;
        draft.instruments = {instrument};
        ModulePtr song = loadBytes(buildXm(draft));
        ASSERT_TRUE(song) << c.name;
        const Instrument& in = song->instruments[0];
        EXPECT_EQ(in.volumePointCount, c.storedPoints) << c.name;
        EXPECT_EQ(in.panningPointCount, c.storedPoints) << c.name;
        EXPECT_EQ(in.volumeEnvelopeFlags, c.flags) << c.name;
        EXPECT_EQ(in.panningEnvelopeFlags, c.flags) << c.name;
        EXPECT_EQ(in.volumeSustain, c.sustain) << c.name;
        EXPECT_EQ(in.volumeLoopStart, c.loopStart) << c.name;
        EXPECT_EQ(in.volumeEnvelope[11].tick, 44) << c.name;
        EXPECT_EQ(in.volumeEnvelope[11].value, 53) << c.name;
        EXPECT_EQ(in.panningEnvelope[11].tick, 22) << c.name;
        EXPECT_EQ(in.volumeEnvelope[12].tick | in.volumeEnvelope[19].value, 0) << c.name;
        EXPECT_EQ(checkSongInvariants(*song), "") << c.name;
    }

    for (auto [stored, loaded] : {std::pair<uint16_t, uint16_t>{0x8001, 0x0002}, {0x0FFF, 0x1FFE}, {0xFFFF, 0xFFFE}}) {
        XmInstrumentSpec instrument = simpleInstrument(loopedSample(4));
        instrument.fadeout = stored;
        SongDraft draft;
        draft.instruments = {instrument};
        ModulePtr song = loadBytes(buildXm(draft));
        ASSERT_TRUE(song);
        EXPECT_EQ(song->instruments[0].fadeout, loaded) << std::hex << stored;
    }
}

// Each case is the first of two samples of one instrument; the second,
// whose frames are known, shows how many bytes the first consumed.
TEST(Loader, SampleHeaderRulesAndLoopGuards)
{
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t length, loopStart, loopLength;   // raw, in bytes
        uint8_t mode;
        uint32_t frames, frameLoopStart, frameLoopLength;
    } cases[] = {
        {"no loop", 0x00, 100, 10, 20, 1, 100, 0, 100},
        {"forward", 0x01, 100, 10, 20, 2, 100, 10, 20},
        {"ping-pong", 0x02, 100, 10, 20, 4, 100, 10, 20},
        {"type 3 is ping-pong", 0x03, 100, 10, 20, 4, 100, 10, 20},
        {"loop of length 0", 0x01, 100, 10, 0, 1, 100, 0, 100},
        {"16-bit halves bytes to frames", 0x11, 1000, 100, 200, 2, 500, 50, 100},
        {"16-bit loop of one byte", 0x11, 1000, 100, 1, 1, 500, 0, 500},
        {"16-bit odd length", 0x10, 1001, 0, 0, 1, 500, 0, 500},
        {"loop past the end is shortened", 0x01, 100, 90, 20, 2, 100, 90, 10},
        {"ping-pong past the end", 0x02, 100, 60, 1000, 4, 100, 60, 40},
        {"loop starting at the end is dropped", 0x01, 100, 100, 5, 1, 100, 0, 100},
        {"loop start far beyond", 0x01, 100, 0xFFFFFFF0u, 0x20, 1, 100, 0, 100},
        {"loop length wraps 32 bits", 0x02, 100, 50, 0xFFFFFFFFu, 4, 100, 50, 50},
        {"empty sample", 0x01, 0, 0, 0, 1, 0, 0, 0},
        {"empty sample with a loop", 0x01, 0, 4, 8, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        bool sixteen = c.type & 0x10;
        std::vector<uint8_t> data(c.length, 0);
        // Delta 1 per frame: frame i holds i + 1 (times 256 for 8-bit).
        for (uint32_t i = 0; i < c.frames; ++i) data[sixteen ? 2 * i : i] = 1;
        XmInstrumentSpec instrument;
        instrument.samples.push_back(rawSample(c.type, c.length, c.loopStart, c.loopLength, data));
        XmSampleSpec marker;
        marker.frames = {1280, -1280};
        instrument.samples.push_back(marker);
        SongDraft draft;
        draft.instruments = {instrument};
        ModulePtr song = loadBytes(buildXm(draft));
        ASSERT_TRUE(song) << c.name;
        ASSERT_EQ(checkSongInvariants(*song), "") << c.name;
        const Sample& s = *song->instruments[0].samples[0];
        EXPECT_EQ(s.loopMode, c.mode) << c.name;
        EXPECT_EQ(s.length, c.frames) << c.name;
        EXPECT_EQ(s.loopStart, c.frameLoopStart) << c.name;
        EXPECT_EQ(s.loopLength, c.frameLoopLength) << c.name;
        EXPECT_EQ(s.bits, 16) << c.name;
        const Sample& after = *song->instruments[0].samples[1];
        if (c.length % 2 == 1 && sixteen) {
            // The odd byte is left unread: the next sample's data starts on it.
            EXPECT_EQ(framesOf(after, 0, 2), (std::vector<int16_t>{0, 1280})) << c.name;
        } else {
            EXPECT_EQ(framesOf(after, 0, 2), (std::vector<int16_t>{1280, -1280})) << c.name;
        }
        if (c.frames == 0) {
            EXPECT_EQ(s.data, nullptr) << c.name;
            continue;
        }
        int16_t unit = sixteen ? 1 : 256;
        uint32_t loopEnd = s.loopStart + s.loopLength;
        EXPECT_EQ(s.data[-1], 0) << c.name;
        for (uint32_t i = 0; i < c.frames; ++i) {
            if (i == loopEnd && c.mode != LoopNone) continue;   // the guard, below
            ASSERT_EQ(s.data[i], int16_t((i + 1) * unit)) << c.name << " " << i;
        }
        int16_t guard = 0;
        if (c.mode == LoopForward) guard = s.data[s.loopStart];
        if (c.mode == LoopPingPong) guard = s.data[loopEnd - 1];
        if (c.mode != LoopNone) {
            EXPECT_EQ(s.data[loopEnd], guard) << c.name;
        }
        for (uint32_t i = c.frames + (loopEnd == c.frames && c.mode != LoopNone ? 1 : 0); i < c.frames + 8; ++i)
            EXPECT_EQ(s.data[i], 0) << c.name << " frame " << i;
    }
}

TEST(Loader, LoopGuardOverwritesTheFrameAfterTheLoop)
{
    for (uint8_t type : {uint8_t(1), uint8_t(2)}) {
        XmSampleSpec sample;
        for (int i = 0; i < 40; ++i) sample.frames.push_back(int16_t(i * 256));
        sample.loopType = type;
        sample.loopStart = 10;
        sample.loopLength = 20;
        ModulePtr song = loadBytes(buildXm(oneSampleSong(sample)));
        ASSERT_TRUE(song);
        const Sample& s = *song->instruments[0].samples[0];
        EXPECT_EQ(s.data[30], type == 1 ? 10 * 256 : 29 * 256) << int(type);
        EXPECT_EQ(s.data[31], 31 * 256);
    }
}

TEST(Loader, DeltaDecoding)
{
    struct Case {
        const char* name;
        uint8_t type;
        std::vector<uint8_t> stored;
        std::vector<int16_t> frames;
    } cases[] = {
        {"8-bit", 0x00, {1, 1, 0xFF}, {256, 512, 256}},
        {"8-bit extremes", 0x00, {0x80, 0xFF, 0x80}, {-32768, 32512, -256}},
        {"8-bit most positive", 0x00, {0x7F}, {32512}},
        {"16-bit", 0x10, {0x00, 0x80, 0x00, 0x80, 0xFF, 0x7F}, {-32768, 0, 32767}},
        {"16-bit wraps", 0x10, {0xFF, 0x7F, 0x01, 0x00}, {32767, -32768}},
    };
    for (const Case& c : cases) {
        XmSampleSpec sample = rawSample(c.type, uint32_t(c.stored.size()), 0, 0, c.stored);
        ModulePtr song = loadBytes(buildXm(oneSampleSong(sample)));
        ASSERT_TRUE(song) << c.name;
        const Sample& s = *song->instruments[0].samples[0];
        ASSERT_EQ(s.length, c.frames.size()) << c.name;
        EXPECT_EQ(framesOf(s, 0, s.length), c.frames) << c.name;
    }
}
