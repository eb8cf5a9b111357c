// A song refused for want of memory: every allocation the loader makes is
// failed in turn, and each refusal must say so, free what was already
// allocated (the sanitizer build's leak check sees what is not) and leave
// the next load unharmed. The loader's allocations are reached through a
// link-time wrapper of calloc (tests.cmake).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "tests/common/xmbuilder.h"
#include "tests/module/loadhelpers.h"
#include "tests/module/songs.h"

namespace {
// The number of the call to fail, counted from 1; 0 leaves every call alone.
int failingCall = 0;
int callsSeen = 0;
}

extern "C" void* __real_calloc(size_t count, size_t size);

extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    if (failingCall > 0 && ++callsSeen == failingCall) return nullptr;
    return __real_calloc(count, size);
}

TEST(NoMemory, EachFailedAllocationRefusesTheSongWithItsReason)
{
    const std::vector<uint8_t> bytes = buildXm(richSong());
    const ModulePtr whole = loadBytes(bytes);
    ASSERT_TRUE(whole) << failureReason();

    std::vector<std::string> reasons;
    int call = 1;
    for (;; ++call) {
        failingCall = call;
        callsSeen = 0;
        ModulePtr song = loadBytes(bytes);
        const int made = callsSeen;
        failingCall = 0;
        if (song) {
            // Fewer calls than the one to fail: every allocation has been tried.
            ASSERT_LT(made, call) << "a load succeeded although its allocation " << call << " failed";
            break;
        }
        const std::string reason = failureReason();
        EXPECT_EQ(reason.rfind("out of memory for ", 0), 0u) << "allocation " << call << ": " << reason;
        reasons.push_back(reason);
        ASSERT_LT(call, 1000) << "the loader never stopped allocating";
    }
    // The song, its patterns, its instruments, each pattern, each sample
    // record, the sample frames and the 8-bit samples' bytes.
    EXPECT_GE(call, 10);
    auto said = [&](const char* words) {
        for (const std::string& reason : reasons)
            if (reason.find(words) != std::string::npos) return true;
        return false;
    };
    for (const char* words : {"the song", "the patterns", "the instruments", "rows of pattern", "instrument 1's sample 1",
                              "frames of instrument 1's sample 2"})
        EXPECT_TRUE(said(words)) << "no refusal named " << words;

    // After all that, the same bytes load as before.
    const ModulePtr again = loadBytes(bytes);
    ASSERT_TRUE(again) << failureReason();
    EXPECT_EQ(again->songLength, whole->songLength);
    EXPECT_EQ(again->instrumentCount, whole->instrumentCount);
}
