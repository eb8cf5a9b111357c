#include "shell/startup.h"

#include "audio/output.h"
#include "module/stream.h"
#include "module/xmloader.h"
#include "shell/display.h"
#include "show/scene.h"

namespace {
constexpr int32_t ShowRate = 44100;
constexpr const char* SongName = "REMIX2.XM";
}

Module* bringUpShow()
{
    if (openDisplay() != DisplayOk) {
        closeDisplay();
        return nullptr;
    }
    // The show clock starts inside, so loading the song and pre-mixing the
    // first blocks already count as show time.
    setupScene();
    // Before the output is opened: it refuses to open without the table.
    registerStreamCallbacks(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
    openAudio(ShowRate);
    Module* song = openModule(SongName);
    if (song == nullptr) {
        // A show that cannot play its song has failed, so unlike the ways out
        // of the running show this one reports it.
        closeAudio();
        closeDisplay();
        return nullptr;
    }
    startPlayback(song);
    return song;
}
