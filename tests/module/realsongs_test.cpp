// Real songs from other authors load with the counts their headers give.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/module/invariants.h"
#include "tests/module/loadhelpers.h"

namespace {

// A file that cannot be opened yields an empty vector, which the size check in the test then
// rejects.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a little-endian 16-bit value with no bounds check, so callers rely on the size check made
// before it.
uint16_t at16(const std::vector<uint8_t>& bytes, size_t offset) { return uint16_t(bytes[offset] | bytes[offset + 1] << 8); }

}  // namespace

TEST(RealSongs, LoadWithTheCountsOfTheirHeaders)
{
    struct Case {
        const char* file;
        int samples;        // counted by hand from the instrument headers
    } cases[] = {
        {"mzx-bit_loader.xm", 4},
        {"milky-theday.xm", 7},
        {"milky-universalnetwork2_real.xm", 16},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = readFile(std::string(FH_TESTDATA_XM) + "/" + c.file);
        // 336 bytes cover the header words at 64 to 79 and an order table of up to 256 entries
        // starting at 80 (80 + 256 = 336).
        ASSERT_GT(bytes.size(), 336u) << c.file;
        ModulePtr song = loadBytes(bytes);
        ASSERT_TRUE(song) << c.file;
        EXPECT_EQ(checkSongInvariants(*song), "") << c.file;
        // Each header word is compared as stored in the file, from songLength at 64 through
        // defaultBpm at 78, two bytes apart.
        EXPECT_EQ(song->songLength, at16(bytes, 64)) << c.file;
        EXPECT_EQ(song->restartPosition, at16(bytes, 66)) << c.file;
        EXPECT_EQ(song->channelCount, at16(bytes, 68)) << c.file;
        EXPECT_EQ(song->patternSlotCount, at16(bytes, 70)) << c.file;
        EXPECT_EQ(song->instrumentCount, at16(bytes, 72)) << c.file;
        EXPECT_EQ(song->flags, at16(bytes, 74)) << c.file;
        EXPECT_EQ(song->defaultSpeed, at16(bytes, 76)) << c.file;
        EXPECT_EQ(song->defaultBpm, at16(bytes, 78)) << c.file;
        // The order table is one byte per entry from offset 80, and only songLength entries are
        // compared.
        for (int i = 0; i < song->songLength; ++i) EXPECT_EQ(song->orderTable[i], bytes[80 + size_t(i)]) << c.file;
        int samples = 0;
        // The samples of all instruments are summed, so an instrument that is read with too few or
        // too many samples changes the total.
        for (int i = 0; i < song->instrumentCount; ++i) samples += song->instruments[i].sampleCount;
        EXPECT_EQ(samples, c.samples) << c.file;
        // Every sample has sound in it: a misplaced read would leave some
        // empty or all at one value.
        for (int i = 0; i < song->instrumentCount; ++i) {
            const Instrument& in = song->instruments[i];
            for (int s = 0; s < in.sampleCount; ++s) {
                const Sample& sample = *in.samples[s];
                ASSERT_GT(sample.length, 0u) << c.file << " instrument " << i;
                bool varies = false;
                // The scan starts at frame 1 and stops at the first frame that differs from frame
                // 0, so a one-frame sample never counts as varying.
                for (uint32_t f = 1; f < sample.length && !varies; ++f) varies = sample.data[f] != sample.data[0];
                EXPECT_TRUE(varies) << c.file << " instrument " << i << " sample " << s;
            }
        }
    }
}
