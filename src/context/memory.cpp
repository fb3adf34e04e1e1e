// Zero-initialising allocation of the platform, with a counting hook that lets
// tests fail any chosen allocation.
#include <atomic>
#include <cstdlib>

#include "context/context.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace inkband::detail {
namespace {

// Counts calls of allocateZeroed, failed ones included. Attempt numbers start at 1, which leaves 0
// free to mean "none" in failAt.
std::atomic<uint64_t> attempts{0};
std::atomic<uint64_t> failAt{0};   // absolute attempt number that fails; 0: none
// Raised for a block really obtained and lowered when a non-null one is released, so a balanced
// sequence brings it back to where it began.
std::atomic<int64_t> live{0};
std::atomic<testing::AllocationObserver> observer{nullptr};

void* platformAllocate(size_t size) noexcept {
#if defined(_WIN32)
    // GMEM_FIXED yields a plain pointer instead of a handle that must be locked first.
    return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
#else
    return std::calloc(1, size);
#endif
}

void platformRelease(void* block) noexcept {
#if defined(_WIN32)
    GlobalFree(block);
#else
    std::free(block);
#endif
}

}  // namespace

void* allocateZeroed(size_t size) noexcept {
    const uint64_t attempt = attempts.fetch_add(1, std::memory_order_relaxed) + 1;
    // Runs before the failure check, so the observer also sees the size of an attempt that is made
    // to fail.
    if (auto observe = observer.load(std::memory_order_relaxed)) observe(size);
    if (attempt == failAt.load(std::memory_order_relaxed)) return nullptr;
    void* block = platformAllocate(size);
    if (block != nullptr) live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    live.fetch_sub(1, std::memory_order_relaxed);
    platformRelease(block);
}

namespace testing {

void failAllocationAt(uint64_t n) noexcept {
    // n counts from now: after 10 attempts, n = 3 stores 13 and the third call from here fails.
    // The test is for equality, so later attempts go through again without a reset.
    failAt.store(n == 0 ? 0 : attempts.load(std::memory_order_relaxed) + n,
                 std::memory_order_relaxed);
}

uint64_t allocationCount() noexcept { return attempts.load(std::memory_order_relaxed); }

int64_t liveAllocations() noexcept { return live.load(std::memory_order_relaxed); }

void observeAllocations(AllocationObserver observe) noexcept {
    observer.store(observe, std::memory_order_relaxed);
}

}  // namespace testing
}  // namespace inkband::detail
