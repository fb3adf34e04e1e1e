// The byte scans of the hot path, every kernel against the plain definition.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "context/bytescan.h"
#include "support/kernels.h"
#include "support/seed.h"

namespace inkband::detail {
namespace {

using Bytes = std::vector<uint8_t>;

// The reference for the forward scan: both bounds are inclusive, and -1 means that no byte in the
// range is set.
int32_t firstNonZeroPlain(const Bytes& data, int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i)
        if (data[static_cast<size_t>(i)] != 0) return i;
    return -1;
}

// The index must be signed: with `first` 0 and nothing set, it ends the loop by reaching -1.
int32_t lastNonZeroPlain(const Bytes& data, int32_t first, int32_t last) {
    for (int32_t i = last; i >= first; --i)
        if (data[static_cast<size_t>(i)] != 0) return i;
    return -1;
}

TEST(ByteScans, ZeroScansFindTheOutermostInkedBytes) {
    // Rows sized exactly, so that a read past either end trips the sanitizer.
    test::forEachByteScanKernel([] {
        // The sizes lie on and around 16, 64 and 128 bytes, so whole blocks and leftover tails are
        // both scanned.
        for (int32_t size : {1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 300}) {
            // -1 stands for a row with no inked byte, where both scans must return -1.
            for (int32_t inked = -1; inked < size; ++inked) {
                Bytes row(static_cast<size_t>(size), 0);
                if (inked >= 0) row[static_cast<size_t>(inked)] = 0x40;
                for (int32_t first : {0, 1, size / 2}) {
                    // Both ends move inwards, so the inked byte can lie outside the range and must
                    // then be ignored: size 64 with `first` 32 scans bytes 32 to 47.
                    const int32_t last = size - 1 - first / 2;
                    if (first > last) continue;
                    ASSERT_EQ(firstNonZeroByte(row.data(), first, last), firstNonZeroPlain(row, first, last))
                        << "size " << size << " inked " << inked << " first " << first;
                    ASSERT_EQ(lastNonZeroByte(row.data(), first, last), lastNonZeroPlain(row, first, last))
                        << "size " << size << " inked " << inked << " first " << first;
                }
            }
        }
    });
}

// Bit t says whether byte t equals byte t + 1, so the row 2, 2, 1 sets bit 0 alone. The generator
// restarts from the same seed for each kernel, which gives them all the same rows.
TEST(ByteScans, EqualNeighbourWordsMarkEveryEqualPairAndNothingPastTheRow) {
    const uint32_t seed = test::seed();
    test::forEachByteScanKernel([seed] {
        std::mt19937 rng(seed);
        for (size_t size = 0; size < 300; ++size) {
            Bytes row(size);
            for (auto& byte : row) byte = static_cast<uint8_t>(rng() % 3);  // many equal neighbours
            // Filled with ones, so a word that the kernel fails to write shows up as wrong bits.
            std::vector<uint64_t> words(equalNeighbourWordCount(size), ~uint64_t{0});
            equalNeighbourWords(row.data(), size, words.data());
            const size_t used = size / 64 + 1;  // the words holding bits 0 .. size - 1, then a zero one
            for (size_t t = 0; t < used * 64; ++t) {
                // The last byte has no right neighbour, so its bit must be clear; testing the
                // bound first also keeps row[t + 1] inside the row.
                const bool expected = t + 1 < size && row[t] == row[t + 1];
                ASSERT_EQ(((words[t / 64] >> (t % 64)) & 1) != 0, expected) << "size " << size << " bit " << t;
            }
            // The word after the one with the last bit must be zero too. At size 63 the loop above
            // reads word 0 only, so word 1 is checked here; at size 64 the loop has already
            // covered it. Size 0 is left out because size - 1 would wrap.
            if (size > 0) {
                ASSERT_EQ(words[(size - 1) / 64 + 1], 0u) << "size " << size;
            }
        }
    });
}

TEST(ByteScans, UnknownKernelsChangeNothing) {
    // Kept as a string, so the comparison after the refused call is by text.
    const std::string chosen = byteScanKernels();
    EXPECT_FALSE(testing::useByteScanKernels("neon"));
    EXPECT_EQ(byteScanKernels(), chosen);
}

}  // namespace
}  // namespace inkband::detail
