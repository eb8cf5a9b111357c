#include "tools/xmplay/device.h"

#include <SDL.h>

#include "platform/failure.h"

namespace {

constexpr int32_t bytesPerFrame = 4;

SDL_AudioDeviceID device = 0;
int64_t queuedSinceRestart = 0;   // frames

}  // namespace

bool openDevice()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return failWith("no sound device: %s", SDL_GetError());
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = deviceCallbackFrames;
    wanted.callback = nullptr;   // the queue
    // No changes allowed: SDL converts to whatever the hardware takes.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (!device) {
        failWith("no sound device: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void closeDevice()
{
    if (!device) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void holdDevice(bool held)
{
    if (device) SDL_PauseAudioDevice(device, held ? 1 : 0);
}

void restartQueue(const int16_t* stereo, int64_t frames)
{
    if (!device) return;
    // Under the device's lock the audio thread takes either the old sound
    // or the new, a whole callback of it, never a mixture.
    SDL_LockAudioDevice(device);
    SDL_ClearQueuedAudio(device);
    queuedSinceRestart = 0;
    queueFrames(stereo, frames);
    SDL_UnlockAudioDevice(device);
}

void queueFrames(const int16_t* stereo, int64_t frames)
{
    if (!device || frames <= 0) return;
    // SDL copies the frames; a refusal (no memory) leaves a gap of silence.
    if (SDL_QueueAudio(device, stereo, Uint32(frames * bytesPerFrame)) == 0) queuedSinceRestart += frames;
}

int64_t framesWaiting()
{
    return device ? int64_t(SDL_GetQueuedAudioSize(device)) / bytesPerFrame : 0;
}

int64_t framesHeard()
{
    return queuedSinceRestart - framesWaiting();
}
