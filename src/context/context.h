// Context subsystem: the per-job record behind the handle, its buffers and the
// output list through which stream pieces reach the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inkband/output.h"

namespace inkband::detail {

constexpr int kMaxPlanes = 10;
constexpr int kMaxSourcePlanes = 5;
constexpr int kOutputItemCapacity = INKBAND_MAX_OUTPUT_ITEMS;
constexpr int32_t kCommandNodeCapacity = 80;

// ---- Platform memory --------------------------------------------------------
// Every allocation of the module goes through these two. Memory comes back
// zero-filled; releasing null does nothing.
void* allocateZeroed(size_t size) noexcept;
void release(void* block) noexcept;

// Test hooks (not exported from the shared library): make the n-th allocation
// from now on fail (1 = the next one; 0 = never), and count what is live.
namespace testing {
void failAllocationAt(uint64_t n) noexcept;
uint64_t allocationCount() noexcept;   // allocations attempted since start
int64_t liveAllocations() noexcept;    // allocated minus released
// Called with the size of every allocation attempted (null: none).
using AllocationObserver = void (*)(size_t size);
void observeAllocations(AllocationObserver observer) noexcept;
}  // namespace testing

// ---- Records ----------------------------------------------------------------

struct BufferNode {
    uint8_t* data;
    BufferNode* next;
    uint8_t* cursor;
    int32_t capacity;
    int32_t savedLength;
};

// Whether a row holds ink. The values are those of the extent routines'
// results (findByteExtent), which tests share.
enum class RowInk : int16_t { kBlank = 1, kInked = -2 };
using enum RowInk;

struct LineExtent {
    int32_t firstByte;
    int32_t lastByte;
    int16_t rowInBlock;  // -1 in `cur` while the block holds no row
    int32_t block;       // block number: row / blockHeight
    RowInk ink;
};

struct LineSlot {
    const uint8_t* data;
    int16_t width;
    int16_t start;
    int16_t rightMargin;
};

// Bytes first .. end-1 of a buffer; empty when end <= first.
struct ByteRange {
    int32_t first;
    int32_t end;
};

struct PlaneState {
    BufferNode blockBuffer;  // the raster block command being built
    LineExtent cur;
    LineExtent next;
    int16_t bitsShift;
    int16_t outBitsShift;
};

struct OutputListStore {
    OutputList* list;
    OutputItem* itemArray;
};

// Where the context stands in the call sequence; the interface's tables give
// the numbers their meaning.
struct CallState {
    int16_t state;
    int16_t sequence;
};

// What the last output operation was, for its completion (lastOutcome).
enum class Outcome : int16_t {
    kNoOperation = 0,
    kRowInBlock = 1,      // the row continues the block being built
    kRowStartsPage = 2,   // the page's first row, in a block after block 0
    kRowStartsBlock = 3,  // the row starts a later block; the finished one went out
    kFlushed = 4,
    kFed = 5,
};
using enum Outcome;

// Whether the current page's header went out (the value 2 is the one the
// record has always held for it).
enum class HeaderState : int16_t { kNotSent = 0, kSent = 2 };

}  // namespace inkband::detail

// The opaque type of the public header.
struct OutputContext {
    inkband::detail::OutputListStore* listStore;
    inkband::detail::PlaneState planes[inkband::detail::kMaxPlanes];
    inkband::detail::BufferNode carry[inkband::detail::kMaxPlanes];
    inkband::detail::BufferNode commandChain;
    inkband::detail::LineSlot lines[inkband::detail::kMaxPlanes];
    int16_t blockHeight;
    inkband::detail::Outcome lastOutcome;
    inkband::detail::HeaderState headerState;
    int16_t lastPlaneSet;
    bool directMode;     // the job or the page set up asked for direct mode
    int32_t formFeedArg;
    int32_t pendingSkip;
    int16_t inkSet;
    int16_t planeCount;
    int16_t sourcePlaneCount;
    int16_t levelTableSet;
    inkband::detail::CallState* callState;
    uint8_t* lineBuffers[inkband::detail::kMaxPlanes];
    // The only bytes of each line buffer that may be non-zero (ink set 6
    // clears just these before converting a row).
    inkband::detail::ByteRange lineInk[inkband::detail::kMaxPlanes];
    int16_t lineWidth;     // of the page set up; rows wider than this are refused
    int32_t lastRow;       // y of the page's last accepted row, -1 before the first
    bool hasPageBuffers;   // every buffer of the page is in place
};

namespace inkband::detail {

// ---- Lifetime ---------------------------------------------------------------

// Creates a context with its list, item array and command head (the interface
// adds the call state). Returns null (with nothing left allocated) when an
// allocation fails.
OutputContext* createContext() noexcept;
// Releases everything the context owns, then the context.
void destroyContext(OutputContext* context) noexcept;
// Releases every plane's block chain, carry storage and line buffer.
void releasePageBuffers(OutputContext& context) noexcept;

// ---- Buffer chains ----------------------------------------------------------

BufferNode* appendNode(BufferNode& last, int32_t capacity) noexcept;
void freeChain(BufferNode& head) noexcept;
BufferNode* findFreeNode(BufferNode& head) noexcept;
// Makes sure the chain holds at least `count` free nodes, appending 80-byte
// nodes as needed; false when an allocation failed (the chain stays valid).
bool reserveFreeNodes(BufferNode& head, int count) noexcept;
// Releases every node after the head and rewinds the head.
void rewindChain(BufferNode& head) noexcept;

inline int32_t nodeSize(const BufferNode& node) noexcept {
    return static_cast<int32_t>(node.cursor - node.data);
}

// ---- Output list ------------------------------------------------------------

void beginOutputList(OutputContext& context) noexcept;
void addOutputItem(OutputContext& context, const BufferNode& node) noexcept;
// Points the list at the item array and hands it to the host.
void publishOutputList(OutputContext& context, OutputList** out) noexcept;

}  // namespace inkband::detail
