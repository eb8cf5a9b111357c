#include "module/xmloader.h"

// Placeholder: replaced by the XM loader.
Module* openModule(const char*) { return nullptr; }
bool loadXm(Module*, ModuleStream*) { return false; }
bool freeModule(Module* module) { return module != nullptr; }
