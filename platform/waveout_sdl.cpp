#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/failure.h"
#include "platform/waveout.h"

namespace {

// SDL's audio thread runs the callback with the device lock held, so the
// ring description below is only changed under SDL_LockAudioDevice.
SDL_AudioDeviceID deviceId = 0;
const uint8_t* ring = nullptr;
uint32_t ringBytes = 0;
uint32_t ringOffset = 0;

// The position is read by the streaming thread while it plays, which must
// not wait for the device lock: it is a counter of its own.
std::atomic<uint32_t> played{0};

// Bumped after every block the streaming thread rewrites; the callback
// acquires it before copying, so the new bytes are visible to it.
std::atomic<uint32_t> ringVersion{0};

// Frames per callback: about 23 ms at 44100 Hz, so the position the
// streaming thread sees moves in steps a little above one block.
constexpr Uint16 callbackFrames = 1024;

void SDLCALL fillFromRing(void*, Uint8* stream, int length)
{
    ringVersion.load(std::memory_order_acquire);
    if (!ring || ringBytes == 0 || length <= 0) {
        std::memset(stream, 0, length > 0 ? size_t(length) : 0);
        return;
    }
    uint32_t left = uint32_t(length);
    while (left > 0) {
        uint32_t n = std::min(left, ringBytes - ringOffset);
        std::memcpy(stream, ring + ringOffset, n);
        stream += n;
        left -= n;
        ringOffset += n;
        if (ringOffset == ringBytes) ringOffset = 0;
    }
    played.fetch_add(uint32_t(length), std::memory_order_release);
}

void forgetRing()
{
    ring = nullptr;
    ringBytes = 0;
    ringOffset = 0;
    played.store(0, std::memory_order_release);
}

bool sdlOpen(int32_t rate)
{
    if (deviceId) return failWith("the sound device is already open");
    if (rate <= 0) return failWith("no sound device at %d Hz", int(rate));
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return failWith("no sound device: %s", SDL_GetError());
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = callbackFrames;
    wanted.callback = fillFromRing;
    // No changes allowed: SDL converts to whatever the hardware takes, and
    // the callback always sees our own format.
    deviceId = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (!deviceId) {
        failWith("no sound device: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    forgetRing();
    return true;
}

void sdlPlayLooping(const int16_t* frames, int32_t byteCount)
{
    if (!deviceId || !frames || byteCount < 4) return;
    SDL_LockAudioDevice(deviceId);
    ring = reinterpret_cast<const uint8_t*>(frames);
    ringBytes = uint32_t(byteCount) & ~3u;
    ringOffset = 0;
    SDL_UnlockAudioDevice(deviceId);
    SDL_PauseAudioDevice(deviceId, 0);
}

uint32_t sdlBytesPlayed() { return played.load(std::memory_order_acquire); }

void sdlRingWritten(int32_t, int32_t) { ringVersion.fetch_add(1, std::memory_order_release); }

void sdlReset()
{
    if (!deviceId) return;
    SDL_PauseAudioDevice(deviceId, 1);
    SDL_LockAudioDevice(deviceId);
    forgetRing();
    SDL_UnlockAudioDevice(deviceId);
}

void sdlClose()
{
    if (!deviceId) return;
    // Returns once SDL's audio thread has ended: nothing reads the ring after.
    SDL_CloseAudioDevice(deviceId);
    deviceId = 0;
    forgetRing();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void sdlPause(bool paused)
{
    // A paused device's callback is not called: the count stands still.
    if (deviceId) SDL_PauseAudioDevice(deviceId, paused ? 1 : 0);
}

}  // namespace

WaveOutDevice sdlWaveOut()
{
    return {sdlOpen, sdlPlayLooping, sdlBytesPlayed, sdlRingWritten, sdlReset, sdlClose, sdlPause};
}
