// The volume column and the effects, each played in a small song and read
// back tick by tick from the channel.
#include "tests/playback/songplayer.h"

#include <string>

#include "replayer/effects.h"

using namespace playback;

namespace {

using Read = std::function<int(const Channel&)>;

// Each reader takes one value from a channel after a tick; triggered gives 1 only when that tick
// set TriggerVoice.
const Read period = [](const Channel& c) { return c.period; };
const Read periodOffset = [](const Channel& c) { return c.periodOffset; };
const Read volume = [](const Channel& c) { return c.volume; };
const Read volumeOffset = [](const Channel& c) { return c.volumeOffset; };
const Read panning = [](const Channel& c) { return c.panning; };
const Read triggered = [](const Channel& c) { return (c.updateFlags & TriggerVoice) ? 1 : 0; };

// A flags value without LinearFrequencies, so the song uses Amiga periods.
constexpr uint16_t amigaScale = 0;

// Channel 0's cells by row, played for as many ticks as `expected` lists.
struct TickCase {
    std::string name;
    std::vector<std::pair<int, XmCell>> cells;
    Read read;
    Values expected;
    // A case may stop its braced list before speed, sampleVolume or flags; the fields left out
    // keep these defaults.
    uint16_t speed = 3;
    uint8_t sampleVolume = 64;
    uint16_t flags = LinearFrequencies;
};

void runCases(const std::vector<TickCase>& cases)
{
    // Each case builds a one-channel, 16-row song at its speed with a tone instrument of its
    // sample volume, puts its cells in channel 0 of pattern 0, and compares the reader's value
    // after each tick with the expected list.
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.name);
        SongDraft draft = makeSong(1, 16, 1, c.speed);
        draft.flags = c.flags;
        draft.instruments[0] = toneInstrument(c.sampleVolume);
        for (const auto& [row, value] : c.cells) put(draft, 0, row, 0, value);
        SongPlayer player(draft);
        ASSERT_TRUE(player.loaded());
        EXPECT_EQ(player.observe(int(c.expected.size()), [&] { return c.read(player.channel(0)); }), c.expected);
    }
}

}  // namespace

// Linear periods fall by 64 a semitone: C4 is 4608, one note up 4544, one down 4672, twelve up
// 3840. Arpeggio 0x37 offsets by 3 and 7 semitones, 192 and 448. Portamento parameters count 4
// units, so 0xFF moves 1020 a tick: up from 1600 gives 580 and then the floor 56, while down from
// 4608 goes to 5628 and on without a ceiling.
TEST(Effects, PitchEffectsTickByTick)
{
    const uint8_t B7 = 96;   // 0-based 95: period 1600
    // Normal slides move on every tick but a row's first. Porta 0x02 moves 8 a tick and a 0
    // repeats it; down 0x01 moves 4. Tone porta 0x08 moves 32 a tick to its target and stops
    // there. Volume-column 0xF1 slides 64 a tick back to C4. Fine porta E12 moves 8 once, on tick
    // 0, and E23 moves 12; extra fine X12 moves 2, X23 moves 3, and X35, with neither 1 nor 2 in
    // its high nibble, moves nothing.
    runCases({
        {"arpeggio, linear", {{0, cell(C4, 1, 0, EffectArpeggio, 0x37)}}, periodOffset,
         {0, 192, 448, 0, 192, 448}, 6},
        {"arpeggio, amiga", {{0, cell(C4, 1, 0, EffectArpeggio, 0x37)}}, periodOffset,
         {0, -273, -570, 0, -273, -570}, 6, 64, amigaScale},
        {"portamento up stops at 56", {{0, cell(B7, 1, 0, EffectPortaUp, 0xFF)}}, period,
         {1600, 580, 56, 56}, 4},
        {"portamento down has no limit", {{0, cell(C4, 1, 0, EffectPortaDown, 0xFF)}}, period,
         {4608, 5628, 6648, 7668}, 4},
        {"portamento memory",
         {{0, cell(C4, 1, 0, EffectPortaUp, 0x02)}, {1, fx(EffectPortaUp, 0)},
          {2, fx(EffectPortaDown, 0x01)}, {3, fx(EffectPortaDown, 0)}},
         period, {4608, 4600, 4592, 4592, 4584, 4576, 4576, 4580, 4584, 4584, 4588, 4592}},
        {"tone portamento slides to the note without taking it",
         {{0, cell(C4, 1)}, {1, cell(C4 + 1, 0, 0, EffectTonePorta, 0x08)}}, period,
         {4608, 4608, 4608, 4608, 4576, 4544, 4544}},
        {"tone portamento with volume slide",
         {{0, cell(C4, 1)}, {1, cell(C4 - 1, 0, 0, EffectTonePorta, 0x08)},
          {2, cell(0, 0, 0, EffectTonePortaVolumeSlide, 0x02)}},
         period, {4608, 4608, 4608, 4608, 4640, 4672, 4672, 4672, 4672}},
        {"volume-column portamento slides to the last note",
         {{0, cell(C4, 1, 0, EffectPortaUp, 0x20)}, {1, cell(0, 0, 0xF1)}}, period,
         {4608, 4480, 4352, 4352, 4416, 4480, 4480}},
        {"volume-column portamento with a note takes it at once",
         {{0, cell(C4, 1)}, {1, cell(C4 + 1, 0, 0xF1)}}, period, {4608, 4608, 4608, 4544, 4544}},
        {"vibrato moves its position only after the first tick",
         {{0, cell(C4, 1, 0, EffectVibrato, 0x8F)}}, periodOffset, {0, 0, -84, -116, -84, 0, 84}, 7},
        {"vibrato from the volume column", {{0, cell(C4, 1, 0xA8)}, {1, cell(0, 0, 0xBF)}},
         periodOffset, {0, 0, 0, 0, 0, -84}},
        {"fine portamento and its memory",
         {{0, cell(C4, 1, 0, EffectExtended, 0x12)}, {1, fx(EffectExtended, 0x10)},
          {2, fx(EffectExtended, 0x23)}, {3, fx(EffectExtended, 0x20)}},
         period, {4600, 4600, 4600, 4592, 4592, 4592, 4604, 4604, 4604, 4616}},
        {"extra fine portamento and its memory",
         {{0, cell(C4, 1, 0, EffectExtraFinePorta, 0x12)}, {1, fx(EffectExtraFinePorta, 0x10)},
          {2, fx(EffectExtraFinePorta, 0x23)}, {3, fx(EffectExtraFinePorta, 0x20)},
          {4, fx(EffectExtraFinePorta, 0x35)}},
         period, {4606, 4606, 4606, 4604, 4604, 4604, 4607, 4607, 4607, 4610, 4610, 4610, 4610}},
    });
}

// Note cut ECx zeroes the volume on tick x; EC7 lies past the six ticks of a speed-6 row and EC0
// never cuts. Tremor 0x11 sounds two ticks and mutes two, by an offset of -40 on volume 40. Multi
// retrigger 0x82 keeps the volume, but its retrigger on tick 2 of the row clamps 100 to 64.
TEST(Effects, VolumeEffectsTickByTick)
{
    // A, 5 and 6 share one memory: A04 takes 4 on each later tick, the 0s repeat it, and after A30
    // both 500 and 600 add 3, up to 64. With both nibbles set the upward one wins. Set volume
    // keeps 128 as given, but a slide up of 1 brings it straight to 64 while a slide down steps
    // from 128. EA2 and EB3 move 2 up and 3 down once a row from a shared memory; EBF takes 15
    // from 30.
    runCases({
        {"volume slide memory is shared by A, 5 and 6",
         {{0, cell(C4, 1, 0, EffectVolumeSlide, 0x04)}, {1, fx(EffectVolumeSlide, 0)},
          {2, fx(EffectVolumeSlide, 0x30)}, {3, fx(EffectVibratoVolumeSlide, 0)},
          {4, fx(EffectTonePortaVolumeSlide, 0)}},
         volume, {64, 60, 56, 56, 52, 48, 48, 51, 54, 54, 57, 60, 60, 63, 64}},
        {"both nibbles slide up", {{0, cell(C4, 1, 0, EffectVolumeSlide, 0x35)}}, volume, {32, 35, 38}, 3, 32},
        {"slide with empty memory", {{0, cell(C4, 1, 0, EffectVolumeSlide, 0)}}, volume, {32, 32, 32}, 3, 32},
        {"set volume has no upper limit, a slide up clamps it",
         {{0, cell(C4, 1, 0, EffectSetVolume, 0x80)}, {1, fx(EffectVolumeSlide, 0x10)}}, volume,
         {128, 128, 128, 128, 64, 64}},
        {"set volume, slide down from above 64",
         {{0, cell(C4, 1, 0, EffectSetVolume, 0x80)}, {1, fx(EffectVolumeSlide, 0x01)}}, volume,
         {128, 128, 128, 128, 127, 126}},
        {"fine volume slides share their memory",
         {{0, cell(C4, 1, 0, EffectExtended, 0xA2)}, {1, fx(EffectExtended, 0xA0)},
          {2, fx(EffectExtended, 0xB3)}, {3, fx(EffectExtended, 0xB0)}, {4, fx(EffectExtended, 0xBF)}},
         volume, {34, 34, 34, 36, 36, 36, 33, 33, 33, 30, 30, 30, 15}, 3, 32},
        {"note cut on tick 3", {{0, cell(C4, 1, 0, EffectExtended, 0xC3)}}, volume, {64, 64, 64, 0, 0, 0}, 6},
        {"note cut beyond the row", {{0, cell(C4, 1, 0, EffectExtended, 0xC7)}}, volume,
         {64, 64, 64, 64, 64, 64}, 6},
        {"note cut 0 never cuts", {{0, cell(C4, 1, 0, EffectExtended, 0xC0)}}, volume, {64, 64, 64}, 3},
        {"tremor 1/1: two ticks on, two off, across rows",
         {{0, cell(C4, 1, 0, EffectTremor, 0x11)}, {1, fx(EffectTremor, 0)}}, volumeOffset,
         {0, 0, -40, -40, 0, 0}, 3, 40},
        {"tremolo sets no offset on the first tick", {{0, cell(C4, 1, 0, EffectTremolo, 0x4F)}},
         volumeOffset, {0, 0, 22, 32}, 4, 32},
        {"multi retrigger clamps a volume above 64",
         {{0, cell(C4, 1, 0, EffectSetVolume, 0x64)}, {1, fx(EffectMultiRetrig, 0x82)}}, volume,
         {100, 100, 100, 100, 100, 100, 100, 64, 64, 64}, 5},
    });
}

TEST(Effects, VolumeColumnFirstAndLaterTicks)
{
    // Column values up to 0x50 set the volume less 0x10, so 0x40 is 48 and 0x51 is out of range;
    // 0x6y and 0x7y slide by y on every tick including the first (0x7F from 32: 47, 62, then 64),
    // 0x8y and 0x9y once; 0xCy sets panning y × 16; 0xDy and 0xEy slide panning by y every tick,
    // past 0 and 255.
    runCases({
        {"0x40 sets 48", {{0, cell(C4, 1, 0x40)}}, volume, {48, 48, 48}, 3, 32},
        {"0x50 sets 64", {{0, cell(C4, 1, 0x50)}}, volume, {64, 64, 64}, 3, 32},
        {"0x51 does nothing", {{0, cell(C4, 1, 0x51)}}, volume, {32, 32, 32}, 3, 32},
        {"0x62 slides down on every tick", {{0, cell(C4, 1, 0x62)}}, volume, {30, 28, 26, 24, 22, 20}, 6, 32},
        {"0x7F slides up on every tick, to 64", {{0, cell(C4, 1, 0x7F)}}, volume, {47, 62, 64}, 3, 32},
        {"0x82 fine slide down once", {{0, cell(C4, 1, 0x82)}}, volume, {30, 30, 30}, 3, 32},
        {"0x92 fine slide up once", {{0, cell(C4, 1, 0x92)}}, volume, {34, 34, 34}, 3, 32},
        {"0x6F stops at 0", {{0, cell(C4, 1, 0x6F)}}, volume, {5, 0, 0}, 3, 20},
        {"0xC4 sets panning 64", {{0, cell(C4, 1, 0xC4)}}, panning, {64, 64, 64}},
        {"0xD2 slides left without limit", {{0, cell(C4, 1, 0xC0)}, {1, cell(0, 0, 0xD2)}}, panning,
         {0, 0, 0, -2, -4, -6}},
        {"0xE5 slides right without limit", {{0, cell(C4, 1, 0xCF)}, {1, cell(0, 0, 0xE5)}}, panning,
         {240, 240, 240, 240, 245, 250, 255, 260}, 4},
    });
}

TEST(Effects, PanningEffects)
{
    // 8xx sets panning as given and E8y sets y × 16. Pxy slides only on later ticks: the high
    // nibble right (P23 adds 2, from 250 to 255 and no further), the low nibble left (P06 takes 6,
    // from 10 down to 0), and P00 repeats the last slide.
    runCases({
        {"8xx", {{0, cell(C4, 1, 0, EffectSetPanning, 0x40)}}, panning, {64, 64}},
        {"E8y", {{0, cell(C4, 1, 0, EffectExtended, 0x8F)}}, panning, {240, 240}},
        {"P slides right and stops at 255",
         {{0, cell(C4, 1, 0, EffectSetPanning, 0xFA)}, {1, fx(EffectPanningSlide, 0x23)}}, panning,
         {250, 250, 250, 250, 250, 252, 254, 255}, 4},
        {"P slides left, stops at 0, and repeats its memory",
         {{0, cell(C4, 1, 0, EffectSetPanning, 0x0A)}, {1, fx(EffectPanningSlide, 0x06)},
          {2, fx(EffectPanningSlide, 0)}},
         panning, {10, 10, 10, 10, 4, 0, 0, 0, 0}},
    });
}

TEST(Effects, MultiRetriggerVolumeTable)
{
    // Start volume 32; the first retrigger falls on tick 1 with interval 1.
    const int after[16] = {32, 31, 30, 28, 24, 16, 21, 16, 32, 33, 34, 36, 40, 48, 48, 64};
    // Modes 0 and 8 leave the volume, 1 to 5 take 1, 2, 4, 8 or 16, 6 and 7 scale by 2/3 and 1/2
    // (21 and 16 from 32), 9 to 13 add 1 to 16, and 14 and 15 scale by 3/2 and 2 (48 and 64);
    // every mode but 0 flags a volume update, mode 8 included.
    for (int mode = 0; mode < 16; ++mode) {
        SCOPED_TRACE(mode);
        SongDraft draft = makeSong(1, 4, 1, 3);
        draft.instruments[0] = toneInstrument(32);
        put(draft, 0, 0, 0, cell(C4, 1, 0, EffectMultiRetrig, uint8_t(mode << 4 | 1)));
        SongPlayer player(draft);
        ASSERT_TRUE(player.loaded());
        // The note plays on tick 0 and the retrigger, interval 1, on tick 1.
        player.ticks(2);
        EXPECT_EQ(player.channel(0).volume, after[mode]);
        EXPECT_TRUE(player.channel(0).updateFlags & TriggerVoice);
        EXPECT_EQ(bool(player.channel(0).updateFlags & UpdateVolume), mode != 0);
    }
}

TEST(Effects, RetriggersCountTheTicksOfTheRow)
{
    // E9x fires on ticks that are multiples of x but not on tick 0 of a row without a note, so E93
    // fires on row 1's tick 3; R82 fires on ticks 2 and 4 after the note on tick 0.
    runCases({
        {"E93 at speed 6", {{0, cell(C4, 1)}, {1, fx(EffectExtended, 0x93)}}, triggered,
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 6},
        {"E90 never", {{0, cell(C4, 1)}, {1, fx(EffectExtended, 0x90)}}, triggered,
         {1, 0, 0, 0, 0, 0}, 3},
        {"R with interval 0 does nothing", {{0, cell(C4, 1, 0, EffectMultiRetrig, 0x80)}}, triggered,
         {1, 0, 0, 0}, 4},
        {"R82 on ticks 2 and 4", {{0, cell(C4, 1, 0, EffectMultiRetrig, 0x82)}}, triggered,
         {1, 0, 1, 0, 1, 0}, 6},
    });

    // With EE1 in the other channel the row lasts 12 ticks: E93 fires on 3, 6 and 9.
    SongDraft draft = makeSong(2, 4, 1, 6);
    put(draft, 0, 0, 0, cell(C4, 1, 0, EffectExtended, 0x93));
    put(draft, 0, 0, 1, fx(EffectExtended, 0xE1));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    EXPECT_EQ(player.observe(12, [&] { return triggered(player.channel(0)); }),
              (Values{1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}));
}

// The old note keeps sounding, unchanged, until the delayed note starts.
TEST(Effects, NoteDelay)
{
    struct Case {
        std::string name;
        XmCell delayed;
        Values periods, volumes, triggers, levelUpdates;
    };
    const uint8_t levelBits = UpdateVolume | UpdatePanning;
    // Row 0 plays C4 at volume 32 from column 0x30 with panning 64; row 1 delays C4 + 12, period
    // 3840. Until the delay's tick, period and volume stay the old note's while the channel
    // already holds the new note and its period; at that tick the voice triggers and volume and
    // panning are both flagged. A delay of 6 at speed 6 lies past the row's last tick.
    for (const Case& c : {
             Case{"ED3 without instrument takes the sample's levels at tick 3",
                  cell(C4 + 12, 0, 0, EffectExtended, 0xD3),
                  {4608, 4608, 4608, 3840, 3840, 3840}, {32, 32, 32, 64, 64, 64},
                  {0, 0, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0}},
             Case{"ED3 with instrument", cell(C4 + 12, 1, 0, EffectExtended, 0xD3),
                  {4608, 4608, 4608, 3840, 3840, 3840}, {32, 32, 32, 64, 64, 64},
                  {0, 0, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0}},
             Case{"ED2 applies the volume column when the note starts",
                  cell(C4 + 12, 0, 0x20, EffectExtended, 0xD2),
                  {4608, 4608, 3840, 3840, 3840, 3840}, {32, 32, 16, 16, 16, 16},
                  {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
             Case{"ED6 at speed 6 never starts and never updates the levels",
                  cell(C4 + 12, 1, 0, EffectExtended, 0xD6),
                  {4608, 4608, 4608, 4608, 4608, 4608}, {32, 32, 32, 32, 32, 32},
                  {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
         }) {
        SCOPED_TRACE(c.name);
        SongDraft draft = makeSong(1, 4, 1, 6);
        put(draft, 0, 0, 0, cell(C4, 1, 0x30, EffectSetPanning, 0x40));
        put(draft, 0, 1, 0, c.delayed);
        SongPlayer player(draft);
        ASSERT_TRUE(player.loaded());
        // The first six ticks are row 0; the loop then records row 1 tick by tick.
        player.ticks(6);
        Channel& ch = player.channel(0);
        Values periods, volumes, triggers, levelUpdates;
        for (int i = 0; i < 6; ++i) {
            player.tick();
            periods.push_back(ch.period);
            volumes.push_back(ch.volume);
            triggers.push_back(triggered(ch));
            levelUpdates.push_back((ch.updateFlags & levelBits) == levelBits ? 1 : 0);
            if (i == 0) {
                EXPECT_EQ(ch.note, C4 + 12 - 1);   // the channel already holds the new note
                EXPECT_EQ(ch.notePeriod, 3840);
                EXPECT_EQ(ch.panning, 64);
                EXPECT_EQ(ch.updateFlags & levelBits, 0);
            }
        }
        EXPECT_EQ(periods, c.periods);
        EXPECT_EQ(volumes, c.volumes);
        EXPECT_EQ(triggers, c.triggers);
        EXPECT_EQ(levelUpdates, c.levelUpdates);
    }
}

TEST(Effects, TonePortamentoKeepsTheNoteSoundingAndTheChannelsNote)
{
    SongDraft draft = makeSong(1, 4, 1, 3);
    draft.instruments.push_back(toneInstrument(20));
    put(draft, 0, 0, 0, cell(C4, 1));
    // C4 + 2, period 4480, with tone portamento: the voice keeps sounding and only portaTarget
    // takes the new note, while ch.note and ch.instrument keep C4 and the first instrument.
    put(draft, 0, 1, 0, cell(C4 + 2, 2, 0, EffectTonePorta, 0x04));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    player.ticks(3);
    Voice* sounding = &voices[player.channel(0).voice];
    player.tick();
    Channel& ch = player.channel(0);
    EXPECT_FALSE(ch.updateFlags & TriggerVoice);
    EXPECT_EQ(&voices[ch.voice], sounding);
    EXPECT_EQ(ch.note, C4 - 1);
    EXPECT_EQ(ch.instrument, 0);
    EXPECT_EQ(ch.portaTarget, 4608 - 128);
    // The instrument number still resets the levels, from the old instrument's sample.
    EXPECT_EQ(ch.volume, 64);
}

TEST(Effects, PositionJumpAndPatternBreak)
{
    struct Case {
        std::string name;
        std::vector<std::pair<int, XmCell>> channel0, channel1;
        int startOrder;
        Positions expected;
    };
    // Break parameters read as two decimal digits: 0x10 is row 10, 0x32 row 32, and 0x70, as 70,
    // is above 63 and becomes row 0. A jump sets the order and a break the row, but a jump in a
    // later channel puts the row back to 0. Jumps to order 4 or beyond, in this four-order song,
    // go to order 0, as does a break on the last order, though restart is 2.
    const XmCell jump3 = fx(EffectPositionJump, 0x03), break10 = fx(EffectPatternBreak, 0x10);
    for (const Case& c : {
             Case{"B then D: the jump's order at the break's row", {{0, jump3}}, {{0, break10}}, 0,
                  {{0, 0}, {3, 10}}},
             Case{"D then B: the jump wins, from row 0", {{0, break10}}, {{0, jump3}}, 0, {{0, 0}, {3, 0}}},
             Case{"B beyond the song goes to order 0", {{1, fx(EffectPositionJump, 0x05)}}, {}, 2,
                  {{2, 0}, {2, 1}, {0, 0}}},
             Case{"B to exactly the song length goes to order 0", {{1, fx(EffectPositionJump, 0x04)}}, {}, 2,
                  {{2, 0}, {2, 1}, {0, 0}}},
             Case{"B to the last order", {{1, fx(EffectPositionJump, 0x03)}}, {}, 2, {{2, 0}, {2, 1}, {3, 0}}},
             Case{"D32 goes to row 32 of the next order", {{0, fx(EffectPatternBreak, 0x32)}}, {}, 1,
                  {{1, 0}, {2, 32}, {2, 33}}},
             Case{"D70 is above 63 and goes to row 0", {{0, fx(EffectPatternBreak, 0x70)}}, {}, 1,
                  {{1, 0}, {2, 0}}},
             Case{"D on the last order goes to order 0, not the restart", {{0, fx(EffectPatternBreak, 0x01)}},
                  {}, 3, {{3, 0}, {0, 1}}},
         }) {
        SCOPED_TRACE(c.name);
        SongDraft draft = makeSong(2, 64, 4, 1);
        draft.restart = 2;
        int pattern = c.startOrder;
        for (const auto& [row, value] : c.channel0) put(draft, pattern, row, 0, value);
        for (const auto& [row, value] : c.channel1) put(draft, pattern, row, 1, value);
        SongPlayer player(draft);
        ASSERT_TRUE(player.loaded());
        // Play starts at startOrder; the cells went into the pattern of the same number.
        player.state->nextOrder = c.startOrder;
        EXPECT_EQ(player.rowStarts(int(c.expected.size())), c.expected);
    }
}

// The row a break names is checked against the pattern it leads to: the
// last row it has is played, one row more is not a row and plays the top.
TEST(Effects, PatternBreakIntoAShorterPattern)
{
    for (const auto& [param, row] : {std::pair{0x07, 7}, std::pair{0x08, 0}, std::pair{0x09, 0}}) {
        SCOPED_TRACE(param);
        SongDraft draft = makeSong(1, 16, 2, 1);
        draft.patterns[1].rows = 8;
        put(draft, 0, 0, 0, fx(EffectPatternBreak, uint8_t(param)));
        SongPlayer player(draft);
        ASSERT_TRUE(player.loaded());
        EXPECT_EQ(player.rowStarts(2), (Positions{{0, 0}, {1, row}}));
    }
}

TEST(Effects, PatternLoop)
{
    // E60 on row 4 and E62 on row 7: rows 4 to 7 play three times.
    SongDraft draft = makeSong(2, 10, 1, 1);
    put(draft, 0, 4, 0, fx(EffectExtended, 0x60));
    put(draft, 0, 7, 0, fx(EffectExtended, 0x62));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    Values rows;
    // rowStarts gives an order and row for each row begun; only the rows matter here.
    for (auto [order, row] : player.rowStarts(17)) rows.push_back(row);
    EXPECT_EQ(rows, (Values{0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 8}));
}

TEST(Effects, PatternLoopAgainstJumpsAndOtherChannels)
{
    struct Case {
        std::string name;
        XmCell channel0, channel1;
        Positions expected;
    };
    // Channel 0 sets its loop start at row 1 and channel 1 at row 2; with E61 in both at row 3
    // only channel 1's jump back takes effect, so rows 2 and 3 repeat once. A break in that row
    // instead leaves for order 1, row 5.
    for (const Case& c : {
             // Channel 0 loops back to row 1, channel 1 to row 2: the later channel decides.
             Case{"the last channel's loop decides", fx(EffectExtended, 0x61), fx(EffectExtended, 0x61),
                  {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 2}, {0, 3}, {0, 4}}},
             Case{"a break in the same row wins", fx(EffectExtended, 0x61), fx(EffectPatternBreak, 0x05),
                  {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 5}}},
         }) {
        SCOPED_TRACE(c.name);
        SongDraft draft = makeSong(2, 8, 2, 1);
        put(draft, 0, 1, 0, fx(EffectExtended, 0x60));
        put(draft, 0, 2, 1, fx(EffectExtended, 0x60));
        put(draft, 0, 3, 0, c.channel0);
        put(draft, 0, 3, 1, c.channel1);
        SongPlayer player(draft);
        ASSERT_TRUE(player.loaded());
        EXPECT_EQ(player.rowStarts(int(c.expected.size())), c.expected);
    }
}

// A loop start row left from an earlier pattern may lie beyond the current
// pattern's rows; the loop then ends the pattern instead.
TEST(Effects, PatternLoopBackToARowThePatternLacks)
{
    SongDraft draft = makeSong(1, 16, 2, 1);
    draft.patterns[1].rows = 4;
    // Pattern 0 sets a loop start at row 10 and breaks to order 1 at row 11; pattern 1's E61 at
    // row 2 then asks for row 10 of a four-row pattern, and play goes on at order 0.
    put(draft, 0, 10, 0, fx(EffectExtended, 0x60));
    put(draft, 0, 11, 0, fx(EffectPatternBreak, 0x00));
    put(draft, 1, 2, 0, fx(EffectExtended, 0x61));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    Positions starts = player.rowStarts(16);
    // The first twelve starts are rows 0 to 11 of order 0.
    EXPECT_EQ(Positions(starts.begin() + 12, starts.end()), (Positions{{1, 0}, {1, 1}, {1, 2}, {0, 0}}));
}

TEST(Effects, SampleOffset)
{
    struct Case {
        std::string name;
        XmSampleSpec sample;
        uint8_t param;
        bool starts;
        int position;
    };
    XmSampleSpec plain = loopedSample(1024);
    plain.loopType = 0;
    XmSampleSpec looped = loopedSample(1024);
    looped.loopStart = 100;
    looped.loopLength = 412;   // loop end 512
    // Offsets count 256 frames a step: 0x03 starts 768 into a 1024-frame sample, while 0x04
    // reaches its end. In the looped sample the limit is the loop end, 100 + 412 = 512, so 0x01
    // starts at 256 and 0x02 does not. At the limit no new voice starts; the sounding one is
    // flagged to rewind and its position goes to 0.
    for (const Case& c : {Case{"inside the sample", plain, 0x03, true, 768},
                          Case{"at the sample's end", plain, 0x04, false, 0},
                          Case{"inside the loop", looped, 0x01, true, 256},
                          Case{"at the loop end", looped, 0x02, false, 0}}) {
        SCOPED_TRACE(c.name);
        SongDraft draft = makeSong(1, 4, 1, 1);
        draft.instruments[0] = simpleInstrument(c.sample);
        put(draft, 0, 0, 0, cell(C4, 1));
        put(draft, 0, 1, 0, cell(C4, 1, 0, EffectSampleOffset, c.param));
        SongPlayer player(draft);
        ASSERT_TRUE(player.loaded());
        player.tick();
        Voice* first = &voices[player.channel(0).voice];
        first->position = 300;   // as if the mixer had played on
        player.tick();
        Channel& ch = player.channel(0);
        EXPECT_EQ(bool(ch.updateFlags & TriggerVoice), c.starts);
        EXPECT_EQ(bool(ch.updateFlags & RewindVoice), !c.starts);
        if (c.starts) {
            EXPECT_NE(&voices[ch.voice], first);
            EXPECT_EQ(voices[ch.voice].position, c.position);
        } else {
            EXPECT_EQ(&voices[ch.voice], first);
            EXPECT_EQ(first->position, 0);
        }
    }
}

TEST(Effects, SampleOffsetMemoryAndNextTrigger)
{
    SongDraft draft = makeSong(1, 4, 1, 1);
    put(draft, 0, 0, 0, cell(C4, 1, 0, EffectSampleOffset, 0x02));
    put(draft, 0, 1, 0, fx(EffectSampleOffset, 0x00));   // no note: waits for the next trigger
    put(draft, 0, 2, 0, cell(C4));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    player.tick();
    EXPECT_EQ(voices[player.channel(0).voice].position, 512);
    player.tick();
    // The noteless 900 keeps the memory at 2 and stores the 512-frame offset on the voice; the
    // bare note of row 2 then starts from it.
    EXPECT_EQ(player.channel(0).sampleOffsetMemory, 2);
    EXPECT_EQ(voices[player.channel(0).voice].startOffset, 512u);
    player.tick();
    EXPECT_EQ(voices[player.channel(0).voice].position, 512);
}

TEST(Effects, SetEnvelopePosition)
{
    struct Case {
        uint8_t position;
        int point, envelopeTick, output, done;
    };
    // Points (0, 64), (10, 32), (20, 16): between points the output interpolates, so position 5
    // gives 64 + (32 - 64) × 5/10 = 48 and 15 gives 24, while 10 and 20 fall on points. Position
    // 200 lies past the last point, so the envelope is done and holds 16.
    for (Case c : {Case{5, 1, 5, 48, 0}, Case{10, 1, 10, 32, 0}, Case{15, 2, 15, 24, 0},
                   Case{20, 2, 20, 16, 0}, Case{200, 3, 0, 16, 1}}) {
        SCOPED_TRACE(int(c.position));
        SongDraft draft = makeSong(1, 4, 1, 3);
        XmInstrumentSpec& instrument = draft.instruments[0];
        instrument.volumeEnvelope = {{0, 64}, {10, 32}, {20, 16}};
        instrument.volumeType = EnvelopeOn;
        put(draft, 0, 0, 0, cell(C4, 1));
        put(draft, 0, 1, 0, fx(EffectEnvelopePosition, c.position));
        SongPlayer player(draft);
        ASSERT_TRUE(player.loaded());
        // At speed 3 the fourth tick is row 1's tick 0, where the effect acts.
        player.ticks(4);
        Channel& ch = player.channel(0);
        EXPECT_EQ(ch.volumeEnvelopeOutput, c.output);
        EXPECT_EQ(ch.volumeEnvelopeDone, c.done);
        if (!c.done) {
            EXPECT_EQ(ch.volumeEnvelopeTick, c.envelopeTick);
            EXPECT_EQ(ch.volumeEnvelopePoint, c.point);
        }
    }
}

// A point count beyond the stored points must not read past them.
TEST(Effects, SetEnvelopePositionWithAPointCountBeyondTheStoredPoints)
{
    SongDraft draft = makeSong(1, 4, 1, 1);
    draft.instruments[0].volumeEnvelope = {{0, 64}, {10, 32}};
    draft.instruments[0].volumeType = EnvelopeOn;
    put(draft, 0, 0, 0, cell(C4, 1));
    put(draft, 0, 1, 0, fx(EffectEnvelopePosition, 0xFF));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    // Raised after loading, so the count no longer matches the two points the draft stored.
    player.song->instruments[0].volumePointCount = 255;
    player.ticks(2);
    EXPECT_EQ(player.channel(0).volumeEnvelopeDone, 1);
}

TEST(Effects, SetEnvelopePositionIgnoresADisabledEnvelope)
{
    SongDraft draft = makeSong(1, 4, 1, 1);
    put(draft, 0, 0, 0, cell(C4, 1));
    put(draft, 0, 1, 0, fx(EffectEnvelopePosition, 0x05));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    player.ticks(2);
    // Without EnvelopeOn the position effect is ignored: the output stays 64 and the envelope tick
    // 0.
    EXPECT_EQ(player.channel(0).volumeEnvelopeOutput, 64);
    EXPECT_EQ(player.channel(0).volumeEnvelopeTick, 0);
}

TEST(Effects, GlobalVolume)
{
    SongDraft draft = makeSong(2, 4, 1, 3);
    put(draft, 0, 0, 0, fx(EffectGlobalVolume, 0x80));
    put(draft, 0, 1, 0, fx(EffectGlobalVolume, 0x20));
    put(draft, 0, 2, 0, fx(EffectGlobalVolumeSlide, 0x01));
    put(draft, 0, 2, 1, fx(EffectGlobalVolumeSlide, 0x00));   // repeats the song-wide memory
    put(draft, 0, 3, 0, fx(EffectGlobalVolumeSlide, 0x30));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    // The 10 set here is overwritten on the first tick: G80 asks for 128 and is clamped to 64, and
    // G20 sets 32. In row 2 each channel slides down 1 on later ticks, so 32 goes to 30 and then
    // 28; H30 then adds 3 a tick.
    player.state->globalVolume = 10;
    EXPECT_EQ(player.observe(12, [&] { return player.state->globalVolume; }),
              (Values{64, 64, 64, 32, 32, 32, 32, 30, 28, 28, 31, 34}));
}

TEST(Effects, GlobalVolumeSlideStopsAtBothEnds)
{
    SongDraft draft = makeSong(1, 4, 1, 8);
    put(draft, 0, 0, 0, fx(EffectGlobalVolumeSlide, 0xF0));
    put(draft, 0, 1, 0, fx(EffectGlobalVolumeSlide, 0x0F));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    // HF0 adds 15 a tick from 40 and stops at 64; H0F then takes 15 a tick, and four more ticks
    // bring 19 through 4 to 0.
    player.state->globalVolume = 40;
    EXPECT_EQ(player.observe(12, [&] { return player.state->globalVolume; }),
              (Values{40, 55, 64, 64, 64, 64, 64, 64, 64, 49, 34, 19}));
    player.ticks(4);
    EXPECT_EQ(player.state->globalVolume, 0);
}

TEST(Effects, SpeedAndTempo)
{
    struct Case {
        uint8_t param;
        int speed, bpm, samplesPerTick;
    };
    // Parameters below 0x20 set the speed, 0 included, and leave tempo and tick length; from 0x20
    // they set the tempo, giving 110250 / 32 = 3445 and 110250 / 255 = 432 frames a tick, with the
    // speed left at 6.
    for (Case c : {Case{0x00, 0, 125, 882}, Case{0x1F, 31, 125, 882}, Case{0x20, 6, 32, 3445},
                   Case{0xFF, 6, 255, 432}}) {
        SCOPED_TRACE(int(c.param));
        SongDraft draft = makeSong(1, 4, 1, 6);
        put(draft, 0, 0, 0, fx(EffectSpeedTempo, c.param));
        SongPlayer player(draft);
        ASSERT_TRUE(player.loaded());
        player.tick();
        EXPECT_EQ(player.state->speed, c.speed);
        EXPECT_EQ(player.state->bpm, c.bpm);
        EXPECT_EQ(player.state->samplesPerTick, c.samplesPerTick);
    }
}

TEST(Effects, WaveformControlAndFinetune)
{
    SongDraft draft = makeSong(2, 4, 1, 1);
    put(draft, 0, 0, 0, cell(C4, 1, 0, EffectExtended, 0x56));
    put(draft, 0, 0, 1, fx(EffectExtended, 0x46));
    put(draft, 0, 1, 0, cell(C4));
    put(draft, 0, 1, 1, fx(EffectExtended, 0x73));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    player.tick();
    // The note of the same row already had its period.
    EXPECT_EQ(player.channel(0).notePeriod, 4608);
    // E5x sets the playback's finetune of the sample; the song's own stays.
    EXPECT_EQ(testReplayer.finetunes[0][0], 6);
    EXPECT_EQ(player.song->instruments[0].samples[0]->finetune, 0);
    EXPECT_EQ(player.channel(1).waveControl, 0x06);
    player.tick();
    // Only the next note uses the new finetune, 3 period units lower; E73 puts 3 in the high
    // nibble of waveControl and keeps the 6 that E46 left in the low one.
    EXPECT_EQ(player.channel(0).notePeriod, 4608 - 3);
    EXPECT_EQ(player.channel(1).waveControl, 0x36);
}

TEST(Effects, SetFinetuneLeavesTheSilentPlaceholderAlone)
{
    SongDraft draft = makeSong(1, 4, 1, 1);
    // Instrument 5 lies past the draft's single instrument, so the note plays the shared
    // silentSample, which E57 must leave unchanged.
    put(draft, 0, 0, 0, cell(C4, 5, 0, EffectExtended, 0x57));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    player.tick();
    EXPECT_EQ(silentSample.finetune, 0);
}
