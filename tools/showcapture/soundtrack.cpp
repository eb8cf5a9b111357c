#include "tools/showcapture/soundtrack.h"

#include <algorithm>
#include <vector>

#include "audio/engine.h"
#include "platform/failure.h"

std::string renderSoundtrack(const SoundtrackRequest& request, const SoundtrackSink& sink)
{
    Player* player = createPlayer();
    if (player == nullptr || !openShowSong(player)) {
        destroyPlayer(player);
        return failureReason();
    }
    // From the start of playback, as the device is handed it, cut to the
    // frames asked for: the song does not end at its repeat here, since the
    // show plays on.
    const int64_t end = request.firstFrame + request.frameCount;
    RenderPlan plan;
    plan.limitFrames = end;
    plan.endAtRepeat = false;
    if (!startRender(player, plan)) {
        destroyPlayer(player);
        return failureReason();
    }
    std::vector<int16_t> block(2 * static_cast<size_t>(renderBlockFrames(player)));
    int64_t blockStart = 0;
    bool taken = true;
    while (blockStart < end && taken) {
        const int32_t frames = renderBlock(player, block.data());
        if (frames <= 0)
            break;
        const int64_t from = std::max(blockStart, request.firstFrame);
        const int64_t to = std::min(blockStart + frames, end);
        if (from < to)
            taken = sink(block.data() + 2 * (from - blockStart), to - from);
        blockStart += frames;
    }
    endRender(player);
    destroyPlayer(player);
    return taken ? std::string() : std::string("the sound could not be stored");
}

int64_t songRepeatFrames(int64_t limitFrames)
{
    Player* player = createPlayer();
    if (player == nullptr || !openShowSong(player)) {
        destroyPlayer(player);
        return -1;
    }
    const int64_t frames = scanSong(player, 0, limitFrames).frames;
    destroyPlayer(player);
    return frames;
}
