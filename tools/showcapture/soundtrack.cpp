#include "tools/showcapture/soundtrack.h"

#include <algorithm>

#include "audio/output.h"
#include "module/stream.h"
#include "module/xmloader.h"
#include "replayer/sequencer.h"
#include "tools/songend.h"

namespace {

// The show's own name for its song resource.
constexpr const char* songName = "REMIX2.XM";

// Where the render stands, for the tick handler that watches for the repeat.
struct RepeatWatch {
    int64_t nextTickFrame = 0;
    int64_t repeatFrame = -1;
    RowsPlayed rows;
};

RepeatWatch watch;

void watchedTick(Module* song)
{
    const int64_t frame = watch.nextTickFrame;
    const int32_t tick = song->tick;
    playerTick(song);
    watch.nextTickFrame = frame + std::max(song->samplesPerTick, 1);
    if (tick == 0 && rowRepeats(watch.rows, song) && watch.repeatFrame < 0)
        watch.repeatFrame = frame;
}

Module* loadSong()
{
    registerStreamCallbacks(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
    return openModule(songName);
}

// Starts the block stream from its first block, as playback starts it.
bool startStream(Module* song, bool watchRepeat)
{
    configureOutput(soundtrackRate);
    resetPlayState(song);
    watch = RepeatWatch{};
    if (watchRepeat)
        song->tickHandler = watchedTick;
    playingSong = song;
    nextBlock = 0;
    return allocateRings();
}

void endStream(Module* song)
{
    releaseMixRing();
    playingSong = nullptr;
    freeModule(song);
}

} // namespace

std::string renderSoundtrack(const SoundtrackRequest& request, const SoundtrackSink& sink)
{
    Module* song = loadSong();
    if (song == nullptr)
        return "the embedded song cannot be loaded";
    if (!startStream(song, false)) {
        endStream(song);
        return "out of memory";
    }
    // Block by block, keeping only the frames asked for.
    const int64_t end = request.firstFrame + request.frameCount;
    int64_t blockStart = 0;
    bool taken = true;
    while (blockStart < end && taken) {
        const int32_t block = nextBlock;
        mixBlock();
        const int64_t from = std::max(blockStart, request.firstFrame);
        const int64_t to = std::min(blockStart + blockFrames, end);
        if (from < to)
            taken = sink(pcmRing + 2 * (static_cast<int64_t>(block) * blockFrames + (from - blockStart)), to - from);
        blockStart += blockFrames;
    }
    endStream(song);
    return taken ? std::string() : std::string("the sound could not be stored");
}

int64_t songRepeatFrames(int64_t limitFrames)
{
    Module* song = loadSong();
    if (song == nullptr)
        return -1;
    if (!startStream(song, true)) {
        endStream(song);
        return -1;
    }
    int64_t mixed = 0;
    while (mixed < limitFrames && watch.repeatFrame < 0) {
        mixBlockFloats(true);
        mixed += blockFrames;
    }
    endStream(song);
    return watch.repeatFrame >= 0 ? std::min(watch.repeatFrame, limitFrames) : limitFrames;
}
