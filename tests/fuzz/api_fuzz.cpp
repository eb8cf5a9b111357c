// The C library as a caller uses it, on arbitrary bytes: fhxm_open at a rate
// the input chooses, renders in pieces of varied size, starts at orders the
// input chooses, and the info, position and channel calls between them.
// Whatever the song, what the header promises must hold: the records within
// their documented ranges, positions that never go back but after a start or a seek,
// and never more frames than asked nor than the song has.
//
// The whole input is the song. Its last bytes also steer the calls, so that
// the XM seeds work as they stand and the fuzzer can still vary the calls.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fernhollow/xm.h"

namespace {

[[noreturn]] void broken(const char* what, long long value)
{
    std::fprintf(stderr, "the header's promise is broken: %s (%lld)\n", what, value);
    std::abort();
}

void expect(bool holds, const char* what, long long value = 0)
{
    if (!holds) broken(what, value);
}

// The steering bytes, read from the end of the input backwards; 0 once used up.
struct Steering {
    const uint8_t* data;
    size_t left;
    uint32_t next(int bytes = 1)
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | (left > 0 ? data[--left] : 0u);
        return value;
    }
};

// What the observer sees, checked as it is told.
struct Watch {
    long long lastFrame = -1;
    int channels = 0;
};

void checkChannels(const fhxm_player* player, int channels)
{
    for (int c = 0; c < channels; ++c) {
        fhxm_channel view{};
        view.size = sizeof view;
        expect(fhxm_get_channel(player, c, &view) == 0, "a channel of the song is refused", c);
        expect(view.volume >= 0 && view.volume <= 255, "a channel's volume outside 0..255", view.volume);
        expect(view.panning >= 0 && view.panning <= 255, "a channel's panning outside 0..255", view.panning);
        expect(view.level >= 0 && view.level <= 255, "a channel's level outside 0..255", view.level);
        expect(view.instrument >= 0 && view.instrument <= 128, "a channel's instrument outside 0..128", view.instrument);
    }
    fhxm_channel outside{};
    outside.size = sizeof outside;
    expect(fhxm_get_channel(player, channels, &outside) == -1, "a channel past the song's is given", channels);
}

void observe(const fhxm_player* player, const fhxm_tick* tick, void* context)
{
    auto* watch = static_cast<Watch*>(context);
    expect(tick->frame > watch->lastFrame, "a tick's frame does not move on", tick->frame);
    expect(tick->row >= 0 && tick->row <= 255, "a tick's row outside 0..255", tick->row);
    expect(tick->tick >= 0, "a negative tick", tick->tick);
    watch->lastFrame = tick->frame;
    if (tick->tick == 0) checkChannels(player, watch->channels);
}

fhxm_song_info infoOf(const fhxm_player* player)
{
    fhxm_song_info info{};
    info.size = sizeof info;
    expect(fhxm_get_info(player, &info) == 0, "the info of an open player is refused");
    return info;
}

fhxm_position positionOf(const fhxm_player* player, const fhxm_song_info& info)
{
    fhxm_position position{};
    position.size = sizeof position;
    expect(fhxm_get_position(player, &position) == 0, "the position of an open player is refused");
    expect(position.order >= 0 && position.order < info.orders, "a position outside the order list", position.order);
    expect(position.row >= 0 && position.row <= 255, "a position's row outside 0..255", position.row);
    expect(position.speed >= 0 && position.speed <= 31, "a speed above 31", position.speed);
    expect(position.tempo >= 1 && position.tempo <= 255, "a tempo outside 1..255", position.tempo);
    return position;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Steering steer{data, size};
    const int rate =
        FHXM_LOWEST_RATE + int(steer.next(2) * 3 % uint32_t(FHXM_HIGHEST_RATE - FHXM_LOWEST_RATE + 1));
    fhxm_player* player = fhxm_open(data, size, rate);
    if (!player) {
        const char* reason = fhxm_last_error();
        expect(reason[0] != '\0' && !std::strchr(reason, '\n'), "a refusal without a one-line reason");
        return 0;
    }
    fhxm_song_info info = infoOf(player);
    expect(info.channels >= 1 && info.channels <= 32, "channels outside 1..32", info.channels);
    expect(info.orders >= 1 && info.orders <= 256, "orders outside 1..256", info.orders);
    expect(info.rate == rate, "another rate than asked", info.rate);
    expect(info.frames >= 0 && info.frames <= 600LL * rate, "frames beyond the default limit", info.frames);

    Watch watch;
    watch.channels = info.channels;
    fhxm_set_tick_observer(player, observe, &watch);
    // At most a second of the song from each start: the header's work is the
    // scan at each start, and the first second is what a player waits for.
    const long long limit = rate / 4 + static_cast<long long>(steer.next(2)) % (rate * 3 / 4 + 1);
    expect(fhxm_set_end(player, int(steer.next() & 1), limit) == 0, "an end is refused", limit);
    // Through the repeat a few times, or on: within the limit all the same.
    const int count = int(steer.next() % 4) - 1;
    expect(fhxm_set_repeat_count(player, count) == 0, "a repeat count is refused", count);
    info = infoOf(player);
    expect(info.frames <= limit, "more frames than the limit", info.frames);

    std::vector<int16_t> pcm;
    std::vector<float> floats;
    long long handedOut = 0;
    bool ended = false;
    for (int step = 0; step < 12; ++step) {
        const uint32_t choice = steer.next();
        if (choice % 5 == 4) {
            // A start: the position goes back to the start, and only here.
            const int order = int(steer.next() % uint32_t(info.orders + 1));
            const int how = int(steer.next() & 1);
            const int done = fhxm_start(player, order, how);
            expect((done == 0) == (order < info.orders), "a start's answer does not fit its order", order);
            if (done == 0) {
                info = infoOf(player);
                expect(info.start_order == order, "the start order is not the one asked", info.start_order);
                handedOut = 0;
                ended = false;
                watch.lastFrame = -1;
            }
            continue;
        }
        if (choice % 5 == 3) {
            // A seek, now and then to a frame before the first or just past
            // the end: the position then reads the frame sought, on the
            // song's time, or the end past it; a refused seek leaves
            // everything as it was.
            const uint32_t pick = steer.next(2);
            const long long frame = (pick & 0x8000) != 0 ? -1 - (pick & 0xff)
                                                         : (info.frames + 1) * (pick & 0x7fff) / 0x7fff;
            // The seek mixes the block that holds the frame, and tells the
            // observer that block's ticks from its own start.
            const long long seen = watch.lastFrame;
            watch.lastFrame = -1;
            const int done = fhxm_seek_frame(player, frame);
            expect((done == 0) == (frame >= 0), "a seek's answer does not fit its frame", frame);
            if (done != 0) watch.lastFrame = seen;
            if (done == 0) {
                info = infoOf(player);
                const fhxm_position position = positionOf(player, info);
                expect(position.frame == std::min(frame, info.frames), "the position after a seek is not the frame sought",
                       position.frame);
                expect(position.ended == (frame >= info.frames ? 1 : 0), "a seek's end does not fit its frame", frame);
                handedOut = position.frame;
                ended = position.ended == 1;
            }
            continue;
        }
        const long asked = long(steer.next(2) % 9000);
        long got;
        if (choice & 1) {
            floats.resize(2 * size_t(asked) + 2);
            got = fhxm_render_float(player, floats.data(), asked);
        } else {
            pcm.resize(2 * size_t(asked) + 2);
            got = fhxm_render_s16(player, pcm.data(), asked);
        }
        expect(got >= 0 && got <= asked, "more frames than asked, or a refusal", got);
        expect(!ended || got == 0, "frames after the end", got);
        if (got < asked) ended = true;
        const fhxm_position position = positionOf(player, info);
        expect(position.frame == handedOut + got, "the position's frame is not what was handed out", position.frame);
        expect(position.frame <= info.frames, "more frames than the song has", position.frame);
        expect(!ended || position.ended == 1, "a render ended short, and the position has not ended", got);
        // Said ended, it hands out nothing more until a start.
        if (position.ended) ended = true;
        handedOut = position.frame;
        checkChannels(player, info.channels);
    }
    fhxm_close(player);
    return 0;
}
