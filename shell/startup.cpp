#include "shell/startup.h"

#include <cstdio>
#include <cstring>

#include "audio/output.h"
#include "audio/player.h"
#include "module/stream.h"
#include "platform/failure.h"
#include "shell/clock.h"
#include "show/scene.h"

namespace {
constexpr int32_t ShowRate = 44100;
}

Player* bringUpShow(const ScreenRequest& screen, int* displayResult)
{
    clearFailure();
    const int opened = openDisplay(screen);
    if (displayResult != nullptr) {
        *displayResult = opened;
    }
    if (opened != DisplayOk) {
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
    const bool sounds = openAudio(player, ShowRate);
    // A silent show is no failure: what the output said is not the reason
    // for anything that follows, only for the line that says why it is silent.
    // Kept in a buffer of its own: the Windows show has no C++ runtime for
    // a string.
    char noSound[512] = "";
    if (!sounds) std::snprintf(noSound, sizeof noSound, "%s", failureReason());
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
    if (!startPlayback(player, song) || !sounds) {
        const char* reason = sounds ? failureReason() : noSound;
        const char* prefix = "no sound: ";
        if (std::strncmp(reason, prefix, std::strlen(prefix)) == 0) {
            reason += std::strlen(prefix);
        }
        std::fprintf(stderr, "fernhollow: no sound: %s\n",
                     reason[0] == '\0' ? "the sound device could not be opened" : reason);
        clearFailure();
    }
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
