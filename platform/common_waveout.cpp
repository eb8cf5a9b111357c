/*
 * Holds the one wave-out device the program plays through. Any entry a device leaves null is
 * filled with a stub that opens nothing, plays nothing and reports nothing played. Installing a
 * device replaces the current one, and installDefaultWaveOut restores the platform's own device.
 */
#include "platform/waveout.h"

namespace {

bool openNothing(int32_t) { return false; }
void playNothing(const int16_t*, int32_t) {}
uint32_t nothingPlayed() { return 0; }
void ignoreWrite(int32_t, int32_t) {}
void doNothing() {}
void pauseNothing(bool) {}

// Callers never test the entries for null: an entry a device leaves empty
// behaves like a device that is not there.
WaveOutDevice withDefaults(WaveOutDevice device)
{
    if (!device.open) device.open = openNothing;
    if (!device.playLooping) device.playLooping = playNothing;
    if (!device.bytesPlayed) device.bytesPlayed = nothingPlayed;
    if (!device.ringWritten) device.ringWritten = ignoreWrite;
    if (!device.reset) device.reset = doNothing;
    if (!device.close) device.close = doNothing;
    if (!device.pause) device.pause = pauseNothing;
    return device;
}

WaveOutDevice systemWaveOut()
{
#if defined(_WIN32)
    return win32WaveOut();
#elif defined(__EMSCRIPTEN__)
    return webWaveOut();
#else
    return sdlWaveOut();
#endif
}

WaveOutDevice& current()
{
    // The platform device is built on the first call to waveOut or an install.
    static WaveOutDevice device = withDefaults(systemWaveOut());
    return device;
}

}  // namespace

const WaveOutDevice& waveOut() { return current(); }

void installWaveOut(const WaveOutDevice& device) { current() = withDefaults(device); }

void installDefaultWaveOut() { current() = withDefaults(systemWaveOut()); }
