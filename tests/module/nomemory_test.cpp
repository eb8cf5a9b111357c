// A song refused for want of memory: every allocation the loader makes is
// failed in turn, and each refusal must say so, free what was already
// allocated (the sanitizer build's leak check sees what is not) and leave
// the next load unharmed. The loader's allocations are reached through a
// link-time wrapper of calloc (tests.cmake).
#include <gtest/gtest.h>

#include <algorithm>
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
    // record, the sample frames and the 8-bit samples' bytes, each refusal
    // in its own words and numbers: rows and pattern, frames (not bytes) and
    // sample, as the rich song has them.
    std::sort(reasons.begin(), reasons.end());
    reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
    std::vector<std::string> expected{
        "out of memory for the song",
        "out of memory for the patterns",
        "out of memory for the 8 rows of pattern 0",
        "out of memory for the 4 rows of pattern 1",
        "out of memory for the 2 rows of pattern 2",
        "out of memory for the instruments",
        "out of memory for instrument 1's sample 1",
        "out of memory for instrument 1's sample 2",
        "out of memory for the 32 frames of instrument 1's sample 1",
        "out of memory for the 24 frames of instrument 1's sample 2",
        "out of memory for instrument 3's sample 1",
        "out of memory for instrument 3's sample 2",
        "out of memory for the 40 frames of instrument 3's sample 1",
        "out of memory for the 8 frames of instrument 3's sample 2",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reasons, expected);
    EXPECT_GE(call, int(expected.size()));

    // After all that, the same bytes load as before.
    const ModulePtr again = loadBytes(bytes);
    ASSERT_TRUE(again) << failureReason();
    EXPECT_EQ(again->songLength, whole->songLength);
    EXPECT_EQ(again->instrumentCount, whole->instrumentCount);
}
