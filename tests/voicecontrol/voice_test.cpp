/*
 * Exercises updateVoice, which carries a channel's state onto its mixer voice in stages chosen by
 * updateFlags: UpdateVolume, UpdatePanning, TriggerVoice and RewindVoice. The VoiceControlTest
 * fixture supplies channel, sample, module and the voices array, with the channel on voice 3.
 * Voices pair up 32 apart (3 with 35, 8 with 40), and a trigger on a sounding voice moves the
 * channel to its partner so the old note can ramp out. The table loops call SetUp again for every
 * case so that none inherits the previous case's fields.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "replayer/voicecontrol.h"
#include "tests/common/testplayer.h"

namespace {

using VoiceUpdate = VoiceControlTest;

TEST_F(VoiceUpdate, VolumeFromChannelEnvelopeFadeoutAndGlobalVolume) {
    struct Case {
        const char* name;
        int32_t volume, volumeOffset, envelope, fadeout, global;
        int32_t voicePanning;
        int32_t expected, volumeA, volumeB;
    };
    // volumeA and volumeB are volume times (255 - panning) / 255 and volume times panning / 255,
    // both truncated, as the panning test computes: at panning 128, 127 splits into 63 and 63, and
    // 508 into 253 and 254.
    const Case cases[] = {
        {"everything at the top", 64, 0, 64, 65536, 64, 128, 127, 63, 63},
        {"half channel volume", 32, 0, 64, 65536, 64, 128, 63, 31, 31},
        {"volume 255 from effect C", 255, 0, 64, 65536, 64, 128, 508, 253, 254},
        {"tremolo offset counts", 40, 24, 64, 65536, 64, 128, 127, 63, 63},
        {"tremor mutes", 64, -64, 64, 65536, 64, 128, 0, 0, 0},
        {"envelope at half", 64, 0, 32, 65536, 64, 128, 63, 31, 31},
        {"faded out", 64, 0, 64, 0, 64, 128, 0, 0, 0},
        {"half faded", 64, 0, 64, 32768, 64, 128, 63, 31, 31},
        {"global volume 0", 64, 0, 64, 65536, 0, 128, 0, 0, 0},
        {"hard left", 64, 0, 64, 65536, 64, 0, 127, 127, 0},
        {"hard right", 64, 0, 64, 65536, 64, 255, 127, 0, 127},
        {"one unit of everything", 1, 0, 1, 65536, 1, 128, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        channel.volume = c.volume;
        channel.volumeOffset = c.volumeOffset;
        channel.volumeEnvelopeOutput = c.envelope;
        channel.fadeoutVolume = c.fadeout;
        testReplayer.songState.globalVolume = c.global;
        voices[3].panning = c.voicePanning;
        channel.updateFlags = UpdateVolume;
        updateVoice(&testReplayer, &channel, &sample, &module);
        EXPECT_EQ(voices[3].volume, c.expected);
        EXPECT_EQ(voices[3].volumeA, c.volumeA);
        EXPECT_EQ(voices[3].volumeB, c.volumeB);
        EXPECT_EQ(voices[3].panning, c.voicePanning);  // the volume stage keeps the pan
    }
}

TEST_F(VoiceUpdate, OutOfRangeVolumeInputsStayDefined) {
    // A broken envelope can carry values up to 65535 into the product.
    channel.volume = 255;
    channel.volumeEnvelopeOutput = 65535;
    voices[3].panning = 0;
    channel.updateFlags = UpdateVolume;
    updateVoice(&testReplayer, &channel, &sample, &module);
    EXPECT_EQ(voices[3].volume, 520192);
    EXPECT_EQ(voices[3].volumeA, 520192);
    EXPECT_EQ(voices[3].volumeB, 0);
}

TEST_F(VoiceUpdate, PanningWithEnvelope) {
    struct Case {
        int32_t panning, envelope, expected;
    };
    // Each unit of envelope above or below 32 moves the pan by (128 - |panning - 128|) / 32,
    // truncated toward zero, and the result is clamped to 0..255: 96 with envelope 33 gives 96 + 1
    // * 3 = 99.
    const Case cases[] = {
        {128, 32, 128},
        {128, 64, 255},  // 128 + 4 * 32 = 256, clamped
        {128, 0, 0},     // 128 - 4 * 32
        {128, 40, 160},
        {0, 64, 0},      // the edges ignore the envelope
        {255, 0, 255},
        {96, 33, 99},    // 3 per unit
        {96, 31, 93},
        {200, 64, 232},  // (128 - 72) / 32 = 1 per unit
        {300, 32, 255},  // volume-column slides leave 0..255
        {300, 64, 255},  // (128 - 172) / 32 = -1: pulled back by 32, still clamped
        {270, 64, 255},  // (128 - 142) / 32 truncates to 0
        {-20, 32, 0},
        {-20, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "panning " << c.panning << " envelope " << c.envelope);
        SetUp();
        // UpdateVolume is not set, so the volume stays at 127 and the gains are checked against
        // the clamped pan alone.
        voices[3].volume = 127;
        channel.panning = c.panning;
        channel.panningEnvelopeOutput = c.envelope;
        channel.updateFlags = UpdatePanning;
        updateVoice(&testReplayer, &channel, &sample, &module);
        EXPECT_EQ(voices[3].panning, c.expected);
        EXPECT_EQ(voices[3].volumeA, 127 * (255 - c.expected) / 255);
        EXPECT_EQ(voices[3].volumeB, 127 * c.expected / 255);
        EXPECT_EQ(voices[3].volume, 127);
    }
}

TEST_F(VoiceUpdate, PanningGainsUseTheVolumeOfTheSameTick) {
    // The stale volume of 10 would give other gains; the expected 63 shows the panning stage reads
    // the volume the volume stage has just written.
    voices[3].volume = 10;
    voices[3].panning = 128;
    channel.volume = 32;
    channel.panning = 0;
    channel.updateFlags = UpdateVolume | UpdatePanning;
    updateVoice(&testReplayer, &channel, &sample, &module);
    EXPECT_EQ(voices[3].volume, 63);
    EXPECT_EQ(voices[3].panning, 0);
    EXPECT_EQ(voices[3].volumeA, 63);
    EXPECT_EQ(voices[3].volumeB, 0);
}

TEST_F(VoiceUpdate, TriggerOnASilentVoiceStaysOnIt) {
    Voice& voice = voices[3];
    // The voice holds no sounding note, so the trigger stays on it: the offset of 250 becomes the
    // position and is cleared, and the fraction, the levels and the ramp go to 0, while the
    // direction returns to 1.
    voice.startOffset = 250;
    voice.positionFraction = 99;
    voice.direction = 2;
    voice.currentA = 4000;
    voice.currentB = 5000;
    voice.rampRemaining = 17;
    channel.updateFlags = TriggerVoice;
    updateVoice(&testReplayer, &channel, &sample, &module);

    EXPECT_EQ(channel.voice, 3);
    EXPECT_EQ(voice.sample, &sample);
    EXPECT_EQ(voice.position, 250);
    EXPECT_EQ(voice.positionFraction, 0u);
    EXPECT_EQ(voice.direction, 1);
    EXPECT_EQ(voice.startOffset, 0u);
    EXPECT_EQ(voice.currentA, 0);
    EXPECT_EQ(voice.currentB, 0);
    EXPECT_EQ(voice.rampRemaining, 0);
    // The partner stays untouched.
    EXPECT_EQ(voices[35].sample, nullptr);
}

TEST_F(VoiceUpdate, TriggerOnASoundingVoiceHandsItToThePartnerAndBack) {
    // A copy, so the old note's sample pointer differs from the one being triggered.
    Sample oldSample = sample;
    Voice& first = voices[3];
    Voice& partner = voices[35];
    first.sample = &oldSample;
    first.position = 600;
    first.positionFraction = 77;
    first.volume = 100;
    first.volumeA = 50;
    first.volumeB = 49;
    first.panning = 128;
    first.currentA = 12800;
    first.currentB = 12544;
    first.stepInteger = 2;
    first.stepFraction = 1234;

    // Voice 3 has a sample and volume 100, so the trigger starts the new note on voice 35 and
    // gives voice 3 a volume of 0, keeping its currentA and currentB.
    channel.updateFlags = TriggerVoice;
    updateVoice(&testReplayer, &channel, &sample, &module);

    ASSERT_EQ(channel.voice, partner.index);
    EXPECT_EQ(partner.index, 35);
    EXPECT_EQ(partner.sample, &sample);
    EXPECT_EQ(partner.position, 0);
    EXPECT_EQ(partner.currentA, 0);
    EXPECT_EQ(partner.currentB, 0);
    // Carried over: the levels and pitch the new note starts from.
    EXPECT_EQ(partner.volume, 100);
    EXPECT_EQ(partner.volumeA, 50);
    EXPECT_EQ(partner.volumeB, 49);
    EXPECT_EQ(partner.stepInteger, 2);
    EXPECT_EQ(partner.stepFraction, 1234u);
    // The old note goes on playing and ramps down from where it was.
    EXPECT_EQ(first.index, 3);
    EXPECT_EQ(first.sample, &oldSample);
    EXPECT_EQ(first.position, 600);
    EXPECT_EQ(first.volume, 0);
    EXPECT_EQ(first.volumeA, 0);
    EXPECT_EQ(first.volumeB, 0);
    EXPECT_EQ(first.currentA, 12800);
    EXPECT_EQ(first.currentB, 12544);

    // A second trigger while the new note sounds comes back to voice 3.
    updateVoice(&testReplayer, &channel, &sample, &module);
    EXPECT_EQ(channel.voice, first.index);
    EXPECT_EQ(first.index, 3);
    // Voice 3 now takes the new sample, and the partner's volume goes to 0 in its turn.
    EXPECT_EQ(first.sample, &sample);
    EXPECT_EQ(partner.sample, &sample);
    EXPECT_EQ(partner.volume, 0);
}

TEST_F(VoiceUpdate, ChannelOnItsUpperVoiceMovesDown) {
    // Voice 40 is the upper voice of the pair 8 and 40; the trigger moves the channel down to 8,
    // and UpdateVolume in the same call then writes to voice 8.
    channel.voice = 40;
    voices[40].sample = &sample;
    voices[40].volume = 90;
    channel.updateFlags = TriggerVoice | UpdateVolume;
    updateVoice(&testReplayer, &channel, &sample, &module);
    EXPECT_EQ(channel.voice, 8);
    EXPECT_EQ(voices[8].index, 8);
    EXPECT_EQ(voices[8].volume, 127);  // the later stages act on the new voice
    EXPECT_EQ(voices[40].volume, 0);
}

TEST_F(VoiceUpdate, StartOffsetAtOrPastTheLoopEndPlaysFromZero) {
    struct Case {
        uint32_t loopStart, loopLength;
        uint32_t startOffset;
        int32_t position;
    };
    // The loop end is loopStart + loopLength; an offset below it becomes the position, one at or
    // past it gives 0, and either way startOffset is cleared: over 100 + 500 = 600, offset 599 is
    // kept and 600 gives 0.
    const Case cases[] = {
        // No loop: the loop end is the length, 1000.
        {0, 1000, 0, 0}, {0, 1000, 500, 500}, {0, 1000, 999, 999}, {0, 1000, 1000, 0},
        {0, 1000, 70000, 0},
        // Forward loop over 100..600.
        {100, 500, 599, 599}, {100, 500, 600, 0}, {100, 500, 800, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loopStart << "+" << c.loopLength << " offset "
                                        << c.startOffset);
        SetUp();
        sample.loopStart = c.loopStart;
        sample.loopLength = c.loopLength;
        sample.loopMode = c.loopStart == 0 ? LoopNone : LoopForward;
        voices[3].startOffset = c.startOffset;
        channel.updateFlags = TriggerVoice;
        updateVoice(&testReplayer, &channel, &sample, &module);
        EXPECT_EQ(voices[3].position, c.position);
        EXPECT_EQ(voices[3].startOffset, 0u);
    }
}

TEST_F(VoiceUpdate, TriggerOnTheSilentSample) {
    // An offset of 256 is not kept on the silent sample: the voice starts at 0.
    voices[3].startOffset = 256;
    channel.updateFlags = TriggerVoice;
    updateVoice(&testReplayer, &channel, &silentSample, &module);
    EXPECT_EQ(voices[3].sample, &silentSample);
    EXPECT_EQ(voices[3].position, 0);
}

TEST_F(VoiceUpdate, RewindPutsThePlayPositionBack) {
    Voice& voice = voices[3];
    voice.sample = &sample;
    voice.position = 321;
    voice.positionFraction = 4444;
    voice.startOffset = 55;
    voice.direction = 2;
    // RewindVoice alone keeps the channel on its voice and zeroes the position, the fraction and
    // the offset, but leaves the direction of 2, where a trigger sets it to 1.
    channel.updateFlags = RewindVoice;
    updateVoice(&testReplayer, &channel, &sample, &module);
    EXPECT_EQ(channel.voice, voice.index);
    EXPECT_EQ(voice.position, 0);
    EXPECT_EQ(voice.positionFraction, 0u);
    EXPECT_EQ(voice.startOffset, 0u);
    EXPECT_EQ(voice.direction, 2);
}

}  // namespace
