#include "shell/startup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/output.h"
#include "module/stream.h"
#include "module/xmloader.h"
#include "platform/failure.h"
#include "shell/clock.h"
#include "show/scene.h"

namespace {
constexpr int32_t ShowRate = 44100;
constexpr const char* SongName = "REMIX2.XM";
}

Module* bringUpShow(const ScreenRequest& screen, int* displayResult)
{
    clearFailure();
    installSongHooks();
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
    // Before the output is opened: it refuses to open without the table.
    registerStreamCallbacks(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
    const bool sounds = openAudio(ShowRate);
    // A silent show is no failure: what the output said is not the reason
    // for anything that follows, only for the line that says why it is silent.
    const std::string noSound = sounds ? "" : failureReason();
    clearFailure();
    Module* song = openModule(SongName);
    if (song == nullptr) {
        if (failureReason()[0] == '\0') {
            failWith("the show's song %s could not be loaded", SongName);
        }
        // A show that cannot play its song has failed, so unlike the ways out
        // of the running show this one reports it.
        closeAudio();
        closeDisplay();
        return nullptr;
    }
    if (!startPlayback(song) || !sounds) {
        std::string reason = sounds ? failureReason() : noSound;
        if (reason.rfind("no sound: ", 0) == 0) {
            reason.erase(0, std::strlen("no sound: "));
        }
        std::fprintf(stderr, "fernhollow: no sound: %s\n",
                     reason.empty() ? "the sound device could not be opened" : reason.c_str());
        clearFailure();
    }
    return song;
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
