// Records for driving voice control directly: a song with one instrument, a
// channel on voice 3 of a freshly opened voice table, output at 44100 Hz.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "audio/voice.h"
#include "replayer/channel.h"
#include "tests/common/testplayer.h"

struct VoiceControlTest : ::testing::Test {
    Module module{};
    Instrument instrument{};
    Sample sample{};
    Channel channel{};

    void SetUp() override {
        std::memset(voices, 0, sizeof voices);
        for (int i = 0; i < voiceCount; ++i) {
            voices[i].index = i;
            voices[i].stepInteger = 1;
        }
        outputRate = 44100;
        testReplayer.songState.globalVolume = 64;
        sample.length = 1000;
        sample.loopLength = 1000;
        sample.volume = 64;
        sample.panning = 128;
        sample.loopMode = LoopNone;
        channel.voice = 3;
        channel.volume = 64;
        channel.panning = 128;
        channel.fadeoutVolume = 65536;
        channel.volumeEnvelopeOutput = 64;
        channel.panningEnvelopeOutput = 32;
    }
};
