// The installer's checksum of a file.
#include "tools/install/checksum.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zk {
namespace {

namespace fs = std::filesystem;

class Checksum : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-checksum-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::vector<uint8_t>& bytes) {
        const std::string p = (dir / "F").string();
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    fs::path dir;
};

TEST_F(Checksum, SmallFiles) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t sum;
    };
    const Case cases[] = {
        {{}, 0},
        {{200}, 0},               // the last byte is never counted
        {{1, 2, 3, 4}, 2},        // 1 + 2 x 2 - 3
        {{1, 2, 3, 4, 5, 6}, 16}, // 1 + 4 - 3, then 4 + 2 x 5: the cycle starts again
        {{0, 0, 255, 9}, -255},   // subtraction goes below zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileChecksum(write(c.bytes)), c.sum) << c.bytes.size() << " bytes";
}

TEST_F(Checksum, MissingFileOrDirectoryIsMinusOne) {
    EXPECT_EQ(fileChecksum((dir / "GONE").string()), -1);
    EXPECT_EQ(fileChecksum(dir.string()), -1);
}

TEST_F(Checksum, WeightsRunOnAcrossChunksAndADotPerChunk) {
    // Two full chunks, one byte more, and the last byte that is not counted.
    std::vector<uint8_t> bytes(2 * INSTALL_CHUNK + 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    uint64_t index = 0;
    const int32_t expected = addToChecksum(0, index, bytes.data(), bytes.size() - 1);
    int dots = 0;
    EXPECT_EQ(fileChecksum(write(bytes), [&] { ++dots; }), expected);
    EXPECT_EQ(dots, 3); // 15000, 15000 and the one byte before the last
}

TEST(ChecksumSum, WrapsAtThirtyTwoBits) {
    // 2 x 255 per three bytes, near INT32_MAX it wraps as a 32-bit sum does.
    const uint8_t bytes[] = {255, 255, 0};
    uint64_t index = 0;
    int32_t sum = addToChecksum(INT32_MAX, index, bytes, 3);
    EXPECT_EQ(sum, static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) + 3u * 255u));
    EXPECT_LT(sum, 0);
}

TEST(ChecksumSum, ChunkBoundaryKeepsTheCycle) {
    const uint8_t bytes[] = {10, 20, 30, 40, 50};
    uint64_t index = 0;
    int32_t whole = addToChecksum(0, index, bytes, 5);
    index = 0;
    int32_t part = addToChecksum(0, index, bytes, 2);
    part = addToChecksum(part, index, bytes + 2, 3);
    EXPECT_EQ(part, whole);
    EXPECT_EQ(whole, 10 + 40 - 30 + 40 + 100);
}

} // namespace
} // namespace zk
