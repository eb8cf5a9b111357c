/*
 * Renders the embedded song offline in fixed pieces, and finds how long it runs before it would
 * repeat. Each public function opens its own player through openShowSong, sets where playback
 * ends, reads from it and closes it before returning, so no player outlives a call.
 * renderSoundtrack always renders from frame 0 and hands the sink only the part inside the
 * request.
 */
#include "tools/showcapture/soundtrack.h"

#include <algorithm>
#include <vector>

#include "fernhollow/xm.h"
#include "platform/failure.h"
#include "platform/resources.h"

namespace {

// The song compiled into the program, as the show finds it.
constexpr const char* songResourceType = "son";
constexpr int32_t songResourceId = 104;
// Frames per render call; the piece buffer holds two samples for each frame.
constexpr long pieceFrames = 884;

fhxm_player* openShowSong()
{
    const ResourceEntry* song = findResource(embeddedResources, songResourceType, songResourceId);
    if (song == nullptr) {
        failWith("the embedded song is missing");
        return nullptr;
    }
    fhxm_player* player = fhxm_open(song->data, song->size, soundtrackRate);
    if (player == nullptr)
        failWith("the embedded song cannot be loaded: %s", fhxm_last_error());
    return player;
}

} // namespace

bool renderSoundtrack(const SoundtrackRequest& request, const SoundtrackSink& sink)
{
    fhxm_player* player = openShowSong();
    if (player == nullptr)
        return false;
    // From the start of playback, as the device is handed it, cut to the
    // frames asked for: the song does not end at its repeat here, since the
    // show plays on.
    const int64_t end = request.firstFrame + request.frameCount;
    if (fhxm_set_end(player, 0, end) != 0) {
        failWith("the embedded song cannot be played: %s", fhxm_last_error());
        fhxm_close(player);
        return false;
    }
    std::vector<int16_t> piece(2 * static_cast<size_t>(pieceFrames));
    int64_t pieceStart = 0;
    bool taken = true;
    // A count of 0 ends the loop with taken still true, so a song that stops short hands over
    // fewer frames without failing; a negative count sets taken to failWith's false.
    while (pieceStart < end && taken) {
        const long frames = fhxm_render_s16(player, piece.data(), pieceFrames);
        if (frames <= 0) {
            if (frames < 0)
                taken = failWith("the embedded song cannot be played: %s", fhxm_last_error());
            break;
        }
        // Example: firstFrame 1000 and frameCount 500 give end 1500; the piece at pieceStart 884
        // with 884 frames gives from 1000 and to 1500, so the sink gets 500 frames starting 116
        // frames into the piece.
        const int64_t from = std::max(pieceStart, request.firstFrame);
        const int64_t to = std::min(pieceStart + frames, end);
        if (from < to)
            taken = sink(piece.data() + 2 * (from - pieceStart), to - from);
        pieceStart += frames;
    }
    fhxm_close(player);
    return taken;
}

int64_t songRepeatFrames(int64_t limitFrames)
{
    fhxm_player* player = openShowSong();
    if (player == nullptr)
        return -1;
    fhxm_song_info info{};
    info.size = sizeof info;
    const bool known = fhxm_set_end(player, 1, limitFrames) == 0 && fhxm_get_info(player, &info) == 0;
    if (!known)
        failWith("the embedded song cannot be played: %s", fhxm_last_error());
    fhxm_close(player);
    // Below 0 on either failure, matching a song that cannot be loaded.
    return known ? info.frames : -1;
}
