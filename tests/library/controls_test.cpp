// What a music player or a game asks of the library besides the render: the
// listener's controls (mute, channel volume, gain, stereo separation), the
// names and header fields of a song, and opening a song by its path. Through
// fernhollow/xm.h alone, as a program outside the project uses it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fernhollow/xm.h"
#include "tests/common/xmbuilder.h"
#include "tests/library/fixture.h"

namespace {


// Up to `frames` frames (fewer at the song's end), in blocks of a size no
// engine block divides.
std::vector<int16_t> render(fhxm_player* player, long frames)
{
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(2 * 1000);
    while (long(all.size() / 2) < frames) {
        const long got = fhxm_render_s16(player, buffer.data(), std::min<long>(1000, frames - long(all.size() / 2)));
        EXPECT_GE(got, 0) << fhxm_last_error();
        if (got <= 0) break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + 2 * got);
    }
    return all;
}

std::vector<float> renderFloats(fhxm_player* player, long frames)
{
    std::vector<float> all(2 * size_t(frames));
    const long got = fhxm_render_float(player, all.data(), frames);
    EXPECT_GE(got, 0) << fhxm_last_error();
    all.resize(2 * size_t(std::max(got, 0L)));
    return all;
}

constexpr long blockFrames = 884;   // the engine's block at 44100 Hz
constexpr long rampFrames = 128;    // the mixer's ramp at 44100 Hz
constexpr long seconds = 44100;

// One channel playing one note of a constant 16-bit sample for a whole
// pattern: its output is a flat level, so every change of gain shows as it
// is made. The sample sits left of centre (panning 64): volume 64 gives the
// voice gains 95 and 31 of 255, so the sides differ.
constexpr int16_t flatValue = 16000;
constexpr int gainLeft = 127 * (255 - 64) / 255;
constexpr int gainRight = 127 * 64 / 255;

SongDraft flatSong()
{
    SongDraft song;
    song.channels = 2;
    XmSampleSpec sample;
    sample.sixteenBit = true;
    sample.frames.assign(256, flatValue);
    sample.loopLength = 256;
    sample.loopType = 1;
    sample.panning = 64;
    song.instruments.push_back(simpleInstrument(sample));
    cellAt(song.patterns[0], 0, 0, song.channels) = XmCell{49, 1, 0, 0, 0};
    return song;
}

int level(double gain)
{
    return int(std::lround(flatValue * float(gain)));
}

TEST(LibraryControls, RefuseWhatIsOutOfRangeNamingIt)
{
    const std::vector<uint8_t> bytes = buildXm(flatSong());   // 2 channels
    Player song(bytes);
    fhxm_player* p = song.player;
    struct Case {
        const char* call;
        std::function<int()> make;
        const char* reason;   // "" when it is taken
    } cases[] = {
        {"mute, no player", [] { return fhxm_set_channel_mute(nullptr, 0, 1); }, "no player"},
        {"mute, channel -1", [&] { return fhxm_set_channel_mute(p, -1, 1); }, "channel -1 is outside the song's 2"},
        {"mute, channel 2", [&] { return fhxm_set_channel_mute(p, 2, 1); }, "channel 2 is outside the song's 2"},
        {"mute, channel 1", [&] { return fhxm_set_channel_mute(p, 1, 1); }, ""},
        {"mute, channel 1 again", [&] { return fhxm_set_channel_mute(p, 1, 0); }, ""},
        {"volume, no player", [] { return fhxm_set_channel_volume(nullptr, 0, 100); }, "no player"},
        {"volume, channel 2", [&] { return fhxm_set_channel_volume(p, 2, 100); },
         "channel 2 is outside the song's 2"},
        {"volume -1 %", [&] { return fhxm_set_channel_volume(p, 0, -1); }, "percent -1 is outside 0 to 200"},
        {"volume 201 %", [&] { return fhxm_set_channel_volume(p, 0, 201); }, "percent 201 is outside 0 to 200"},
        {"volume 0 %", [&] { return fhxm_set_channel_volume(p, 0, 0); }, ""},
        {"volume 200 %", [&] { return fhxm_set_channel_volume(p, 0, 200); }, ""},
        {"gain, no player", [] { return fhxm_set_gain(nullptr, 0); }, "no player"},
        {"gain -10001 mB", [&] { return fhxm_set_gain(p, -10001); }, "millibel -10001 is outside -10000 to 1200"},
        {"gain 1201 mB", [&] { return fhxm_set_gain(p, 1201); }, "millibel 1201 is outside -10000 to 1200"},
        {"gain -10000 mB", [&] { return fhxm_set_gain(p, -10000); }, ""},
        {"gain 1200 mB", [&] { return fhxm_set_gain(p, 1200); }, ""},
        {"separation, no player", [] { return fhxm_set_stereo_separation(nullptr, 100); }, "no player"},
        {"separation -1 %", [&] { return fhxm_set_stereo_separation(p, -1); }, "percent -1 is outside 0 to 200"},
        {"separation 201 %", [&] { return fhxm_set_stereo_separation(p, 201); }, "percent 201 is outside 0 to 200"},
        {"separation 0 %", [&] { return fhxm_set_stereo_separation(p, 0); }, ""},
        {"separation 200 %", [&] { return fhxm_set_stereo_separation(p, 200); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const int result = c.make();
        EXPECT_EQ(result, c.reason[0] ? -1 : 0);
        EXPECT_STREQ(fhxm_last_error(), c.reason);
    }
}

// A change made while the song plays: nothing heard steps by more than one
// ramp allows, the change begins within a block of the call and is done a
// ramp later; the same setting made before the render holds from the start.
TEST(LibraryControls, ChangesGlideOverTheRampAndHoldFromTheStart)
{
    const std::vector<uint8_t> bytes = buildXm(flatSong());
    const int left = level(gainLeft / 255.0);
    const int right = level(gainRight / 255.0);
    const double halfGain = std::pow(10.0, -602 / 2000.0);
    const int middle = (left + right) / 2;
    struct Case {
        const char* name;
        std::function<int(fhxm_player*)> set;
        int finalLeft, finalRight;
    } cases[] = {
        {"mute", [](fhxm_player* p) { return fhxm_set_channel_mute(p, 0, 1); }, 0, 0},
        {"another channel muted", [](fhxm_player* p) { return fhxm_set_channel_mute(p, 1, 1); }, left, right},
        {"volume 0 %", [](fhxm_player* p) { return fhxm_set_channel_volume(p, 0, 0); }, 0, 0},
        {"volume 50 %", [](fhxm_player* p) { return fhxm_set_channel_volume(p, 0, 50); },
         level((gainLeft * 50 / 100) / 255.0), level((gainRight * 50 / 100) / 255.0)},
        {"volume 200 %", [](fhxm_player* p) { return fhxm_set_channel_volume(p, 0, 200); },
         level((gainLeft * 2) / 255.0), level((gainRight * 2) / 255.0)},
        {"gain -602 mB", [](fhxm_player* p) { return fhxm_set_gain(p, -602); }, int(std::lround(left * halfGain)),
         int(std::lround(right * halfGain))},
        {"gain +1200 mB", [](fhxm_player* p) { return fhxm_set_gain(p, 1200); },
         int(std::lround(left * std::pow(10.0, 0.6))), int(std::lround(right * std::pow(10.0, 0.6)))},
        {"separation 0 %", [](fhxm_player* p) { return fhxm_set_stereo_separation(p, 0); }, middle, middle},
        {"separation 200 %", [](fhxm_player* p) { return fhxm_set_stereo_separation(p, 200); },
         middle + (left - right), middle - (left - right)},
    };
    const long callAt = 20000;
    const long total = 40000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player during(bytes);
        std::vector<int16_t> heard = render(during.player, callAt);
        ASSERT_EQ(c.set(during.player), 0) << fhxm_last_error();
        const std::vector<int16_t> after = render(during.player, total - callAt);
        heard.insert(heard.end(), after.begin(), after.end());
        ASSERT_EQ(long(heard.size()), 2 * total);

        const int initial[2] = {left, right};
        const int target[2] = {c.finalLeft, c.finalRight};
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side == 0 ? "left" : "right");
            auto at = [&](long frame) { return int(heard[2 * size_t(frame) + size_t(side)]); };
            // Steady before the call, once the note has faded in.
            for (long f = rampFrames; f < callAt; ++f) ASSERT_NEAR(at(f), initial[side], 1) << "frame " << f;
            // A ramp's worth of change at most per frame.
            const long allowed = std::abs(target[side] - initial[side]) / rampFrames + 2;
            for (long f = callAt; f + 1 < total; ++f)
                ASSERT_LE(std::abs(at(f + 1) - at(f)), allowed) << "frame " << f;
            // Done within a block and a ramp of the call, and held.
            for (long f = callAt + blockFrames + rampFrames; f < total; ++f)
                ASSERT_NEAR(at(f), target[side], 1) << "frame " << f;
        }

        Player before(bytes);
        ASSERT_EQ(c.set(before.player), 0) << fhxm_last_error();
        const std::vector<int16_t> fromStart = render(before.player, total);
        ASSERT_EQ(long(fromStart.size()), 2 * total);
        // The note's own fade-in is a ramp; from then on the setting holds.
        for (long f = rampFrames; f < total; ++f) {
            ASSERT_NEAR(fromStart[2 * size_t(f)], c.finalLeft, 1) << "frame " << f;
            ASSERT_NEAR(fromStart[2 * size_t(f) + 1], c.finalRight, 1) << "frame " << f;
        }
    }
}

// Muted and heard again: the voice fades back in over a ramp.
TEST(LibraryControls, AnUnmutedChannelFadesBackIn)
{
    const std::vector<uint8_t> bytes = buildXm(flatSong());
    const int left = level(gainLeft / 255.0);
    Player song(bytes);
    ASSERT_EQ(fhxm_set_channel_mute(song.player, 0, 1), 0);
    std::vector<int16_t> heard = render(song.player, 10000);
    ASSERT_EQ(fhxm_set_channel_mute(song.player, 0, 0), 0);
    const std::vector<int16_t> after = render(song.player, 10000);
    heard.insert(heard.end(), after.begin(), after.end());
    for (long f = 0; f < 10000; ++f) ASSERT_EQ(heard[2 * size_t(f)], 0) << "frame " << f;
    long between = 0;
    for (long f = 10000; f + 1 < 20000; ++f) {
        ASSERT_LE(std::abs(heard[2 * size_t(f + 1)] - heard[2 * size_t(f)]), left / rampFrames + 2) << f;
        if (heard[2 * size_t(f)] > 1 && heard[2 * size_t(f)] < left - 1) ++between;
    }
    EXPECT_GE(between, rampFrames - 2) << "the fade-in is a ramp";
    EXPECT_NEAR(heard[2 * size_t(10000 + blockFrames + rampFrames)], left, 1);
}

// A muted channel still plays: its tempo change, its global volume and its
// pattern break act on the song. Channel 1 has no notes, so muting it
// changes no bit, and the song ends where it did.
TEST(LibraryControls, AMutedChannelsEffectsStillAct)
{
    SongDraft draft = flatSong();
    draft.orders = {0, 0};
    XmPatternSpec& pattern = draft.patterns[0];
    cellAt(pattern, 2, 1, 2) = XmCell{0, 0, 0, 0x0F, 3};      // F03: speed 3
    cellAt(pattern, 3, 1, 2) = XmCell{0, 0, 0, 0x10, 32};     // G20: global volume 32
    cellAt(pattern, 20, 1, 2) = XmCell{0, 0, 0, 0x0D, 0};     // D00: on to the next order
    const std::vector<uint8_t> bytes = buildXm(draft);
    Player plain(bytes);
    Player muted(bytes);
    ASSERT_EQ(fhxm_set_channel_mute(muted.player, 1, 1), 0);
    EXPECT_EQ(infoOf(muted.player).frames, infoOf(plain.player).frames);
    const std::vector<int16_t> whole = render(plain.player, 100 * seconds);
    const std::vector<int16_t> without = render(muted.player, 100 * seconds);
    // Two passes of rows 0 to 20: rows 0 and 1 at speed 6, the rest at 3.
    EXPECT_EQ(long(whole.size()), 2 * long((2 * 6 + 19 * 3 + 21 * 3) * 882));
    EXPECT_TRUE(whole == without) << "muting a channel without notes changed the sound";
}

// Muting channel c and muting all channels but c split the render in two
// that add up to it, wherever nothing clips. Everything muted is silence
// of the song's length, and the level meter of a muted channel reads 0.
TEST(LibraryControls, MutesSplitTheMix)
{
    for (const char* path : realSongs) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = readFile(path);
        ASSERT_FALSE(bytes.empty());
        const long frames = 10 * seconds;
        Player whole(bytes), one(bytes), rest(bytes);
        const int channels = infoOf(whole.player).channels;
        // The first channel heard, so that both halves have sound in them.
        int c = -1;
        Player probe(bytes);
        while (c < 0 && fhxm_render_s16(probe.player, std::vector<int16_t>(2 * 4410).data(), 4410) == 4410) {
            for (int ch = 0; ch < channels && c < 0; ++ch) {
                fhxm_channel view{};
                view.size = sizeof view;
                if (fhxm_get_channel(probe.player, ch, &view) == 0 && view.level > 0) c = ch;
            }
        }
        ASSERT_GE(c, 0);
        for (int ch = 0; ch < channels; ++ch) ASSERT_EQ(fhxm_set_channel_mute(ch == c ? rest.player : one.player, ch, 1), 0);
        const std::vector<int16_t> all = render(whole.player, frames);
        const std::vector<int16_t> withoutC = render(rest.player, frames);
        const std::vector<int16_t> onlyC = render(one.player, frames);
        ASSERT_EQ(all.size(), withoutC.size());
        ASSERT_EQ(all.size(), onlyC.size());
        size_t compared = 0, heardOnlyC = 0, heardWithoutC = 0;
        auto clips = [](int v) { return v >= 32767 || v <= -32768; };
        for (size_t i = 0; i < all.size(); ++i) {
            heardOnlyC += onlyC[i] != 0;
            heardWithoutC += withoutC[i] != 0;
            if (clips(all[i]) || clips(withoutC[i]) || clips(onlyC[i])) continue;
            ASSERT_LE(std::abs(int(withoutC[i]) + int(onlyC[i]) - int(all[i])), 2) << "value " << i;
            ++compared;
        }
        EXPECT_GT(compared, all.size() * 9 / 10);
        EXPECT_GT(heardOnlyC, all.size() / 20) << "channel " << c << " alone is heard";
        EXPECT_GT(heardWithoutC, all.size() / 20);

        fhxm_channel view{};
        view.size = sizeof view;
        ASSERT_EQ(fhxm_get_channel(rest.player, c, &view), 0);
        EXPECT_EQ(view.level, 0) << "the meter of a muted channel";
    }

    const std::vector<uint8_t> bytes = readFile(TESTDATA "/mzx-bit_loader.xm");
    Player plain(bytes), silent(bytes);
    const fhxm_song_info info = infoOf(plain.player);
    for (int ch = 0; ch < info.channels; ++ch) ASSERT_EQ(fhxm_set_channel_mute(silent.player, ch, 1), 0);
    EXPECT_EQ(infoOf(silent.player).frames, info.frames);
    const std::vector<int16_t> nothing = render(silent.player, info.frames + seconds);
    EXPECT_EQ(long(nothing.size()), 2 * info.frames) << "the song's length";
    EXPECT_TRUE(std::all_of(nothing.begin(), nothing.end(), [](int16_t v) { return v == 0; }));
}

// The defaults change no bit; -602 mB halves the floats; no separation
// gives left equal to right, the middle of the two.
TEST(LibraryControls, GainAndSeparationOnTheFloats)
{
    const long frames = 8 * seconds;
    const double half = std::pow(10.0, -602 / 2000.0);
    size_t stereo = 0;   // songs with frames whose sides differ
    for (const char* path : realSongs) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = readFile(path);
        Player plain(bytes), neutral(bytes), halved(bytes), mono(bytes);
        // Set away and back: what counts is the setting at the render.
        ASSERT_EQ(fhxm_set_gain(neutral.player, -300), 0);
        ASSERT_EQ(fhxm_set_stereo_separation(neutral.player, 40), 0);
        ASSERT_EQ(fhxm_set_gain(neutral.player, 0), 0);
        ASSERT_EQ(fhxm_set_stereo_separation(neutral.player, 100), 0);
        ASSERT_EQ(fhxm_set_gain(halved.player, -602), 0);
        ASSERT_EQ(fhxm_set_stereo_separation(mono.player, 0), 0);

        const std::vector<float> floats = renderFloats(plain.player, frames);
        const std::vector<float> same = renderFloats(neutral.player, frames);
        const std::vector<float> halves = renderFloats(halved.player, frames);
        const std::vector<float> middle = renderFloats(mono.player, frames);
        ASSERT_EQ(floats.size(), size_t(2 * frames));
        ASSERT_EQ(same.size(), floats.size());
        ASSERT_EQ(halves.size(), floats.size());
        ASSERT_EQ(middle.size(), floats.size());
        EXPECT_EQ(std::memcmp(same.data(), floats.data(), floats.size() * sizeof(float)), 0) << "not bit for bit";
        size_t differ = 0;
        for (size_t i = 0; i < floats.size(); ++i) {
            ASSERT_NEAR(halves[i], floats[i] * half, std::abs(floats[i]) * 1e-6 + 1e-6) << "value " << i;
            ASSERT_NEAR(halves[i], floats[i] * 0.5, std::abs(floats[i]) * 1e-4 + 1e-6) << "value " << i;
        }
        for (size_t f = 0; f < size_t(frames); ++f) {
            ASSERT_EQ(middle[2 * f], middle[2 * f + 1]) << "frame " << f;
            const float l = floats[2 * f], r = floats[2 * f + 1];
            ASSERT_NEAR(middle[2 * f], (l + r) / 2, (std::abs(l) + std::abs(r)) * 1e-6 + 1e-6) << "frame " << f;
            differ += l != r;
        }
        stereo += differ > size_t(frames) / 10;
    }
    EXPECT_GE(stereo, 2u) << "songs in stereo, for separation 0 to show";
}

// The settings belong to the player, not to one playback: a start anywhere,
// a new end and a start over keep them.
TEST(LibraryControls, KeptAcrossStarts)
{
    const std::vector<uint8_t> bytes = readFile(TESTDATA "/milky-theday.xm");
    const long frames = 5 * seconds;
    Player song(bytes);
    ASSERT_EQ(fhxm_set_channel_mute(song.player, 0, 1), 0);
    ASSERT_EQ(fhxm_set_channel_volume(song.player, 2, 150), 0);
    ASSERT_EQ(fhxm_set_gain(song.player, -450), 0);
    ASSERT_EQ(fhxm_set_stereo_separation(song.player, 60), 0);
    const std::vector<int16_t> first = render(song.player, frames);
    const std::vector<int16_t> plain = [&] {
        Player other(bytes);
        return render(other.player, frames);
    }();
    ASSERT_FALSE(first == plain) << "the settings change the sound";

    ASSERT_EQ(fhxm_start(song.player, 1, FHXM_START_FRESH), 0);
    render(song.player, seconds);
    ASSERT_EQ(fhxm_start(song.player, 0, FHXM_START_FRESH), 0);
    EXPECT_TRUE(render(song.player, frames) == first) << "after fhxm_start";
    ASSERT_EQ(fhxm_set_end(song.player, 1, 60 * seconds), 0);
    EXPECT_TRUE(render(song.player, frames) == first) << "after fhxm_set_end";
}

std::string nameOf(const fhxm_player* player, int instrument, int sample, size_t size, int* result = nullptr)
{
    std::vector<char> buffer(size + 4, '#');
    const int got = sample < 0 ? fhxm_get_instrument_name(player, instrument, buffer.data(), size)
                               : fhxm_get_sample_name(player, instrument, sample, buffer.data(), size);
    if (result) *result = got;
    EXPECT_EQ(buffer[size], '#') << "written past the size";
    return got == 0 ? std::string(buffer.data()) : std::string("(refused: ") + fhxm_last_error() + ")";
}

TEST(LibraryNames, InstrumentsSamplesAndTheHeader)
{
    SongDraft draft;
    draft.channels = 3;
    draft.tracker = "Tracker \x7f\x01 9.1   ";
    draft.flags = 0;
    draft.speed = 4;
    draft.bpm = 0;   // plays as 125
    draft.patterns.assign(3, XmPatternSpec{});
    draft.orders = {0, 2};
    XmInstrumentSpec lead = simpleInstrument(loopedSample(64));
    lead.name = "exactly twenty-two ch.";   // 22 characters, no zero in the file
    lead.samples[0].name = "attack\x80\xff" "decay";
    XmSampleSpec second = loopedSample(32);
    second.name = "  blank start   ";
    lead.samples.push_back(second);
    XmInstrumentSpec empty;
    empty.name = std::string("\x01\x02\x03", 3);
    XmInstrumentSpec bass = simpleInstrument(loopedSample(16));
    bass.name = "bass";
    bass.samples[0].name = "";
    draft.instruments = {lead, empty, bass};
    const std::vector<uint8_t> bytes = buildXm(draft);
    Player song(bytes);

    const fhxm_song_info info = infoOf(song.player);
    EXPECT_STREQ(info.tracker, "Tracker    9.1");
    EXPECT_EQ(info.instruments, 3);
    EXPECT_EQ(info.samples, 3);
    EXPECT_EQ(info.patterns, 3);
    EXPECT_EQ(info.linear_frequencies, 0);
    EXPECT_EQ(info.default_speed, 4);
    EXPECT_EQ(info.default_bpm, 125);

    struct Case {
        int instrument, sample;   // sample -1: the instrument's name
        size_t size;
        const char* name;
    } cases[] = {
        {1, -1, 23, "exactly twenty-two ch."},
        {1, -1, 22, "exactly twenty-two ch"},
        {1, -1, 9, "exactly"},   // cut to "exactly " and the blank taken off
        {1, -1, 1, ""},
        {1, 0, 32, "attack  decay"},
        {1, 1, 32, "  blank start"},
        {2, -1, 32, ""},
        {3, -1, 32, "bass"},
        {3, 0, 32, ""},
        {1, -1, 0, "(refused: no room for the name)"},
        {0, -1, 32, "(refused: instrument 0 is outside the song's 1 to 3)"},
        {4, -1, 32, "(refused: instrument 4 is outside the song's 1 to 3)"},
        {0, 0, 32, "(refused: instrument 0 is outside the song's 1 to 3)"},
        {1, 2, 32, "(refused: sample 2 is outside instrument 1's 2)"},
        {2, 0, 32, "(refused: sample 0 is outside instrument 2's 0)"},
        {3, -2, 32, ""},   // below: sample -2 asked through fhxm_get_sample_name
    };
    for (const Case& c : cases) {
        if (c.sample == -2) continue;
        SCOPED_TRACE(std::to_string(c.instrument) + "/" + std::to_string(c.sample) + " in " + std::to_string(c.size));
        EXPECT_EQ(nameOf(song.player, c.instrument, c.sample, c.size), c.name);
    }
    char buffer[8];
    EXPECT_EQ(fhxm_get_sample_name(song.player, 3, -1, buffer, sizeof buffer), -1);
    EXPECT_STREQ(fhxm_last_error(), "sample -1 is outside instrument 3's 1");
    EXPECT_EQ(fhxm_get_instrument_name(nullptr, 1, buffer, sizeof buffer), -1);
    EXPECT_STREQ(fhxm_last_error(), "no player");
    EXPECT_EQ(fhxm_get_sample_name(song.player, 1, 0, nullptr, 8), -1);
    EXPECT_STREQ(fhxm_last_error(), "no room for the name");

    draft.flags = 1;
    draft.bpm = 140;
    const std::vector<uint8_t> linear = buildXm(draft);
    Player other(linear);
    EXPECT_EQ(infoOf(other.player).linear_frequencies, 1);
    EXPECT_EQ(infoOf(other.player).default_bpm, 140);

    // A record from the header before these fields: filled up to its end.
    struct {
        fhxm_song_info info;
        unsigned char guard[8];
    } held;
    std::memset(&held, 0xAB, sizeof held);
    held.info.size = offsetof(fhxm_song_info, tracker);
    ASSERT_EQ(fhxm_get_info(song.player, &held.info), 0);
    EXPECT_EQ(held.info.repeat_row, 0);
    const auto* after = reinterpret_cast<const unsigned char*>(&held) + offsetof(fhxm_song_info, tracker);
    for (size_t i = 0; i < sizeof held - offsetof(fhxm_song_info, tracker); ++i)
        ASSERT_EQ(after[i], 0xAB) << "byte " << i;
}

// Files for fhxm_open_file in a folder of their own.
class LibraryFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/fhxm-file-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        // Open to everyone, so that the unreadable file is refused for its
        // own mode and not for the folder's.
        chmod(folder.c_str(), 0755);
    }
    void TearDown() override { std::system(("rm -rf " + folder).c_str()); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes, mode_t mode = 0644)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        chmod(path.c_str(), mode);
        return path;
    }
    std::string folder;
};

// fhxm_open_file as a user who is not root: root reads any file. The
// reason comes back through a pipe.
std::string reasonAsAnotherUser(const std::string& path)
{
    int ends[2];
    if (pipe(ends) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        fhxm_player* player = fhxm_open_file(path.c_str(), 44100);
        const std::string reason = player ? "opened" : fhxm_last_error();
        fhxm_close(player);
        if (::write(ends[1], reason.data(), reason.size()) < 0) _exit(4);
        _exit(0);
    }
    close(ends[1]);
    std::string reason;
    char chunk[256];
    ssize_t got;
    while ((got = read(ends[0], chunk, sizeof chunk)) > 0) reason.append(chunk, size_t(got));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return reason;
}

TEST_F(LibraryFile, RefusalsNameThePathAndTheReason)
{
    const std::vector<uint8_t> song = buildXm(flatSong());
    const std::string missing = folder + "/missing.xm";
    const std::string locked = write("locked.xm", song, 0);
    const std::string garbage = write("garbage.xm", {'n', 'o', 't', ' ', 'X', 'M'});
    struct Case {
        const char* name;
        std::string path;
        int rate;
        std::string reason;
    } cases[] = {
        {"missing", missing, 44100, "cannot open " + missing + ": No such file or directory"},
        {"a folder", folder, 44100, "cannot open " + folder + ": Is a directory"},
        {"not a song", garbage, 44100, garbage + ": not an XM file"},
        {"a bad rate", missing, 7999, "a rate of 7999 Hz is outside 8000 to 192000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fhxm_open_file(c.path.c_str(), c.rate), nullptr);
        EXPECT_EQ(std::string(fhxm_last_error()), c.reason);
    }
    EXPECT_EQ(fhxm_open_file(nullptr, 44100), nullptr);
    EXPECT_STREQ(fhxm_last_error(), "no path to open");

    // A file larger than any song, told by its size or found reading an
    // endless device, is refused before it takes all memory.
    const std::string huge = folder + "/huge.xm";
    ASSERT_EQ(truncate(write("huge.xm", song).c_str(), (off_t(256) << 20) + 1), 0);
    for (const std::string& path : {huge, std::string("/dev/zero")}) {
        EXPECT_EQ(fhxm_open_file(path.c_str(), 44100), nullptr);
        EXPECT_EQ(std::string(fhxm_last_error()), "cannot open " + path + ": larger than 256 MiB, more than any song");
    }

    EXPECT_EQ(reasonAsAnotherUser(locked), "cannot open " + locked + ": Permission denied");
    chmod(locked.c_str(), 0644);
    EXPECT_EQ(reasonAsAnotherUser(locked), "opened") << "the same file, readable";
}

TEST_F(LibraryFile, OpensWhatMemoryOpens)
{
    const std::vector<uint8_t> song = buildXm(flatSong());
    const std::string path = write("song.xm", song);
    fhxm_player* fromFile = fhxm_open_file(path.c_str(), 48000);
    ASSERT_NE(fromFile, nullptr) << fhxm_last_error();
    EXPECT_STREQ(fhxm_last_error(), "");
    Player fromMemory(song, 48000);
    EXPECT_EQ(infoOf(fromFile).rate, 48000);
    EXPECT_TRUE(render(fromFile, 2 * seconds) == render(fromMemory.player, 2 * seconds));
    fhxm_close(fromFile);
}

}  // namespace
