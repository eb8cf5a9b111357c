#pragma once
#include "module/song.h"
#include "module/stream.h"

Module* openModule(const char* name);
bool loadXm(Module* module, ModuleStream* stream);
bool freeModule(Module* module);
