// Byte scans of the hot path: zero tests and equal-neighbour masks, 32, 16 or
// 8 bytes at a time. The AVX2 forms are chosen at load time when the
// processor has them; SSE2 is the x86-64 baseline; other targets use words.
#include <bit>
#include <cstring>
#include <iterator>

#include "context/bytescan.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
// Finds the first or last non-zero byte of a range and marks equal neighbouring bytes, through
// interchangeable sets of kernels that give the same results. One set is picked during static
// initialisation and copied into a mutable global, through which the public functions at the end
// call. The zero scans cross blank stretches in large chunks, then in smaller ones, down to single
// bytes. No scan reads outside the range it is given, so rows need neither padding nor alignment.
#define INKBAND_X86 1
#endif

namespace inkband::detail {
namespace {

// The copy allows any alignment. Byte order does not matter, because callers only compare the word
// with zero.
uint64_t loadWord(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// ---- Portable -------------------------------------------------------------

[[maybe_unused]] int32_t firstNonZeroWords(const uint8_t* data, int32_t first, int32_t last) {
    int32_t i = first;
    // The bound keeps all eight bytes inside the range. For 0 .. 9 one word is tested at 0, then
    // bytes 8 and 9 singly. A non-zero word only ends this loop; the byte loop below finds the
    // position within it.
    for (; i + 8 <= last + 1; i += 8)
        if (loadWord(data + i) != 0) break;
    for (; i <= last; ++i)
        if (data[i] != 0) return i;
    return -1;
}

[[maybe_unused]] int32_t lastNonZeroWords(const uint8_t* data, int32_t first, int32_t last) {
    int32_t i = last;
    // Here i is the last byte of the word, so the word starts at i - 7 and the condition means i -
    // 7 >= first.
    for (; i - 8 >= first - 1; i -= 8)
        if (loadWord(data + i - 7) != 0) break;
    for (; i >= first; --i)
        if (data[i] != 0) return i;
    return -1;
}

// The equal-neighbour bits of one word: positions 0 .. 63 of `data`, reading
// data[0 .. 64].
using WordMask = uint64_t (*)(const uint8_t*);

// Whole words of equal-neighbour bits that can be read straight from the row.
constexpr size_t wholeWords(size_t count) { return count < 65 ? 0 : (count - 65) / 64 + 1; }

// The words of equalNeighbourWords after the `w` whole ones: the last from a
// zero-padded copy, so that nothing past the row is read, then a zero word.
void fillTailWords(WordMask wordMask, const uint8_t* data, size_t count, size_t w,
                   uint64_t* words) {
    const size_t base = w * 64;
    // One to 64 bytes are left here unless count is 0: a count of 65 gives one whole word and one
    // leftover byte, which has no neighbour. The kernels read 65 bytes, which the 80-byte copy
    // covers.
    if (base < count) {
        uint8_t tail[80] = {};
        std::memcpy(tail, data + base, count - base);
        const size_t pairs = count - base - 1;  // neighbours left in the row
        // The zero padding would match trailing zero bytes of the row, so bits from pairs upward
        // are cleared: three zero bytes have two pairs and keep bits 0 and 1. No pairs is handled
        // apart because shifting a 64-bit value by 64 is undefined.
        words[w++] = pairs == 0 ? 0 : wordMask(tail) & (~uint64_t{0} >> (64 - pairs));
    }
    // For an empty row this is word 0, the only one written.
    words[w] = 0;
}

[[maybe_unused]] uint64_t equalNeighboursBytewise(const uint8_t* data) {
    uint64_t mask = 0;
    for (int t = 0; t < 64; ++t) mask |= uint64_t{data[t] == data[t + 1]} << t;
    return mask;
}

[[maybe_unused]] void equalNeighbourWordsPortable(const uint8_t* data, size_t count,
                                                  uint64_t* words) {
    const size_t whole = wholeWords(count);
    for (size_t w = 0; w < whole; ++w) words[w] = equalNeighboursBytewise(data + w * 64);
    fillTailWords(equalNeighboursBytewise, data, count, whole, words);
}

#if INKBAND_X86
// ---- SSE2 -----------------------------------------------------------------

uint32_t zeroMask16(const uint8_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bit k is set when byte k is zero, so callers invert the mask to find ink.
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

// Non-zero bytes of 64 bytes at p, OR-ed into one vector: one branch per 64.
__m128i orOf64(const uint8_t* p) {
    const auto* v = reinterpret_cast<const __m128i*>(p);
    return _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                        _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
}

bool allZero128(__m128i v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}

int32_t firstNonZeroSse2(const uint8_t* data, int32_t first, int32_t last) {
    int32_t i = first;
    while (i + 64 <= last + 1 && allZero128(orOf64(data + i))) i += 64;
    for (; i + 16 <= last + 1; i += 16) {
        // Inverting also sets the upper 16 bits, which stand for no byte; unmasked, a blank vector
        // would look inked.
        const uint32_t inked = ~zeroMask16(data + i) & 0xFFFF;
        if (inked != 0) return i + std::countr_zero(inked);
    }
    for (; i <= last; ++i)
        if (data[i] != 0) return i;
    return -1;
}

int32_t lastNonZeroSse2(const uint8_t* data, int32_t first, int32_t last) {
    int32_t end = last + 1;  // exclusive
    while (end - 64 >= first && allZero128(orOf64(data + end - 64))) end -= 64;
    for (; end - 16 >= first; end -= 16) {
        const uint32_t inked = ~zeroMask16(data + end - 16) & 0xFFFF;
        // 31 minus the leading zeros is the highest set bit. For a mask of 0x0012 that is 31 - 27
        // = 4, so the result is byte 4 of this vector.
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
        // The same 16 bytes shifted by one, so lane k compares byte t + k with its right
        // neighbour. The last round reads up to data[64].
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + t + 1));
        mask |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))} << t;
    }
    return mask;
}

void equalNeighbourWordsSse2(const uint8_t* data, size_t count, uint64_t* words) {
    const size_t whole = wholeWords(count);
    for (size_t w = 0; w < whole; ++w) words[w] = equalNeighboursSse2(data + w * 64);
    fillTailWords(equalNeighboursSse2, data, count, whole, words);
}

// ---- AVX2 -----------------------------------------------------------------

__attribute__((target("avx2"))) uint32_t zeroMask32(const uint8_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

// Non-zero bytes of 128 bytes at p, OR-ed into one vector: one branch per 128.
__attribute__((target("avx2"))) bool allZero128Avx2(const uint8_t* p) {
    const auto* v = reinterpret_cast<const __m256i*>(p);
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
        _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3)));
    // The test gives 1 when the vector ANDed with itself is zero, that is, when all 128 bytes are
    // zero.
    return _mm256_testz_si256(any, any) != 0;
}

__attribute__((target("avx2"))) int32_t firstNonZeroAvx2(const uint8_t* data, int32_t first,
                                                         int32_t last) {
    int32_t i = first;
    while (i + 128 <= last + 1 && allZero128Avx2(data + i)) i += 128;
    for (; i + 32 <= last + 1; i += 32) {
        // All 32 bits stand for bytes here, so the inverted mask needs no trimming.
        const uint32_t inked = ~zeroMask32(data + i);
        if (inked != 0) return i + std::countr_zero(inked);
    }
    // Fewer than 32 bytes are left, possibly none. The base pointer is unchanged, so the index
    // returned still counts from data.
    return firstNonZeroSse2(data, i, last);
}

__attribute__((target("avx2"))) int32_t lastNonZeroAvx2(const uint8_t* data, int32_t first,
                                                        int32_t last) {
    int32_t end = last + 1;
    while (end - 128 >= first && allZero128Avx2(data + end - 128)) end -= 128;
    for (; end - 32 >= first; end -= 32) {
        const uint32_t inked = ~zeroMask32(data + end - 32);
        if (inked != 0) return end - 32 + 31 - std::countl_zero(inked);
    }
    // Turns the exclusive end back into the inclusive last index that the SSE2 form takes.
    return lastNonZeroSse2(data, first, end - 1);
}

__attribute__((target("avx2"))) uint64_t equalNeighboursAvx2(const uint8_t* data) {
    uint64_t mask = 0;
    for (int t = 0; t < 64; t += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + t));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + t + 1));
        // The mask comes back as a signed int that is negative when byte 31 matches. Without the
        // unsigned cast, widening would spread that sign over bits 32 to 63.
        mask |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)))} << t;
    }
    return mask;
}

__attribute__((target("avx2"))) void equalNeighbourWordsAvx2(const uint8_t* data, size_t count,
                                                            uint64_t* words) {
    const size_t whole = wholeWords(count);
    for (size_t w = 0; w < whole; ++w) words[w] = equalNeighboursAvx2(data + w * 64);
    fillTailWords(equalNeighboursAvx2, data, count, whole, words);
}
#endif

struct Kernels {
    int32_t (*firstNonZero)(const uint8_t*, int32_t, int32_t);
    int32_t (*lastNonZero)(const uint8_t*, int32_t, int32_t);
    void (*equalNeighbourWords)(const uint8_t*, size_t, uint64_t*);
    const char* name;
    bool avx2;
};

// Every set of kernels this build has, the best first.
constexpr Kernels kAllKernels[] = {
#if INKBAND_X86
    {firstNonZeroAvx2, lastNonZeroAvx2, equalNeighbourWordsAvx2, "avx2", true},
    {firstNonZeroSse2, lastNonZeroSse2, equalNeighbourWordsSse2, "sse2", false},
#endif
    {firstNonZeroWords, lastNonZeroWords, equalNeighbourWordsPortable, "portable", false},
};

bool isSupported(const Kernels& candidate) {
#if INKBAND_X86
    // Fills in the processor data that the next test reads, since this can run during static
    // initialisation.
    __builtin_cpu_init();
    if (std::strcmp(candidate.name, "avx2") == 0) return __builtin_cpu_supports("avx2");
#endif
    (void)candidate;
    return true;
}

Kernels chooseKernels() {
    for (const Kernels& candidate : kAllKernels)
        if (isSupported(candidate)) return candidate;
    // Not reached in practice, since the portable set at the end of the table is accepted on every
    // processor.
    return kAllKernels[std::size(kAllKernels) - 1];
}

// Initialised at run time, so no scan may be called from a static constructor that could run
// before this one. Reads take no lock.
Kernels kernels = chooseKernels();

}  // namespace

int32_t firstNonZeroByte(const uint8_t* data, int32_t first, int32_t last) noexcept {
    return kernels.firstNonZero(data, first, last);
}

int32_t lastNonZeroByte(const uint8_t* data, int32_t first, int32_t last) noexcept {
    return kernels.lastNonZero(data, first, last);
}

void equalNeighbourWords(const uint8_t* data, size_t count, uint64_t* words) noexcept {
    kernels.equalNeighbourWords(data, count, words);
}

const char* byteScanKernels() noexcept { return kernels.name; }

bool byteScansUseAvx2() noexcept { return kernels.avx2; }

bool testing::useByteScanKernels(const char* name) noexcept {
    for (const Kernels& candidate : kAllKernels)
        if (std::strcmp(candidate.name, name) == 0 && isSupported(candidate)) {
            // Replaces the whole record, so the three scans, the name and the AVX2 flag keep
            // belonging to one set.
            kernels = candidate;
            return true;
        }
    return false;
}

}  // namespace inkband::detail
