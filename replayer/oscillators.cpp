#include "replayer/oscillators.h"

// Placeholder: replaced by the effect oscillators.
void stepTonePortamento(Channel*) {}
void applyVibrato(Channel*) {}
void moveVibratoPosition(Channel*) {}
void applyTremolo(Channel*) {}
void applyTremor(Channel*) {}
