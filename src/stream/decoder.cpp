// Page assembly: places decoded raster blocks on pages by the plane-set and
// skip commands, and splits the stream into pages.
#include <algorithm>
#include <limits>

#include "stream/detail.h"

namespace inkband::stream {
namespace {

using detail::Command;
using detail::CommandReader;

constexpr uint8_t kPageHeaderParam = 0x01;
constexpr size_t kSkipParamSize = 2;
constexpr int64_t kMaxSkip = 32767;
// What a kept row costs beside its bytes, counted against the total so that
// many tiny rows cannot outgrow it.
constexpr int64_t kRowBookkeeping = 64;

// Turns the command sequence into pages. run() pulls the commands and apply() enforces their order
// before passing each to its handler. Handlers share the open page, the current plane set with the
// plane due next, and the block position, which together decide where a raster block lands. A
// handler returns false once an error is recorded, and decoding stops there.
class StreamDecoder {
public:
    StreamDecoder(std::span<const uint8_t> stream, const DecodeOptions& options)
        : stream_(stream), options_(options) {
        // Row indexes are 32-bit.
        options_.maxRows = std::min<int64_t>(options_.maxRows, std::numeric_limits<int32_t>::max());
        // Auto searches the whole stream before decoding starts, so a single form feed anywhere
        // makes form feeds the page break for all of it, and headers then close no page.
        breakOnFormFeed_ = options.pageBreak == PageBreak::FormFeed ||
                           (options.pageBreak == PageBreak::Auto &&
                            detail::containsFormFeed(stream));
        result_.pageBreak = breakOnFormFeed_ ? PageBreak::FormFeed : PageBreak::Header;
    }

    DecodedStream run() {
        CommandReader reader(stream_);
        while (const std::optional<Command> command = reader.next()) {
            // Counted before the command is checked, so the stream totals include a command that
            // is then refused.
            tally(*command);
            if (!apply(*command)) return finish();
        }
        // The loop ends both at the end of the stream and at a reader error, so the two are told
        // apart here. On any error the pages already closed stay in the result, while the open one
        // is left out.
        if (reader.error()) {
            result_.error = reader.error();
            return finish();
        }
        // The last page is closed only if no command sequence is left half done.
        if (expectBlockHeight_) fail(stream_.size(), "stream ends after ESC ( I, expected ESC ( J");
        else if (setIndex_ != 0) fail(stream_.size(), "stream ends " + setInterruption());
        else closePage(stream_.size());
        return finish();
    }

private:
    // Moves the result out, so a decoder serves for one run.
    DecodedStream finish() { return std::move(result_); }

    // Returns false so that a handler can record the error and stop in one return statement.
    bool fail(size_t offset, std::string message) {
        result_.error = DecodeError{offset, std::move(message)};
        return false;
    }

    void tally(const Command& command) {
        CommandTally& total = result_.commands[static_cast<size_t>(command.kind)];
        ++total.count;
        total.bytes += command.size;
    }

    void tallyOnPage(const Command& command) {
        CommandTally& entry = page_->commands[static_cast<size_t>(command.kind)];
        ++entry.count;
        entry.bytes += command.size;
    }

    // Call only while setIndex_ is not 0; it then names the plane whose block is missing.
    std::string setInterruption() const {
        return "in the middle of plane set \"" + planeSetLabel(planeSet_) +
               "\": expected the raster block of plane " + planeLabel(planeSet_[setIndex_]);
    }

    bool apply(const Command& command) {
        // The check covers form feeds and further headers too, since it precedes all dispatch.
        if (expectBlockHeight_ && command.kind != CommandKind::BlockHeight)
            return fail(command.offset, "expected ESC ( J right after ESC ( I");
        // Within a set only raster blocks may follow. This keeps the plane set, the position and
        // the page from changing before every plane has its block.
        if (setIndex_ != 0 && command.kind != CommandKind::RasterBlock)
            return fail(command.offset, std::string(commandName(command.kind)) + " " +
                                            setInterruption());
        // These two kinds are handled before the page is opened below, because they decide for
        // themselves whether a page closes or opens.
        if (command.kind == CommandKind::FormFeed) return onFormFeed(command);
        if (command.kind == CommandKind::PageHeader) return onPageHeader(command);
        // A page can begin without a header: any other command opens one.
        if (!page_) openPage(command.offset);
        tallyOnPage(command);
        switch (command.kind) {
            case CommandKind::BlockHeight: return onBlockHeight(command);
            case CommandKind::PlaneSet: return onPlaneSet(command);
            case CommandKind::Skip: return onSkip(command);
            default: return onRasterBlock(command);
        }
    }

    // ---- Pages -----------------------------------------------------------------

    void openPage(size_t offset) {
        page_.emplace();
        page_->offset = offset;
        // The block height carries over from earlier pages, whereas the plane set is cleared and
        // must be given again before the first raster block.
        page_->blockHeight = blockHeight_;
        planeSet_.clear();
        setIndex_ = 0;
        position_ = 0;
        pageHasRaster_ = false;
    }

    void closePage(size_t end) {
        if (!page_) return;
        page_->end = end;
        // Planes were appended in the order their first blocks arrived; sorting gives a fixed
        // order whatever the stream did.
        std::sort(page_->planes.begin(), page_->planes.end(),
                  [](const PlaneImage& a, const PlaneImage& b) {
                      return planeOrder(a.letter) < planeOrder(b.letter);
                  });
        result_.pages.push_back(std::move(*page_));
        // A moved-from optional still holds a value, so the reset is what makes the next command
        // open a new page.
        page_.reset();
    }

    bool onFormFeed(const Command& command) {
        if (!page_) return true;
        tallyOnPage(command);
        // The page's end offset includes the form feed itself. When headers break pages, the form
        // feed is only tallied and the page stays open.
        if (breakOnFormFeed_) closePage(command.offset + command.size);
        return true;
    }

    bool onPageHeader(const Command& command) {
        if (command.params.size() != 1 || command.params[0] != kPageHeaderParam)
            return fail(command.offset, "ESC ( I must carry the single parameter 0x01");
        // A header closes the page only after a plane set, skip or block, so repeated headers at
        // the top of a page belong to that one page.
        if (page_ && pageHasRaster_ && !breakOnFormFeed_) closePage(command.offset);
        if (!page_) openPage(command.offset);
        tallyOnPage(command);
        expectBlockHeight_ = true;
        return true;
    }

    bool onBlockHeight(const Command& command) {
        if (!expectBlockHeight_)
            return fail(command.offset, "ESC ( J without the ESC ( I before it");
        expectBlockHeight_ = false;
        if (command.params.size() != 1 || command.params[0] == 0)
            return fail(command.offset, "ESC ( J must carry one non-zero byte, the rows per block");
        const int height = command.params[0];
        // Rows are placed at position times height, so a new height after stored sets would put
        // later blocks out of line with earlier ones. Before the first complete set the height may
        // still change.
        if (page_->blockSets != 0 && height != page_->blockHeight)
            return fail(command.offset, "block height changes from " +
                                            std::to_string(page_->blockHeight) + " to " +
                                            std::to_string(height) + " within a page");
        blockHeight_ = height;
        page_->blockHeight = height;
        return true;
    }

    // ---- Raster ------------------------------------------------------------------

    bool onPlaneSet(const Command& command) {
        const std::span<const uint8_t> letters = command.params;
        for (size_t i = 0; i < letters.size(); ++i)
            if (!isPlaneLetter(letters[i]))
                return fail(command.offset + detail::kCommandHeaderSize + i,
                            "ESC ( L: " + detail::hexByte(letters[i]) + " is no plane letter");
        if (!isKnownPlaneSet(letters))
            return fail(command.offset, "ESC ( L: \"" + planeSetLabel(letters) +
                                            "\" is not a plane set the printer takes");
        // Copied because the set stays in force for later commands, until another set or a new
        // page replaces it.
        planeSet_.assign(letters.begin(), letters.end());
        pageHasRaster_ = true;
        return true;
    }

    bool onSkip(const Command& command) {
        if (command.params.size() != kSkipParamSize)
            return fail(command.offset, "ESC ( e must carry 2 parameter bytes, not " +
                                            std::to_string(command.params.size()));
        // The count is big-endian: bytes 0x01 0x2C give 300.
        const int64_t count = (int64_t{command.params[0]} << 8) | command.params[1];
        if (count == 0 || count > kMaxSkip)
            return fail(command.offset + detail::kCommandHeaderSize,
                        "ESC ( e: skip count " + std::to_string(count) + " is not 1 .. 32767");
        // Skips count whole blocks, not rows: at height 16, skipping 3 from position 2 makes the
        // next block start at row 5 * 16 = 80. The row limit is tested when a block arrives there.
        position_ += count;
        page_->blocksSkipped += static_cast<uint64_t>(count);
        pageHasRaster_ = true;
        return true;
    }

    // The reference holds only until another plane is appended, since that can move the vector's
    // elements.
    PlaneImage& planeOf(uint8_t letter) {
        for (PlaneImage& plane : page_->planes)
            if (plane.letter == letter) return plane;
        page_->planes.push_back(PlaneImage{});
        page_->planes.back().letter = letter;
        return page_->planes.back();
    }

    bool onRasterBlock(const Command& command) {
        if (planeSet_.empty())
            return fail(command.offset, "raster block before any plane set on its page");
        if (blockHeight_ == 0)
            return fail(command.offset, "raster block before any block height (ESC ( J)");
        // At position 2 and height 16 the block covers rows 32 to 47. The limit is tested in 64
        // bits here, so storeRows() can narrow the row number to 32 bits.
        const int64_t lastRow = (position_ + 1) * blockHeight_ - 1;
        if (lastRow >= options_.maxRows)
            return fail(command.offset, "page taller than " + std::to_string(options_.maxRows) +
                                            " rows: block reaches row " +
                                            std::to_string(lastRow));
        const size_t recordsOffset = command.offset + detail::kCommandHeaderSize;
        if (auto error = detail::decodeBlockRecords(command.params, recordsOffset, blockHeight_,
                                                    options_.maxRowBytes, blockRows_)) {
            // The error is passed on unchanged because the record decoder was given the stream
            // offset of the records.
            result_.error = std::move(error);
            return false;
        }
        PlaneImage& plane = planeOf(planeSet_[setIndex_]);
        ++plane.blocks;
        plane.streamBytes += command.size;
        if (!storeRows(command.offset, plane)) return false;
        pageHasRaster_ = true;
        // All blocks of a set share one position, which advances only after the last plane. With
        // four planes, blocks 1 to 4 land on the same rows and block 5 starts the next ones.
        if (++setIndex_ == planeSet_.size()) {
            setIndex_ = 0;
            ++position_;
            ++page_->blockSets;
        }
        return true;
    }

    bool storeRows(size_t offset, PlaneImage& plane) {
        const auto firstRow = static_cast<int32_t>(position_ * blockHeight_);
        for (size_t r = 0; r < blockRows_.size(); ++r) {
            std::vector<uint8_t>& row = blockRows_[r];
            // Empty rows get no entry in the plane's row map and cost nothing against the limit.
            if (row.empty()) continue;
            // A row of 10 bytes counts as 74. The total runs over all pages and planes and is not
            // reset when a page closes.
            totalBytes_ += static_cast<int64_t>(row.size()) + kRowBookkeeping;
            if (totalBytes_ > options_.maxTotalBytes)
                return fail(offset, "decoded rows exceed " +
                                        std::to_string(options_.maxTotalBytes) + " bytes");
            const auto inked = static_cast<uint64_t>(
                std::count_if(row.begin(), row.end(), [](uint8_t b) { return b != 0; }));
            plane.decodedBytes += row.size();
            plane.inkedBytes += inked;
            plane.inkedRows += inked != 0 ? 1 : 0;
            // The row is moved out last, after its size and inked bytes have been counted. Keys
            // are row numbers from the top of the page.
            plane.rows[firstRow + static_cast<int32_t>(r)] = std::move(row);
        }
        return true;
    }

    std::span<const uint8_t> stream_;
    // A copy, because the constructor lowers maxRows to the 32-bit range.
    DecodeOptions options_;
    bool breakOnFormFeed_ = false;
    DecodedStream result_;

    std::optional<Page> page_;
    bool pageHasRaster_ = false;   // a plane set, skip or block since the page began
    bool expectBlockHeight_ = false;
    int blockHeight_ = 0;          // a setting of the stream, kept across pages
    std::vector<uint8_t> planeSet_;
    size_t setIndex_ = 0;          // plane of the current set whose block comes next
    int64_t position_ = 0;         // block position on the page
    int64_t totalBytes_ = 0;
    // Receives the rows of one block at a time; storeRows() moves the non-empty ones into the
    // page.
    std::vector<std::vector<uint8_t>> blockRows_;
};

}  // namespace

DecodedStream decodeStream(std::span<const uint8_t> stream, const DecodeOptions& options) {
    return StreamDecoder(stream, options).run();
}

}  // namespace inkband::stream
