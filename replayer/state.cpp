#include "replayer/channel.h"

// Placeholder: replaced by the replayer state.
Channel channels[maxChannels];
SampleLookUp lookUpSample(Module*, Channel*) { return {&emptyInstrument, &silentSample}; }
void resetInstrument(Channel*, const Sample*) {}
