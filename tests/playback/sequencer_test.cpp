// Tick and row sequencing: where the song goes, when rows start, and what a
// row start does to a channel.
#include "tests/playback/songplayer.h"

#include "replayer/effects.h"
#include "tests/common/testplayer.h"

using namespace playback;

TEST(Sequencer, FirstTickPlaysRowZeroOfOrderZero)
{
    SongDraft draft = makeSong(1, 4, 2);
    // Order 0 names pattern 1, and the note sits only in pattern 1, so the first tick must read
    // the pattern the order table names rather than pattern 0.
    draft.orders = {1, 0};
    put(draft, 1, 0, 0, cell(C4, 1));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    EXPECT_EQ(player.positions(1), (Positions{{0, 0}}));
    EXPECT_EQ(player.channel(0).period, 4608);
    // The sample pointer is set only if row 0's note triggered on that same first tick.
    EXPECT_NE(voices[player.channel(0).voice].sample, nullptr);
}

TEST(Sequencer, PatternEndsLeadToNextOrderAndAfterTheLastToRestart)
{
    SongDraft draft = makeSong(1, 2, 3, 1);
    draft.orders = {0, 1, 2};
    draft.restart = 1;
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    // At speed 1 every tick starts a row; after order 2's last row play goes to the restart order
    // 1, not to order 0, and then repeats from there.
    EXPECT_EQ(player.rowStarts(9), (Positions{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1},
                                              {1, 0}, {1, 1}, {2, 0}}));
}

TEST(Sequencer, RowStartsEverySpeedTicks)
{
    SongPlayer player(makeSong(1, 16, 1, 6));
    ASSERT_TRUE(player.loaded());
    // Values are read after each tick, so six zeros mean row 0 spans six ticks and row 1 begins on
    // the seventh.
    EXPECT_EQ(player.observe(13, [&] { return player.state->row; }),
              (Values{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2}));
}

// The pattern delay lengthens the row, and the per-tick effects keep running
// on the extra ticks: a volume slide by 1 acts on every one of them.
TEST(Sequencer, PatternDelayLengthensTheRowAndItsEffects)
{
    struct Case {
        uint8_t delay;
        uint16_t speed;
        int rowTicks;
    };
    // Row length is speed times one plus the delay digit: 6 × (1 + 2) = 18, 4 × (1 + 3) = 16, and
    // E0 adds nothing, so 6.
    for (Case c : {Case{0xE2, 6, 18}, Case{0xE3, 4, 16}, Case{0xE0, 6, 6}}) {
        SCOPED_TRACE(c.delay);
        SongDraft draft = makeSong(2, 4, 1, c.speed);
        put(draft, 0, 0, 0, cell(C4, 1, 0, EffectVolumeSlide, 0x01));
        put(draft, 0, 0, 1, fx(EffectExtended, c.delay));
        SongPlayer player(draft);
        ASSERT_TRUE(player.loaded());
        std::vector<int> ticksSeen;
        for (int i = 0; i < c.rowTicks; ++i) {
            // The tick is recorded before each call, so the list shows the counter running 0 to
            // rowTicks − 1 straight through the delay without restarting at each speed boundary.
            ticksSeen.push_back(player.state->tick);
            player.tick();
            EXPECT_EQ(player.state->row, 0);
        }
        for (int i = 0; i < c.rowTicks; ++i) EXPECT_EQ(ticksSeen[size_t(i)], i);
        // The slide acts on every tick but tick 0: 18 ticks leave 64 − 17 = 47.
        EXPECT_EQ(player.channel(0).volume, 64 - (c.rowTicks - 1));
        player.tick();
        EXPECT_EQ(player.state->row, 1);
    }
}

TEST(Sequencer, SpeedZeroStartsARowOnEveryTick)
{
    SongDraft draft = makeSong(1, 8);
    // F00 sets speed 0, and the counter then begins a new row on every tick.
    put(draft, 0, 0, 0, fx(EffectSpeedTempo, 0x00));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    EXPECT_EQ(player.observe(5, [&] { return player.state->row; }), (Values{0, 1, 2, 3, 4}));
    // The speed stays 0 rather than falling back to some other value.
    EXPECT_EQ(player.state->speed, 0);
}

// The delay is counted in the speed of the moment the E effect is read.
TEST(Sequencer, SpeedZeroWithPatternDelay)
{
    struct Case {
        XmCell first, second;
        Values rows;
    };
    const XmCell speedZero = fx(EffectSpeedTempo, 0x00), delayTwo = fx(EffectExtended, 0xE2);
    // Both cells share row 0, on channels 0 and 1, so their order decides which speed the delay
    // sees: read after F00 it adds no ticks and rows advance every tick; read first at speed 6 it
    // holds row 0 for twelve ticks, after which rows come every tick.
    for (const Case& c : {Case{speedZero, delayTwo, {0, 1, 2, 3}},
                          Case{delayTwo, speedZero, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}}}) {
        SongDraft draft = makeSong(2, 8);
        put(draft, 0, 0, 0, c.first);
        put(draft, 0, 0, 1, c.second);
        SongPlayer player(draft);
        ASSERT_TRUE(player.loaded());
        EXPECT_EQ(player.observe(int(c.rows.size()), [&] { return player.state->row; }), c.rows);
    }
}

TEST(Sequencer, NoteWithInstrumentTakesSampleLevelsAndNoteAloneKeepsChannelVolume)
{
    SongDraft draft = makeSong(1, 4, 1, 1);
    draft.instruments[0] = toneInstrument(40, 100);
    put(draft, 0, 0, 0, cell(C4, 1));
    put(draft, 0, 1, 0, fx(EffectSetVolume, 0x10));
    put(draft, 0, 2, 0, cell(C4 + 12));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    player.tick();
    Channel& ch = player.channel(0);
    EXPECT_EQ(ch.volume, 40);
    EXPECT_EQ(ch.panning, 100);
    // A note with an instrument restarts the envelope output at 64 and the fadeout at full 65536,
    // alongside the sample's volume and panning.
    EXPECT_EQ(ch.volumeEnvelopeOutput, 64);
    EXPECT_EQ(ch.fadeoutVolume, 65536);
    player.tick();
    EXPECT_EQ(ch.volume, 16);
    player.tick();
    // A note without an instrument retriggers but keeps the volume set on row 1.
    EXPECT_EQ(ch.volume, 16);
    // 64 period units per semitone in the linear table: twelve semitones up is 4608 − 768 = 3840.
    EXPECT_EQ(ch.period, 4608 - 12 * 64);
    EXPECT_TRUE(ch.updateFlags & TriggerVoice);
}

TEST(Sequencer, KeyOffWithoutVolumeEnvelopeSilencesAtOnce)
{
    SongDraft draft = makeSong(1, 4, 1, 2);
    put(draft, 0, 0, 0, cell(C4, 1));
    put(draft, 0, 1, 0, cell(KeyOff));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    // At speed 2 these two ticks are row 0; the third tick starts row 1 with the key-off.
    player.ticks(2);
    EXPECT_EQ(player.channel(0).volumeEnvelopeOutput, 64);
    player.tick();
    EXPECT_EQ(player.channel(0).keyOff, 1);
    EXPECT_EQ(player.channel(0).volumeEnvelopeOutput, 0);
    EXPECT_EQ(voices[player.channel(0).voice].volume, 0);
}

TEST(Sequencer, KeyOffLeavesTheSustainPointAndStartsTheFadeout)
{
    SongDraft draft = makeSong(1, 4, 1, 2);
    XmInstrumentSpec& instrument = draft.instruments[0];
    instrument.volumeEnvelope = {{0, 64}, {2, 32}, {6, 0}};
    instrument.volumeType = EnvelopeOn | EnvelopeSustain;
    instrument.volumeSustain = 1;
    instrument.fadeout = 0x100;   // 512 per tick once released
    put(draft, 0, 0, 0, cell(C4, 1));
    put(draft, 0, 2, 0, fx(EffectKeyOff, 0));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    Channel& ch = player.channel(0);
    // Down to the sustain point, held there, then on towards 0 after the release.
    EXPECT_EQ(player.observe(8, [&] { return ch.volumeEnvelopeOutput; }),
              (Values{64, 48, 32, 32, 32, 24, 16, 8}));
    // The release comes on the fifth tick, so four ticks of fadeout have run: 65536 − 2048 =
    // 63488; the envelope falls from 32 at frame 2 to 0 at frame 6, 8 per frame, giving 24, 16, 8.
    EXPECT_EQ(ch.fadeoutVolume, 65536 - 4 * 512);
}

TEST(Sequencer, TremoloOffsetStaysInTheVolumeWhenTheTremoloEnds)
{
    SongDraft draft = makeSong(1, 4, 1, 4);
    draft.instruments[0] = toneInstrument(32);
    put(draft, 0, 0, 0, cell(C4, 1, 0, EffectTremolo, 0x4F));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    player.ticks(4);
    int lastOffset = player.channel(0).volumeOffset;
    EXPECT_NE(lastOffset, 0);
    EXPECT_EQ(player.channel(0).volume, 32);
    // The fifth tick starts row 1, which has no tremolo; the offset left by the last tremolo tick
    // is folded into the volume and then cleared.
    player.tick();
    EXPECT_EQ(player.channel(0).volume, 32 + lastOffset);
    EXPECT_EQ(player.channel(0).volumeOffset, 0);
}

TEST(Sequencer, InstrumentBeyondTheSongPlaysSilenceWhileTheOldNoteRampsOut)
{
    SongDraft draft = makeSong(1, 4, 1, 1);
    put(draft, 0, 0, 0, cell(C4, 1));
    put(draft, 0, 1, 0, cell(C4, 9));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    player.tick();
    // Speed 1 makes each tick a row, so this is row 0's note on voice 0.
    ASSERT_EQ(player.channel(0).voice, 0);
    const Sample* tone = voices[0].sample;
    player.tick();
    // Instrument 9 is past the song's one instrument: the channel moves to voice 32 with the
    // silent sample, while voice 0 keeps its tone sample with volume 0.
    EXPECT_EQ(player.channel(0).voice, 32);
    EXPECT_EQ(voices[32].sample, &silentSample);
    EXPECT_EQ(voices[0].sample, tone);
    EXPECT_EQ(voices[0].volume, 0);
    EXPECT_EQ(player.channel(0).volume, 0);
}

// Cases a loaded song never holds, made by editing the loaded model: the
// sequencer must stay inside the song whatever it meets.
TEST(Sequencer, RestartPositionOutsideTheSongStartsOver)
{
    SongDraft draft = makeSong(1, 1, 3, 1);
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    // Three orders of one row each at speed 1; restart 200 lies outside them, so play goes back to
    // order 0.
    player.song->restartPosition = 200;
    EXPECT_EQ(player.rowStarts(5), (Positions{{0, 0}, {1, 0}, {2, 0}, {0, 0}, {1, 0}}));
}

TEST(Sequencer, UndefinedNoteBytesAreNoNote)
{
    SongDraft draft = makeSong(1, 4, 1, 1);
    put(draft, 0, 0, 0, cell(C4, 1));
    put(draft, 0, 1, 0, cell(0, 1));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    for (uint8_t note : {uint8_t(98), uint8_t(150), uint8_t(254)}) {
        SCOPED_TRACE(note);
        // Each note byte starts from row 0 again; ticks(2) then plays row 0's C-4 and row 1's
        // edited byte.
        resetPlayState(&testReplayer, player.song);
        player.song->patterns[0].cells[1].note = note;
        player.ticks(2);
        // Bytes above the key-off value leave the channel on the earlier note 48, its period
        // unchanged and no retrigger.
        EXPECT_EQ(player.channel(0).note, 48);
        EXPECT_EQ(player.channel(0).period, 4608);
        EXPECT_FALSE(player.channel(0).updateFlags & TriggerVoice);
    }
}

TEST(Sequencer, BreakBeyondTheNextPatternsRowsPlaysItsFirstRow)
{
    SongDraft draft = makeSong(1, 8, 2, 1);
    // The break names a row past pattern 1's eight rows, so play takes order 1's row 0 and goes on
    // from there.
    put(draft, 0, 0, 0, fx(EffectPatternBreak, 0x20));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    EXPECT_EQ(player.rowStarts(3), (Positions{{0, 0}, {1, 0}, {1, 1}}));
}

TEST(Sequencer, PatternsWithoutRowsOrCellsOnlyAdvance)
{
    SongDraft draft = makeSong(1, 2, 3, 1);
    put(draft, 1, 0, 0, cell(C4, 1));
    put(draft, 2, 0, 0, cell(C4, 1));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    Pattern* patterns = player.song->patterns;
    // A pattern of zero rows still takes one row start, (1, 0), before play moves on; a pattern
    // without cells plays its two rows but reads no notes, so neither placed note sounds.
    patterns[1].rowCount = 0;
    PatternCell* kept = patterns[2].cells;
    patterns[2].cells = nullptr;
    Positions starts = player.rowStarts(6);
    // The cell pointer goes back before the player is destroyed, so releaseTestSong receives the
    // pattern as it was loaded.
    patterns[2].cells = kept;
    EXPECT_EQ(starts, (Positions{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {0, 0}}));
    EXPECT_EQ(voices[player.channel(0).voice].sample, nullptr);
}

TEST(Sequencer, OrderPositionPastTheSongLengthReadsNoPattern)
{
    SongDraft draft = makeSong(1, 2, 1, 1);
    put(draft, 0, 0, 0, cell(C4, 1));
    SongPlayer player(draft);
    ASSERT_TRUE(player.loaded());
    // An order naming no pattern slot gives one row start and wraps back to order 0; a song length
    // of 0 keeps play on order 0 as well, and the note is never heard.
    player.song->orderTable[0] = 250;   // names a slot the song does not have
    EXPECT_EQ(player.rowStarts(2), (Positions{{0, 0}, {0, 0}}));
    player.song->songLength = 0;
    player.song->orderTable[0] = 0;
    EXPECT_EQ(player.rowStarts(2), (Positions{{0, 0}, {0, 0}}));
    EXPECT_EQ(voices[player.channel(0).voice].sample, nullptr);
}
