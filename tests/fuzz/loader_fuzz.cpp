// Feeds arbitrary bytes to the XM loader: it must refuse or load them without
// touching memory outside the file and its buffers, and every song it loads
// must keep the limits the replayer and the mixer rely on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "module/memorystream.h"
#include "module/xmloader.h"
#include "tests/module/invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Module* song = loadModuleFromMemory(data, size);
    if (!song) return 0;
    std::string broken = checkSongInvariants(*song);
    if (!broken.empty()) {
        std::fprintf(stderr, "loaded song breaks a limit: %s\n", broken.c_str());
        std::abort();
    }
    releaseModule(song);
    return 0;
}
