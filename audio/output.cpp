#include "audio/output.h"

// Placeholder: replaced by the output stream.
int32_t bufferMilliseconds = 1000;
int32_t blockFrames = 0;
int32_t ringFrames = 0;
int16_t* pcmRing = nullptr;
float* mixRing = nullptr;
int32_t nextBlock = 0;
Module* playingSong = nullptr;
std::atomic<bool> stopRequested{false};
std::atomic<bool> mixing{false};
std::atomic<bool> threadFinished{false};
bool openAudio(int32_t) { return false; }
void closeAudio() {}
bool startPlayback(Module* song) { return song != nullptr; }
bool stopPlayback(Module* song) { return song != nullptr; }
int streamThread() { return 0; }
