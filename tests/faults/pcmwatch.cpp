// Watches the PCM a show hands its sound device, as SDL's disk driver writes
// it into a pipe: pcmwatch STATUSFILE < pipe
//
// The device loops over one ring of 88400 frames that the streaming thread
// refills just behind the play position. A stretch of sound that is byte for
// byte what the device played one ring earlier was therefore not refilled:
// the stream fell behind. The ring design explains a few such blocks when the
// streaming thread is held up; it does not explain a whole ring of them (the
// thread stopped) nor sound that stops changing.
//
// Every 16 MiB, and at the end, STATUSFILE is replaced by one line:
//   bytes BYTES blocks N stale S silent Z longest-stale-run L
// where a block is 3536 bytes (884 frames), silent means all zero, and
// longest-stale-run counts consecutive stale blocks that are not silent.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t ringBytes = 88400 * 4;
constexpr size_t blockBytes = 884 * 4;
constexpr uint64_t statusEvery = 16u << 20;

struct Counts {
    uint64_t bytes = 0;
    uint64_t blocks = 0;
    uint64_t stale = 0;
    uint64_t silent = 0;
    uint64_t staleRun = 0;
    uint64_t longestStaleRun = 0;
};

void writeStatus(const std::string& path, const Counts& c)
{
    const std::string temporary = path + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) return;
    std::fprintf(file, "bytes %llu blocks %llu stale %llu silent %llu longest-stale-run %llu\n",
                 (unsigned long long)c.bytes, (unsigned long long)c.blocks,
                 (unsigned long long)c.stale, (unsigned long long)c.silent,
                 (unsigned long long)c.longestStaleRun);
    std::fclose(file);
    std::rename(temporary.c_str(), path.c_str());
}

bool allZero(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pcmwatch STATUSFILE < PCM\n");
        return 2;
    }
    const std::string status = argv[1];
    // The last ring of sound, as a circular buffer indexed by stream offset.
    std::vector<uint8_t> history(ringBytes, 0);
    std::vector<uint8_t> block(blockBytes);
    Counts counts;
    uint64_t nextStatus = statusEvery;
    size_t filled = 0;
    for (;;) {
        ssize_t got = read(0, block.data() + filled, blockBytes - filled);
        if (got < 0) {
            std::perror("pcmwatch: read");
            return 1;
        }
        if (got == 0) break;
        filled += size_t(got);
        if (filled < blockBytes) continue;
        filled = 0;

        const size_t at = size_t(counts.bytes % ringBytes);
        const bool silent = allZero(block.data(), blockBytes);
        // blockBytes divides ringBytes, so a block never wraps in the history.
        const bool sameAsRingBefore = counts.bytes >= ringBytes &&
                                      std::memcmp(history.data() + at, block.data(), blockBytes) == 0;
        std::memcpy(history.data() + at, block.data(), blockBytes);
        counts.bytes += blockBytes;
        ++counts.blocks;
        if (silent) {
            ++counts.silent;
        } else if (sameAsRingBefore) {
            ++counts.stale;
            ++counts.staleRun;
            if (counts.staleRun > counts.longestStaleRun) counts.longestStaleRun = counts.staleRun;
        } else {
            counts.staleRun = 0;
        }
        if (counts.bytes >= nextStatus) {
            writeStatus(status, counts);
            nextStatus += statusEvery;
        }
    }
    writeStatus(status, counts);
    return 0;
}
