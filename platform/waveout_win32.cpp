#include <windows.h>
#include <mmsystem.h>

#include <atomic>

#include "platform/failure.h"
#include "platform/waveout.h"

namespace {

HWAVEOUT device = nullptr;
// Describes the ring to the device from playLooping until reset; the device
// keeps a pointer to it, so it lives here and not on a stack.
WAVEHDR ringHeader{};

bool win32Open(int32_t rate)
{
    if (device) return failWith("the sound device is already open");
    if (rate <= 0) return failWith("no sound device at %d Hz", int(rate));
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = DWORD(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = DWORD(rate) * 4;
    format.cbSize = 0;
    // No callback: the streaming thread polls the position instead.
    MMRESULT result = waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        device = nullptr;
        char text[MAXERRORLENGTH] = "";
        waveOutGetErrorTextA(result, text, sizeof text);
        return failWith("no sound device: %s (waveOutOpen %u)", text, unsigned(result));
    }
    return true;
}

void win32PlayLooping(const int16_t* frames, int32_t byteCount)
{
    if (!device || !frames || byteCount < 4 || ringHeader.lpData) return;
    ringHeader = WAVEHDR{};
    ringHeader.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(frames));
    ringHeader.dwBufferLength = DWORD(byteCount) & ~3u;
    ringHeader.dwLoops = 0xFFFFFFFF;
    constexpr DWORD loopFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    ringHeader.dwFlags = loopFlags;
    waveOutPrepareHeader(device, &ringHeader, sizeof ringHeader);
    // Preparing only adds its own flag; set the loop again in case a driver
    // cleared it.
    ringHeader.dwFlags |= loopFlags;
    waveOutWrite(device, &ringHeader, sizeof ringHeader);
}

uint32_t win32BytesPlayed()
{
    if (!device) return 0;
    MMTIME position{};
    position.wType = TIME_BYTES;
    waveOutGetPosition(device, &position, sizeof position);
    // A driver without a byte count answers in the nearest format it has.
    switch (position.wType) {
    case TIME_BYTES: return uint32_t(position.u.cb);
    case TIME_SAMPLES: return uint32_t(position.u.sample) * 4u;
    default: return 0;
    }
}

void win32RingWritten(int32_t, int32_t)
{
    // The device reads the ring straight from memory; the fence orders the
    // block's stores before whatever the streaming thread does next.
    std::atomic_thread_fence(std::memory_order_release);
}

void win32Reset()
{
    if (!device) return;
    waveOutReset(device);
    if (ringHeader.lpData) {
        // After a reset the device has given the header back, so the
        // release is not refused as it would be while the ring loops.
        waveOutUnprepareHeader(device, &ringHeader, sizeof ringHeader);
        ringHeader = WAVEHDR{};
    }
}

void win32Close()
{
    if (!device) return;
    win32Reset();
    waveOutClose(device);
    device = nullptr;
}

void win32Pause(bool paused)
{
    if (!device) return;
    if (paused) {
        waveOutPause(device);
    } else {
        waveOutRestart(device);
    }
}

}  // namespace

WaveOutDevice win32WaveOut()
{
    return {win32Open, win32PlayLooping, win32BytesPlayed, win32RingWritten, win32Reset, win32Close, win32Pause};
}
