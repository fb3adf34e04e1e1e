// Byte scans of the hot path: zero tests and equal-neighbour masks, 32, 16 or
// 8 bytes at a time. The AVX2 forms are chosen at load time when the
// processor has them; SSE2 is the x86-64 baseline; other targets use words.
#include <bit>
#include <cstring>

#include "context/context.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define INKBAND_X86 1
#endif

namespace inkband::detail {
namespace {

uint64_t loadWord(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// ---- Portable -------------------------------------------------------------

[[maybe_unused]] int32_t firstNonZeroWords(const uint8_t* data, int32_t first, int32_t last) {
    int32_t i = first;
    for (; i + 8 <= last + 1; i += 8)
        if (loadWord(data + i) != 0) break;
    for (; i <= last; ++i)
        if (data[i] != 0) return i;
    return -1;
}

[[maybe_unused]] int32_t lastNonZeroWords(const uint8_t* data, int32_t first, int32_t last) {
    int32_t i = last;
    for (; i - 8 >= first - 1; i -= 8)
        if (loadWord(data + i - 7) != 0) break;
    for (; i >= first; --i)
        if (data[i] != 0) return i;
    return -1;
}

[[maybe_unused]] uint64_t equalNeighboursBytewise(const uint8_t* data) {
    uint64_t mask = 0;
    for (int t = 0; t < 64; ++t) mask |= uint64_t{data[t] == data[t + 1]} << t;
    return mask;
}

#if INKBAND_X86
// ---- SSE2 -----------------------------------------------------------------

uint32_t zeroMask16(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

int32_t firstNonZeroSse2(const uint8_t* data, int32_t first, int32_t last) {
    int32_t i = first;
    for (; i + 16 <= last + 1; i += 16) {
        const uint32_t inked = ~zeroMask16(data + i) & 0xFFFF;
        if (inked != 0) return i + std::countr_zero(inked);
    }
    for (; i <= last; ++i)
        if (data[i] != 0) return i;
    return -1;
}

int32_t lastNonZeroSse2(const uint8_t* data, int32_t first, int32_t last) {
    int32_t end = last + 1;  // exclusive
    for (; end - 16 >= first; end -= 16) {
        const uint32_t inked = ~zeroMask16(data + end - 16) & 0xFFFF;
        if (inked != 0) return end - 16 + 31 - std::countl_zero(inked);
    }
    for (int32_t i = end - 1; i >= first; --i)
        if (data[i] != 0) return i;
    return -1;
}

uint64_t equalNeighboursSse2(const uint8_t* data) {
    uint64_t mask = 0;
    for (int t = 0; t < 64; t += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + t));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + t + 1));
        mask |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))} << t;
    }
    return mask;
}

// ---- AVX2 -----------------------------------------------------------------

__attribute__((target("avx2"))) uint32_t zeroMask32(const uint8_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

__attribute__((target("avx2"))) int32_t firstNonZeroAvx2(const uint8_t* data, int32_t first,
                                                         int32_t last) {
    int32_t i = first;
    for (; i + 32 <= last + 1; i += 32) {
        const uint32_t inked = ~zeroMask32(data + i);
        if (inked != 0) return i + std::countr_zero(inked);
    }
    return firstNonZeroSse2(data, i, last);
}

__attribute__((target("avx2"))) int32_t lastNonZeroAvx2(const uint8_t* data, int32_t first,
                                                        int32_t last) {
    int32_t end = last + 1;
    for (; end - 32 >= first; end -= 32) {
        const uint32_t inked = ~zeroMask32(data + end - 32);
        if (inked != 0) return end - 32 + 31 - std::countl_zero(inked);
    }
    return lastNonZeroSse2(data, first, end - 1);
}

__attribute__((target("avx2"))) uint64_t equalNeighboursAvx2(const uint8_t* data) {
    uint64_t mask = 0;
    for (int t = 0; t < 64; t += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + t));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + t + 1));
        mask |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)))} << t;
    }
    return mask;
}
#endif

struct Kernels {
    int32_t (*firstNonZero)(const uint8_t*, int32_t, int32_t);
    int32_t (*lastNonZero)(const uint8_t*, int32_t, int32_t);
    uint64_t (*equalNeighbours)(const uint8_t*);
    const char* name;
};

Kernels chooseKernels() {
#if INKBAND_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return {firstNonZeroAvx2, lastNonZeroAvx2, equalNeighboursAvx2, "avx2"};
    return {firstNonZeroSse2, lastNonZeroSse2, equalNeighboursSse2, "sse2"};
#else
    return {firstNonZeroWords, lastNonZeroWords, equalNeighboursBytewise, "portable"};
#endif
}

const Kernels kernels = chooseKernels();

}  // namespace

int32_t firstNonZeroByte(const uint8_t* data, int32_t first, int32_t last) noexcept {
    return kernels.firstNonZero(data, first, last);
}

int32_t lastNonZeroByte(const uint8_t* data, int32_t first, int32_t last) noexcept {
    return kernels.lastNonZero(data, first, last);
}

uint64_t equalNeighbourMask(const uint8_t* data) noexcept { return kernels.equalNeighbours(data); }

const char* byteScanKernels() noexcept { return kernels.name; }

}  // namespace inkband::detail
