#include "shell/startup.h"

#include "audio/output.h"
#include "audio/player.h"
#include "module/stream.h"
#include "platform/failure.h"
#include "shell/clock.h"
#include "show/scene.h"

namespace {
constexpr int32_t ShowRate = 44100;
}

Player* bringUpShow(const ScreenRequest& screen)
{
    clearFailure();
    if (openDisplay(screen) != DisplayOk) {
        closeDisplay();
        return nullptr;
    }
    setupScene();
    // The last step of the scene's set-up: loading the song and pre-mixing
    // the first blocks already count as show time.
    startClock();
    // The one player that plays the show's song: its stream table, device,
    // ring and streaming thread.
    Player* player = createPlayer();
    if (player == nullptr) {
        closeDisplay();
        return nullptr;
    }
    // Before the output is opened: it refuses to open without the table.
    registerStreamCallbacks(&player->streams, resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
    openAudio(player, ShowRate);
    // A silent show is no failure: what the output said is not the reason
    // for anything that follows.
    clearFailure();
    Module* song = openModule(player, showSongName);
    if (song == nullptr) {
        if (failureReason()[0] == '\0') {
            failWith("the show's song %s could not be loaded", showSongName);
        }
        // A show that cannot play its song has failed, so unlike the ways out
        // of the running show this one reports it.
        closeAudio(player);
        destroyPlayer(player);
        closeDisplay();
        return nullptr;
    }
    startPlayback(player, song);
    return player;
}

void drawShowFrame()
{
    const float previousTime = sceneTime;
    advanceClock();
    drawFrame(previousTime);
}

void drawFrameAt(float previousTime, float t)
{
    setClock(t);
    drawFrame(previousTime);
}
