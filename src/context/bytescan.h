// Byte scans: the hot loops of row intake and coding, a vector at a time where
// the processor offers it (chosen once, at load). They read plain byte arrays
// and know nothing of the context.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inkband::detail {

// Index of the first / last non-zero byte among data[first .. last], or -1.
int32_t firstNonZeroByte(const uint8_t* data, int32_t first, int32_t last) noexcept;
int32_t lastNonZeroByte(const uint8_t* data, int32_t first, int32_t last) noexcept;
// Words of equal-neighbour bits of data[0 .. count - 1]: bit t % 64 of
// words[t / 64] is set when t + 1 < count and data[t] == data[t + 1]. The
// word after the one holding bit count - 1 is zero. Writes at most
// equalNeighbourWordCount(count) words and reads nothing past data[count - 1].
void equalNeighbourWords(const uint8_t* data, size_t count, uint64_t* words) noexcept;
constexpr size_t equalNeighbourWordCount(size_t count) { return count / 64 + 2; }
// "avx2", "sse2" or "portable": the kernels in use.
const char* byteScanKernels() noexcept;
// Whether they are the AVX2 ones: other vector code of the module follows.
bool byteScansUseAvx2() noexcept;

namespace testing {
// Switches every byte scan to the named kernels ("avx2", "sse2",
// "portable"); false, and nothing changed, where this build or processor has
// no such kernels. Not for use while other threads code rows.
bool useByteScanKernels(const char* name) noexcept;
}  // namespace testing

}  // namespace inkband::detail
