// Encoding subsystem: line records and their run-length coder, raster blocks
// and their emission, block continuation and completion, and the page end.
#pragma once

#include <array>
#include <cstdint>

#include "context/context.h"
#include "inkband/output.h"
#include "modes/modes.h"

namespace inkband::detail {

constexpr uint8_t kEsc = 0x1B;
constexpr int16_t kBlockHeight = 16;        // rows per block in every usable mode
constexpr int32_t kBlockHeaderSize = 5;     // ESC ( F and the 16-bit length
constexpr int32_t kMaxBlockLength = 65535;  // what the length field can describe
constexpr int32_t kMaxSkipPerCommand = 32767;
constexpr int32_t kBlankRecordSize = 2;
constexpr uint8_t kFormFeed = 0x0C;
constexpr std::array<uint8_t, 5> kEmptyBlockCommand{kEsc, '(', 'F', 0x00, 0x00};

// ---- Run-length coder and line records --------------------------------------

// Most bytes the coder writes for `count` source bytes.
constexpr int32_t maxEncodedSize(int32_t count) { return count + (count + 125) / 126; }
// Most bytes a line record takes for a row whose coded part ends within its
// first `rowBytes` bytes.
constexpr int32_t maxLineRecordSize(int32_t rowBytes) {
    return rowBytes <= 0 ? kBlankRecordSize : 3 + maxEncodedSize(rowBytes);
}

// Bytes past its output that encodeRuns may overwrite (with bytes of no
// meaning) when it copies literal stretches a whole vector at a time. Block and
// carry buffers have this much room after their capacity.
constexpr int32_t kCoderSlack = 32;

// PackBits-codes `count` bytes of `source` into `destination`, which has room
// for maxEncodedSize(count) + kCoderSlack bytes. Returns the bytes written;
// the room after them may have been overwritten. Reads only source[0 .. count - 1].
uint16_t encodeRuns(uint8_t* destination, const uint8_t* source, uint16_t count) noexcept;
// The byte-at-a-time coder that encodeRuns must match exactly (its oracle).
uint16_t encodeRunsPlain(uint8_t* destination, const uint8_t* source, uint16_t count) noexcept;
// What encodeRuns would write, without writing.
uint16_t encodedSize(const uint8_t* source, uint16_t count) noexcept;

// Exact size of the line record of `extent` over `row`. When `exactLimit` is
// not negative and the cheap bound already stays within it, the bound is
// returned instead of scanning the row.
int32_t lineRecordSize(const LineExtent& extent, const uint8_t* row,
                       int32_t exactLimit) noexcept;
void appendLineRecord(const LineExtent& extent, BufferNode& blockBuffer,
                      const uint8_t* row) noexcept;
void appendBlankRecords(BufferNode& blockBuffer, int count) noexcept;
uint16_t blockLength(const BufferNode& blockBuffer) noexcept;
void emptyBlock(BufferNode& blockBuffer) noexcept;

// ---- Block emission ----------------------------------------------------------

enum Selection : int16_t {
    kSelectNone = 0, kSelectK = 1, kSelectLightK = 2, kSelectBothK = 3, kSelectAll = 4,
};

// Commands needed to skip `blocks` blocks.
constexpr int32_t skipCommandCount(int32_t blocks) {
    return blocks <= 0 ? 0 : (blocks - 1) / kMaxSkipPerCommand + 1;
}

// The plane-set selection of the blocks in the block buffers, each holding
// `records` line records.
int16_t blockSelection(const OutputContext& context, int32_t records) noexcept;

// Command nodes and output items one emitBlock takes, with the blocks in their
// buffers holding `records` records each.
struct EmitCost {
    int nodes;
    int items;
};
EmitCost emitCost(const OutputContext& context, int32_t records) noexcept;

void emitBlock(OutputContext& context) noexcept;
void queueRasterSkip(OutputContext& context, int32_t blocks) noexcept;
uint16_t writeRasterSkip(int16_t count, uint8_t* destination) noexcept;

// ---- Block continuation and completion ---------------------------------------

void continueBlock(OutputContext& context) noexcept;
void completeBlock(OutputContext& context) noexcept;
void padToBlockEnd(OutputContext& context, int plane) noexcept;
void commitRow(OutputContext& context) noexcept;
void commitCarry(OutputContext& context) noexcept;

// ---- Page start ---------------------------------------------------------------

// Capacity of a block or carry buffer for rows of at most `lineBytes` bytes:
// the block header plus room for a full block of worst-case records, never
// more than the 16-bit length field can describe.
int32_t blockCapacityFor(int32_t lineBytes) noexcept;

// The work of OutputInitPart after its call-sequence check: lays the page out,
// makes its buffers (-108 and nothing changed when one cannot be made) and
// resets the page's bookkeeping.
int16_t setUpPage(OutputContext& context, const PrintParams& params) noexcept;

// ---- Page end ---------------------------------------------------------------

constexpr std::array<uint8_t, 12> pageHeader(int16_t blockHeight) {
    return {kEsc, '(', 'I', 0x01, 0x00, 0x01,
            kEsc, '(', 'J', 0x01, 0x00, static_cast<uint8_t>(blockHeight & 0xFF)};
}
// Queues the page header into a free command node.
void queuePageHeader(OutputContext& context) noexcept;

// Work of the page-end exports after their call-sequence check. The output
// list is begun by the caller. Each returns 0 or -108 (nothing changed).
int16_t flushPage(OutputContext& context) noexcept;
int16_t formFeedPage(OutputContext& context, int32_t value) noexcept;
void completeOperation(OutputContext& context) noexcept;

}  // namespace inkband::detail
