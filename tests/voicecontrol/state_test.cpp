/*
 * Checks two channel-state routines of the replayer against hand-built records. lookUpSample gets
 * a two-instrument module and a table of instrument and note bytes, and each case names the
 * instrument record and sample pointer it must return, with emptyInstrument and silentSample
 * expected wherever nothing valid is found. resetInstrument runs on a channel whose fields all
 * hold non-default values, so each expectation shows what it restores, what it leaves and which
 * flags it adds. The wave-control cases isolate how that byte decides whether the two oscillator
 * phases restart.
 */
#include <gtest/gtest.h>

#include <vector>

#include "replayer/channel.h"
#include "tests/common/testplayer.h"

namespace {

// One look-up: the channel's instrument and note bytes go in, and indices into the test's
// instruments vector and samples array come out, with -1 meaning the empty instrument or the
// silent sample.
struct LookUpCase {
    uint8_t instrument;
    uint8_t note;
    int expectedInstrument;  // -1: the empty instrument
    int expectedSample;      // -1: the silent sample
    const char* why;
};

TEST(ReplayerState, LookUpSampleFollowsTheNoteMapAndFallsBackToPlaceholders) {
    Sample first{}, second{};
    // Exactly instrumentCount records, so a look-up past them reads outside.
    std::vector<Instrument> instruments(2);
    // Instrument 0 has two loaded samples, and every other slot points at silentSample, so a map
    // entry past sampleCount but inside the array still meets a valid pointer.
    Instrument& mapped = instruments[0];
    mapped.sampleCount = 2;
    for (Sample*& slot : mapped.samples) slot = &silentSample;
    mapped.samples[0] = &first;
    mapped.samples[1] = &second;
    // Entries 16 and 255 select no sample and 5 is past sampleCount; entries left unset are 0 from
    // the vector's value-initialisation, which is why note 0 maps to sample 0.
    mapped.noteSampleMap[1] = 1;
    mapped.noteSampleMap[2] = 16;
    mapped.noteSampleMap[3] = 255;
    mapped.noteSampleMap[4] = 5;
    mapped.noteSampleMap[95] = 1;
    // The bytes behind the map hold 1, as a wrong read past it would see.
    mapped.volumeEnvelope[0] = {0x0101, 0x0101};
    // Instrument 1 keeps sampleCount 0, so the instrument itself is found but every note must give
    // silentSample.
    for (Sample*& slot : instruments[1].samples) slot = &silentSample;

    Module module{};
    module.instruments = instruments.data();
    // With a count of 2, instrument numbers 2 to 255 are out of range and must give
    // emptyInstrument instead of indexing the vector.
    module.instrumentCount = 2;
    // Indexed by expectedSample to name the pointer a case expects.
    Sample* samples[] = {&first, &second};

    const LookUpCase cases[] = {
        {0, 0, 0, 0, "note 0 maps to sample 0"},
        {0, 1, 0, 1, "note 1 maps to sample 1"},
        {0, 95, 0, 1, "the last note of the map"},
        {0, 2, 0, -1, "slot 16 selects no sample"},
        {0, 3, 0, -1, "slot 255 selects no sample"},
        {0, 4, 0, -1, "a slot beyond the loaded samples holds the silent sample"},
        {0, 96, 0, -1, "a note past the map's 96 entries"},
        {0, 200, 0, -1, "a note from a stray note byte"},
        {1, 0, 1, -1, "an instrument without samples"},
        {2, 0, -1, -1, "the first instrument number beyond the song"},
        {255, 7, -1, -1, "the last instrument number"},
    };
    for (const LookUpCase& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh zeroed channel each time, so only instrument and note differ between cases.
        Channel channel{};
        channel.instrument = c.instrument;
        channel.note = c.note;
        SampleLookUp found = lookUpSample(&testReplayer, &module, &channel);
        EXPECT_EQ(found.instrument, c.expectedInstrument < 0 ? &emptyInstrument
                                                            : &instruments[c.expectedInstrument]);
        EXPECT_EQ(found.sample, c.expectedSample < 0 ? &silentSample : samples[c.expectedSample]);
    }
}

TEST(ReplayerState, ResetInstrumentRestartsEnvelopesFadeoutAndVibrato) {
    Sample sample{};
    sample.volume = 40;
    sample.panning = 200;
    Channel channel{};
    channel.volume = 3;
    channel.panning = 7;
    channel.volumeEnvelopeTick = 11;
    channel.volumeEnvelopePoint = 4;
    channel.volumeEnvelopeValue = 0x123456;
    channel.volumeEnvelopeOutput = 5;
    channel.volumeEnvelopeSlope = -9;
    channel.volumeEnvelopeDone = 1;
    channel.panningEnvelopeTick = 12;
    channel.panningEnvelopePoint = 3;
    channel.panningEnvelopeValue = 0x654321;
    channel.panningEnvelopeOutput = 60;
    channel.panningEnvelopeSlope = 8;
    channel.panningEnvelopeDone = 1;
    channel.keyOff = 1;
    channel.fadeoutVolume = 100;
    channel.autoVibratoPosition = 99;
    channel.autoVibratoSweepCounter = 6;
    channel.tremorCounter = 3;
    // TriggerVoice is already set so the expected flags show the reset adds UpdateVolume and
    // UpdatePanning to what is there rather than replacing it.
    channel.updateFlags = TriggerVoice;

    resetInstrument(&channel, &sample);

    EXPECT_EQ(channel.volume, 40);
    EXPECT_EQ(channel.panning, 200);
    EXPECT_EQ(channel.volumeEnvelopeTick, 0);
    EXPECT_EQ(channel.volumeEnvelopePoint, 0);
    // The envelope outputs go back to 64 and 32, the values the voice tests treat as full volume
    // and as leaving the panning where it is.
    EXPECT_EQ(channel.volumeEnvelopeOutput, 64);
    EXPECT_EQ(channel.volumeEnvelopeSlope, 0);
    EXPECT_EQ(channel.volumeEnvelopeDone, 0);
    EXPECT_EQ(channel.panningEnvelopeTick, 0);
    EXPECT_EQ(channel.panningEnvelopePoint, 0);
    EXPECT_EQ(channel.panningEnvelopeOutput, 32);
    EXPECT_EQ(channel.panningEnvelopeSlope, 0);
    EXPECT_EQ(channel.panningEnvelopeDone, 0);
    // The first envelope step sets the values; the reset leaves them.
    EXPECT_EQ(channel.volumeEnvelopeValue, 0x123456);
    EXPECT_EQ(channel.panningEnvelopeValue, 0x654321);
    EXPECT_EQ(channel.keyOff, 0);
    // 65536 is the fadeout level the voice tests treat as not faded at all.
    EXPECT_EQ(channel.fadeoutVolume, 65536);
    EXPECT_EQ(channel.autoVibratoPosition, 0);
    EXPECT_EQ(channel.autoVibratoSweepCounter, 0);
    EXPECT_EQ(channel.tremorCounter, 0);
    EXPECT_EQ(channel.updateFlags, TriggerVoice | UpdateVolume | UpdatePanning);
}

TEST(ReplayerState, ResetInstrumentKeepsOscillatorPhasesWhenTheWaveformAsks) {
    struct Case {
        uint8_t waveControl;
        bool vibratoRestarts;
        bool tremoloRestarts;
    };
    // Bit 2 of the low nibble keeps the vibrato phase and bit 2 of the high nibble (0x40) keeps
    // the tremolo phase: 0x73 has low nibble 3 and high nibble 7, so vibrato restarts and tremolo
    // is kept.
    const Case cases[] = {
        {0x00, true, true},
        {0x04, false, true},   // vibrato nibble 4: keep the vibrato phase
        {0x40, true, false},
        {0x73, true, false},
        {0x37, false, true},
        {0xFF, false, false},
    };
    Sample sample{};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "waveControl 0x" << std::hex << int(c.waveControl));
        Channel channel{};
        channel.waveControl = c.waveControl;
        // Non-zero starting phases, one negative, so a restart to 0 and a kept phase cannot be
        // confused.
        channel.vibratoPosition = -20;
        channel.tremoloPosition = 17;
        resetInstrument(&channel, &sample);
        EXPECT_EQ(channel.vibratoPosition, c.vibratoRestarts ? 0 : -20);
        EXPECT_EQ(channel.tremoloPosition, c.tremoloRestarts ? 0 : 17);
    }
}

}  // namespace
