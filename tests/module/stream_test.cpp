// The stream-callback table, its wrappers, and the resource stream over the
// song compiled into the program.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "module/stream.h"
#include "module/xmloader.h"
#include "platform/messagebox.h"
#include "platform/resources.h"

extern const uint8_t embeddedSong[];
extern const uint32_t embeddedSongSize;

namespace {

// Fake callbacks that record how the wrappers call them.
struct CallLog {
    // Each fake appends its name and a semicolon, so one string comparison checks both which
    // callbacks ran and their order.
    std::string calls;
    void* lastHandle = nullptr;
    int32_t lastCount = 0, lastOffset = 0, lastMode = 0;
    void* lastDestination = nullptr;
};
CallLog callLog;
// Its address is a distinct non-null handle that the tests can recognise wherever a wrapper passes
// it on.
int fakeHandleStorage;
void* fakeHandle = &fakeHandleStorage;

void* fakeOpen(const char* name) { callLog.calls += std::string("open:") + name + ";"; return fakeHandle; }
void* failingOpen(const char*) { callLog.calls += "open;"; return nullptr; }
void fakeClose(void* handle) { callLog.calls += "close;"; callLog.lastHandle = handle; }
// The fixed 42 shows that the wrapper returns the callback's own count.
int32_t fakeRead(void* destination, int32_t count, void* handle)
{
    callLog.calls += "read;";
    callLog.lastDestination = destination;
    callLog.lastCount = count;
    callLog.lastHandle = handle;
    return 42;
}
// Returning the handle it was given mirrors resourceSeek, which returns its stream.
void* fakeSeek(void* handle, int32_t offset, int32_t mode)
{
    callLog.calls += "seek;";
    callLog.lastHandle = handle;
    callLog.lastOffset = offset;
    callLog.lastMode = mode;
    return handle;
}
int32_t fakeTell(void* handle) { callLog.calls += "tell;"; callLog.lastHandle = handle; return 77; }

// The stream points into bytes without owning them, so bytes must outlive it. The brace order is
// size, position, data.
ResourceStream streamOver(const std::vector<uint8_t>& bytes, int32_t position = 0)
{
    return ResourceStream{int32_t(bytes.size()), position, bytes.data()};
}

// The message box as these tests see it: the program is linked with
// --wrap for showMessageBox (tests/module/tests.cmake), so every call to it
// comes here first. While recording, the box is noted instead of shown;
// otherwise the real one runs.
bool recordingBoxes = false;

// The table the tests read through, as a player keeps its own.
StreamCallbacks streams{};

// Each recorded box as a pair of text and caption, in call order.
std::vector<std::pair<std::string, std::string>> messages;

}  // namespace

// showMessageBox(const char*, const char*), by its linker name.
extern "C" bool __real__Z14showMessageBoxPKcS0_(const char* text, const char* caption);
// Boxes pass to the real function unless recordingBoxes is set. While recording, the box is noted
// and true is returned as if it had been shown.
extern "C" bool __wrap__Z14showMessageBoxPKcS0_(const char* text, const char* caption)
{
    if (!recordingBoxes) return __real__Z14showMessageBoxPKcS0_(text, caption);
    messages.emplace_back(text, caption);
    return true;
}

// The value -1 registers all five callbacks. Values 0 to 4 each leave out one slot in turn.
TEST(StreamCallbacks, RegistrationIsAllOrNothing)
{
    for (int missing = -1; missing < 5; ++missing) {
        // A full registration first fills every slot, so an empty table afterwards shows that the
        // incomplete registration cleared it.
        registerStreamCallbacks(&streams, fakeOpen, fakeClose, fakeRead, fakeSeek, fakeTell);
        ASSERT_TRUE(streamCallbacksComplete(streams));
        registerStreamCallbacks(&streams, missing == 0 ? nullptr : fakeOpen, missing == 1 ? nullptr : fakeClose,
                                missing == 2 ? nullptr : fakeRead, missing == 3 ? nullptr : fakeSeek,
                                missing == 4 ? nullptr : fakeTell);
        const StreamCallbacks& t = streams;
        if (missing < 0) {
            EXPECT_TRUE(streamCallbacksComplete(streams));
            EXPECT_EQ(t.read, &fakeRead);
            EXPECT_EQ(t.tell, &fakeTell);
            continue;
        }
        EXPECT_FALSE(streamCallbacksComplete(streams)) << missing;
        // One missing callback leaves all five slots null, not just the missing one.
        EXPECT_TRUE(!t.open && !t.close && !t.read && !t.seek && !t.tell) << "slot " << missing << " missing";
    }
}

TEST(StreamCallbacks, WrappersPassTheirArgumentsThrough)
{
    registerStreamCallbacks(&streams, fakeOpen, fakeClose, fakeRead, fakeSeek, fakeTell);
    // The log is reset so that only the calls made by this test are compared.
    callLog = {};
    ModuleStream* stream = openModuleStream(streams, "REMIX2.XM");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->inner, fakeHandle);
    char buffer[4];
    EXPECT_EQ(readModuleStream(buffer, 3, stream), 42);
    EXPECT_EQ(callLog.lastDestination, buffer);
    EXPECT_EQ(callLog.lastCount, 3);
    EXPECT_EQ(callLog.lastHandle, fakeHandle);
    seekModuleStream(stream, -5, 2);
    EXPECT_EQ(callLog.lastOffset, -5);
    EXPECT_EQ(callLog.lastMode, 2);
    EXPECT_EQ(tellModuleStream(stream), 77);
    closeModuleStream(stream);
    // Each wrapper calls its callback exactly once, and close receives the same handle that open
    // returned.
    EXPECT_EQ(callLog.calls, "open:REMIX2.XM;read;seek;tell;close;");
    EXPECT_EQ(callLog.lastHandle, fakeHandle);
}

// With a null stream, read and tell return 0, and no callback runs.
TEST(StreamCallbacks, WrappersOnNoStreamDoNothing)
{
    registerStreamCallbacks(&streams, fakeOpen, fakeClose, fakeRead, fakeSeek, fakeTell);
    callLog = {};
    char buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(readModuleStream(buffer, 4, nullptr), 0);
    EXPECT_EQ(tellModuleStream(nullptr), 0);
    seekModuleStream(nullptr, 3, 0);
    closeModuleStream(nullptr);
    EXPECT_EQ(callLog.calls, "");
    // The buffer keeps its first byte, so read copied nothing.
    EXPECT_EQ(buffer[0], 1);
}

// loadModule calls open once itself, hence the second "open;". A failed open is never followed by
// close or read.
TEST(StreamCallbacks, FailedOpenGivesNoStreamAndNoSong)
{
    registerStreamCallbacks(&streams, failingOpen, fakeClose, fakeRead, fakeSeek, fakeTell);
    callLog = {};
    EXPECT_EQ(openModuleStream(streams, "x"), nullptr);
    EXPECT_EQ(loadModule(streams, "x"), nullptr);
    EXPECT_EQ(callLog.calls, "open;open;");
}

// Modes 0, 1 and 2 seek from the start, the current position and the end. The result is clamped to
// [0, size]: from 40, offset -10 with mode 1 gives 30.
TEST(ResourceStream, Seek)
{
    std::vector<uint8_t> bytes(100);
    struct Case {
        const char* name;
        int32_t from, offset, mode, to;
    } cases[] = {
        {"from the start", 40, 10, 0, 10},
        {"from the current position", 40, 10, 1, 50},
        {"back from the current position", 40, -10, 1, 30},
        {"from the end", 40, -1, 2, 99},
        {"to the end", 40, 0, 2, 100},
        {"past the end stops at the end", 40, 101, 0, 100},
        {"past the end from the current position", 90, 11, 1, 100},
        {"past the end from the end", 40, 5, 2, 100},
        {"before the start stops at the start", 40, -1, 0, 0},
        {"before the start from the current position", 40, -41, 1, 0},
        {"before the start from the end", 40, -101, 2, 0},
        {"far before the start", 40, INT32_MIN, 1, 0},
        {"far past the end", 40, INT32_MAX, 1, 100},
        {"only the low byte of the mode counts", 40, 7, 256, 7},
        {"mode 258 is from the end", 40, -3, 258, 97},
        {"unknown mode keeps the position", 40, 7, 3, 40},
        {"negative mode", 40, 7, -1, 40},
    };
    for (const Case& c : cases) {
        ResourceStream stream = streamOver(bytes, c.from);
        // Seek returns the stream itself, whatever the mode or offset.
        EXPECT_EQ(resourceSeek(&stream, c.offset, c.mode), &stream) << c.name;
        EXPECT_EQ(stream.position, c.to) << c.name;
        EXPECT_EQ(resourceTell(&stream), c.to) << c.name;
    }
}

// The amount copied is min(count, size - position) and never below zero: from 8, a count of 5
// gives 10 - 8 = 2.
TEST(ResourceStream, Read)
{
    std::vector<uint8_t> bytes(10);
    for (int i = 0; i < 10; ++i) bytes[size_t(i)] = uint8_t(i + 1);
    struct Case {
        const char* name;
        int32_t from, count, copied;
    } cases[] = {
        {"inside", 2, 3, 3},
        {"ending exactly at the end", 6, 4, 4},
        {"past the end is shortened", 8, 5, 2},
        {"at the end", 10, 1, 0},
        {"nothing", 3, 0, 0},
        {"negative count", 3, -1, 0},
        {"most negative count", 3, INT32_MIN, 0},
        {"huge count", 3, INT32_MAX, 7},
    };
    for (const Case& c : cases) {
        ResourceStream stream = streamOver(bytes, c.from);
        // Bytes still holding 0xEE after the read were not written.
        std::vector<uint8_t> buffer(16, 0xEE);
        EXPECT_EQ(resourceRead(buffer.data(), c.count, &stream), c.copied) << c.name;
        EXPECT_EQ(stream.position, c.from + c.copied) << c.name;
        for (int i = 0; i < 16; ++i) {
            // Byte p of the data holds p + 1, so the i-th copied byte must be from + i + 1.
            uint8_t want = i < c.copied ? uint8_t(c.from + i + 1) : 0xEE;
            EXPECT_EQ(buffer[size_t(i)], want) << c.name << " byte " << i;
        }
    }
    // A seek past the end, then a read: nothing.
    ResourceStream stream = streamOver(bytes);
    // The position clamps to 10, the end, so the read that follows copies nothing.
    resourceSeek(&stream, 50, 0);
    uint8_t one = 0xEE;
    EXPECT_EQ(resourceRead(&one, 1, &stream), 0);
    EXPECT_EQ(one, 0xEE);
}

TEST(ResourceStream, EmptyStreamReadsNothing)
{
    // An empty stream with no data: reads copy nothing, and seeks stay at 0.
    ResourceStream stream{0, 0, nullptr};
    uint8_t byte = 0xEE;
    EXPECT_EQ(resourceRead(&byte, 4, &stream), 0);
    resourceSeek(&stream, 3, 1);
    EXPECT_EQ(resourceTell(&stream), 0);
    EXPECT_EQ(byte, 0xEE);
}

// resourceOpen ignores the name it is given, and finding the song shows no box.
TEST(ResourceStream, OpensTheEmbeddedSongWhateverTheName)
{
    messages.clear();
    recordingBoxes = true;
    for (const char* name : {"REMIX2.XM", "", "anything"}) {
        auto* stream = static_cast<ResourceStream*>(resourceOpen(name));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->data, embeddedSong) << name;
        EXPECT_EQ(stream->size, int32_t(embeddedSongSize)) << name;
        EXPECT_EQ(stream->position, 0) << name;
        // Each open makes a stream that must be given back through resourceClose.
        resourceClose(stream);
    }
    recordingBoxes = false;
    EXPECT_TRUE(messages.empty());
}

// Type names match whole and without regard to case, and the number must match exactly.
TEST(ResourceStream, TypeNamesMatchWithoutRegardToCase)
{
    const uint8_t a[] = {1}, b[] = {2};
    // Both entries match "son" in any case, so only number 104 selects b.
    const ResourceEntry entries[] = {{"son", 103, a, 1}, {"SoN", 104, b, 1}};
    ResourceTable table{entries, 2};
    for (const char* type : {"son", "SON", "Son", "sOn"}) {
        const ResourceEntry* found = findResource(table, type, 104);
        ASSERT_NE(found, nullptr) << type;
        EXPECT_EQ(found->data, b) << type;
    }
    EXPECT_EQ(findResource(table, "sons", 104), nullptr);
    EXPECT_EQ(findResource(table, "so", 104), nullptr);
    EXPECT_EQ(findResource(table, "son", 105), nullptr);
    EXPECT_EQ(findResource(table, "wav", 104), nullptr);
    // The program's own table holds the song as "son" 104.
    EXPECT_NE(findResource(embeddedResources, "son", 104), nullptr);
}

TEST(ResourceStream, MissingResourceShowsTheBoxAndGivesAnEmptyStream)
{
    // The table is restored at the end so that later tests see the embedded song.
    ResourceTable saved = embeddedResources;
    const uint8_t other[] = {1, 2, 3};
    const ResourceEntry wrongNumber[] = {{"son", 105, other, 3}};
    // The resource is missing in two ways: in an empty table, and in a table whose only "son"
    // entry has the wrong number.
    for (ResourceTable table : {ResourceTable{nullptr, 0}, ResourceTable{wrongNumber, 1}}) {
        embeddedResources = table;
        messages.clear();
        recordingBoxes = true;
        auto* stream = static_cast<ResourceStream*>(resourceOpen("REMIX2.XM"));
        ASSERT_NE(stream, nullptr);
        // Instead of null, the missing resource yields a zero-size stream, which reads nothing.
        EXPECT_EQ(stream->size, 0);
        EXPECT_EQ(stream->position, 0);
        uint8_t byte = 0xEE;
        EXPECT_EQ(resourceRead(&byte, 1, stream), 0);
        ASSERT_EQ(messages.size(), 1u);
        // The text and caption are compared exactly as the code shows them.
        EXPECT_EQ(messages[0].first, " ");
        EXPECT_EQ(messages[0].second, "0");
        resourceClose(stream);

        // The loader then refuses the empty stream, and the reason is the
        // missing resource.
        registerStreamCallbacks(&streams, resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
        // loadModule opens the resource again, which shows a second box; this is why two messages
        // are expected.
        EXPECT_EQ(loadModule(streams, "REMIX2.XM"), nullptr);
        EXPECT_STREQ(failureReason(), "the song resource \"son\" 104 is missing from the program");
        EXPECT_EQ(messages.size(), 2u);
        recordingBoxes = false;
    }
    embeddedResources = saved;
}

TEST(ResourceStream, MessageBoxWithoutADisplayReturns)
{
    // No display in the environment: the box cannot be shown and must not wait.
    std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::string savedWayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // With neither display variable set, the box returns false without showing anything.
    EXPECT_FALSE(showMessageBox(" ", "0"));
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    if (!savedWayland.empty()) setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
}

TEST(ResourceStream, TheEmbeddedSongLoads)
{
    registerStreamCallbacks(&streams, resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
    Module* song = loadModule(streams, "REMIX2.XM");
    ASSERT_NE(song, nullptr);
    // The counts of the song's own header.
    EXPECT_EQ(song->songLength, embeddedSong[64] | embeddedSong[65] << 8);
    EXPECT_EQ(song->channelCount, embeddedSong[68] | embeddedSong[69] << 8);
    EXPECT_EQ(song->instrumentCount, embeddedSong[72] | embeddedSong[73] << 8);
    releaseModule(song);
    // A null song is accepted by releaseModule.
    releaseModule(nullptr);   // ignored
}
