// The wave-output device the output stream plays through: 16-bit stereo PCM
// from one buffer that the device loops over, with a byte count of what it
// has played. The device is a record of entry points so that tests can put a
// device of their own in place of the sound card.
#pragma once
#include <cstdint>

struct WaveOutDevice {
    // Opens the device for signed 16-bit interleaved stereo at `rate` frames
    // per second, idle until a buffer is handed over. False when there is no
    // usable device.
    bool (*open)(int32_t rate);
    // Starts playing `frames` (byteCount bytes, whole frames) from its first
    // byte, and from its first byte again each time the end is reached, until
    // reset. The buffer must stay valid until reset or close.
    void (*playLooping)(const int16_t* frames, int32_t byteCount);
    // Bytes played since the device was opened or last reset. The count is
    // 32 bits wide and wraps around after 2^32 bytes.
    uint32_t (*bytesPlayed)();
    // Tells the device that bytes of the looping buffer were rewritten, so
    // that it sees the new sound when it comes round to them. Called on the
    // streaming thread: must neither lock nor block.
    void (*ringWritten)(int32_t byteOffset, int32_t byteCount);
    // Stops playing and forgets the buffer; the byte count starts again at 0.
    void (*reset)();
    void (*close)();
    // Holds playing where it is (the byte count stands still) or goes on
    // from there. Whether handing over a buffer ends a hold differs from
    // device to device: a caller that held the device lets it go itself.
    void (*pause)(bool paused);
};

// The device the output stream uses; the sound card (SDL audio, or the
// wave mapper on Windows) unless a test installed another one.
const WaveOutDevice& waveOut();
// Installs `device`, each empty entry filled with a default that does
// nothing (open then fails, the byte count stays 0). Only while no device is
// open.
void installWaveOut(const WaveOutDevice& device);
// Installs the sound-card device again.
void installDefaultWaveOut();

// The sound-card device on SDL audio. The driver follows SDL's own choice
// (SDL_AUDIODRIVER), so `disk` captures what the device plays into a file.
WaveOutDevice sdlWaveOut();
// The sound-card device on the Windows wave mapper, the default on Windows.
WaveOutDevice win32WaveOut();
// Web Audio in a browser page, the default there.
WaveOutDevice webWaveOut();
