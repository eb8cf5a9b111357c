/* Preloaded into the show by bench/startup.sh: notes, in seconds since
 * FH_LAUNCH_EPOCH (the launcher's wall clock just before it started the
 * show), when the GL context exists, when the sound device is opened (the
 * scene is set up by then), when playback starts (the song is loaded and the
 * ring pre-mixed) and when the first frame has been presented. Writes one
 * line to FH_PROBE_OUT. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/time.h>

static double launch = -1.0;
static double contextAt = -1.0, audioOpenAt = -1.0, playAt = -1.0;
static int reported = 0;

static double since(void)
{
    struct timeval now;
    gettimeofday(&now, NULL);
    if (launch < 0) {
        const char* text = getenv("FH_LAUNCH_EPOCH");
        launch = text ? atof(text) : 0.0;
    }
    return (double)now.tv_sec + (double)now.tv_usec * 1e-6 - launch;
}

void* SDL_GL_CreateContext(void* window)
{
    void* (*real)(void*) = (void* (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_CreateContext");
    void* context = real(window);
    if (contextAt < 0) contextAt = since();
    return context;
}

uint32_t SDL_OpenAudioDevice(const char* device, int capture, const void* desired, void* obtained, int changes)
{
    uint32_t (*real)(const char*, int, const void*, void*, int) =
        (uint32_t (*)(const char*, int, const void*, void*, int))dlsym(RTLD_NEXT, "SDL_OpenAudioDevice");
    if (audioOpenAt < 0) audioOpenAt = since();
    return real(device, capture, desired, obtained, changes);
}

void SDL_PauseAudioDevice(uint32_t device, int pause)
{
    void (*real)(uint32_t, int) = (void (*)(uint32_t, int))dlsym(RTLD_NEXT, "SDL_PauseAudioDevice");
    if (!pause && playAt < 0) playAt = since();
    real(device, pause);
}

void SDL_GL_SwapWindow(void* window)
{
    void (*real)(void*) = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    if (reported) return;
    reported = 1;
    double firstFrame = since();
    const char* path = getenv("FH_PROBE_OUT");
    FILE* file = path ? fopen(path, "w") : NULL;
    if (!file) return;
    fprintf(file, "%.6f %.6f %.6f %.6f\n", contextAt, audioOpenAt, playAt, firstFrame);
    fclose(file);
}
