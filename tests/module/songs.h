// Small songs built in code, shared by the loader tests and the fuzz seed
// generator.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "module/song.h"
#include "tests/common/xmbuilder.h"

// A song that touches every part of the format: packed and unpacked
// patterns, an empty instrument, envelopes, 8- and 16-bit samples with both
// loop kinds. Its last instrument ends the file with sample data.
inline SongDraft richSong()
{
    SongDraft song;
    song.channels = 3;
    song.orders = {0, 1, 0, 2};
    song.restart = 1;
    song.speed = 5;
    song.bpm = 140;

    XmPatternSpec first;
    first.rows = 8;
    cellAt(first, 0, 0, 3) = XmCell{49, 1, 0x40, 0x0C, 0x20};
    cellAt(first, 0, 1, 3) = XmCell{61, 3, 0, 0, 0};
    cellAt(first, 2, 2, 3) = XmCell{97, 0, 0, 0x0A, 0x0F};
    cellAt(first, 7, 0, 3) = XmCell{0, 0, 0x10, 0x0F, 0x06};
    XmPatternSpec second = first;
    second.rows = 4;
    second.cells.resize(12);
    second.storeUnpacked = true;
    XmPatternSpec third;
    third.rows = 2;
    song.patterns = {first, second, third};

    XmInstrumentSpec lead = simpleInstrument(loopedSample(32, false, 1));
    lead.samples.push_back(loopedSample(24, true, 2));
    lead.samples[1].loopStart = 4;
    lead.samples[1].loopLength = 12;
    for (int n = 48; n < 96; ++n) lead.noteSampleMap[size_t(n)] = 1;
    lead.volumeEnvelope = {{0, 64}, {10, 32}, {20, 48}, {40, 0}};
    lead.volumeType = EnvelopeOn | EnvelopeSustain | EnvelopeLoop;
    lead.volumeSustain = 1;
    lead.volumeLoopStart = 1;
    lead.volumeLoopEnd = 2;
    lead.panningEnvelope = {{0, 32}, {16, 0}};
    lead.panningType = EnvelopeOn;
    lead.vibratoType = 1;
    lead.vibratoSweep = 8;
    lead.vibratoDepth = 4;
    lead.vibratoRate = 16;
    lead.fadeout = 0x200;

    XmInstrumentSpec empty;   // no samples

    XmSampleSpec ramp;
    ramp.sixteenBit = true;
    for (int i = 0; i < 40; ++i) ramp.frames.push_back(int16_t(i * 800 - 16000));
    ramp.loopStart = 8;
    ramp.loopLength = 32;
    ramp.loopType = 1;
    XmSampleSpec blip;
    blip.frames = {0, 12800, 25600, -25600, -12800, 0, 256, -256};
    XmInstrumentSpec bass;
    bass.samples = {ramp, blip};
    song.instruments = {lead, empty, bass};
    return song;
}

// Named files for the fuzz corpus: the rich song and variants that reach the
// loader's other paths.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> seedSongs()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    SongDraft rich = richSong();
    seeds.emplace_back("rich.xm", buildXm(rich));

    SongDraft missing = richSong();
    missing.orders = {0, 5, 2};
    seeds.emplace_back("missing-patterns.xm", buildXm(missing));

    SongDraft wide = richSong();
    wide.channels = 32;
    wide.headerSize = 300;
    seeds.emplace_back("wide-long-header.xm", buildXm(wide));

    SongDraft bare;
    bare.patterns = {};
    bare.orders = {};
    seeds.emplace_back("bare.xm", buildXm(bare));

    SongDraft many = richSong();
    XmInstrumentSpec full;
    for (int s = 0; s < 16; ++s) full.samples.push_back(loopedSample(uint32_t(4 + s), s % 2 == 1, uint8_t(s % 4)));
    many.instruments.push_back(full);
    seeds.emplace_back("sixteen-samples.xm", buildXm(many));

    SongDraft cut = richSong();
    std::vector<uint8_t> cutBytes = buildXm(cut);
    cutBytes.resize(cutBytes.size() - 30);
    seeds.emplace_back("cut-in-sample-data.xm", cutBytes);
    return seeds;
}
