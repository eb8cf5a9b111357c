// The show as a page: the browser owns the loop, so the entry sets the show
// up, hands the browser one frame's work and returns. The page starts the
// show (startShow) once the browser lets it sound: at once where sound needs
// no gesture, otherwise on the click of its start screen.
//
// The output stream runs without its thread here: the ring is refilled after
// each take of sound from it (platform/waveout_web.cpp), which the audio
// side's reports drive, so the sound goes on when the page is hidden and its
// frames stop. The takes keep the AudioWorklet's queue a second ahead, so a
// long frame (which holds the page's one thread, and with it the refills)
// only delays a take that the queue covers; the refill then catches up,
// every played block oldest first, as the thread does after a long sleep. Escape, leaving
// fullscreen or leaving the page end the show in order: the loop is
// cancelled, the song freed (which stops the refills), the output and the
// display closed.
#include <GL/gl.h>
#include <emscripten.h>

#include "audio/output.h"
#include "audio/player.h"
#include "platform/display.h"
#include "platform/failure.h"
#include "platform/web.h"
#include "shell/clock.h"
#include "shell/display.h"
#include "shell/startup.h"
#include "shell/web/frames.h"
#include "show/scene.h"

namespace {
Player* player = nullptr;
bool running = false;

EM_JS(void, reportGlError, (int error), { console.error('GL error 0x' + error.toString(16)); });

// The page shows it in the stage; "" leaves the page to say something of its own.
EM_JS(void, reportStartFailure, (const char* reason), { Module.fhStartFailure = UTF8ToString(reason); });

EM_JS(void, frameDrawn, (double milliseconds), {
    if (Module.fhOnFrameDrawn) Module.fhOnFrameDrawn(milliseconds);
});

void frame()
{
    const double started = emscripten_get_now();
    drawPageFrame();
    presentFrame();
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) reportGlError(int(error));
    frameDrawn(emscripten_get_now() - started);
}

void endShow()
{
    if (!running) return;
    running = false;
    emscripten_cancel_main_loop();
    audioPulledHandler = nullptr;
    // Freeing the song stops playback: no refill runs after this.
    freeModule(player);
    closeAudio(player);
    destroyPlayer(player);
    player = nullptr;
    closeDisplay();
    platformShowEnded();
}
}  // namespace

// Called by the page; 0 once the show runs, 1 when it could not start (the
// page then shows why).
extern "C" EMSCRIPTEN_KEEPALIVE int startShow()
{
    if (running) return 0;
    player = bringUpShow();
    // A page cannot end its process: in place of the desktop's way out that
    // openDisplay installed, it ends the show in order (nothing, when it never
    // started).
    closeHandler = endShow;
    if (player == nullptr) {
        reportStartFailure(failureReason());
        return 1;
    }
    audioPulledHandler = [] { refillOutput(player); };
    startPageFrames();
    running = true;
    // Paced by the browser's display refresh, as the desktop's by the swap.
    emscripten_set_main_loop(frame, 0, false);
    return 0;
}

int main()
{
    // The page calls startShow when sound is allowed.
    return 0;
}
