// Line records: a lead byte 0x00, PackBits pieces, and the end mark 0x80.
#include "stream/detail.h"

namespace inkband::stream::detail {
namespace {

constexpr uint8_t kLeadByte = 0x00;
constexpr uint8_t kLastLiteralHeader = 0x7F;

std::optional<DecodeError> failAt(size_t offset, std::string message) {
    return DecodeError{offset, std::move(message)};
}

// Bytes a piece with header `header` adds to the row.
size_t pieceOutput(uint8_t header) {
    // Headers 0x00 to 0x7F announce header + 1 literal bytes, so 0x02 gives 3. Larger ones repeat
    // a byte 257 - header times: 0xFF gives 2 and 0x81 gives 128. The end mark 0x80 never gets
    // here, as the decoding loop stops on it first.
    return header <= kLastLiteralHeader ? size_t{header} + 1 : size_t{257} - header;
}

// Bytes of the piece that follow its header.
size_t pieceInput(uint8_t header) {
    return header <= kLastLiteralHeader ? size_t{header} + 1 : 1;
}

}  // namespace

// `at` must lie inside `records`, since the lead byte is read unchecked. On failure `at` is
// unchanged and `row` may hold the pieces decoded so far.
std::optional<DecodeError> decodeLineRecord(std::span<const uint8_t> records, size_t& at,
                                            size_t offset, int64_t maxRowBytes,
                                            std::vector<uint8_t>& row) {
    row.clear();
    const size_t recordStart = at;
    if (records[at] != kLeadByte)
        return failAt(offset + at, "line record starts with " + hexByte(records[at]) +
                                       ", expected the lead byte 0x00");
    size_t pos = at + 1;
    // Example: 00 02 11 22 33 FE 00 80 copies 11 22 33, then adds 257 - 254 = 3 zero bytes. The
    // row has 6 bytes and `at` moves on by 8.
    while (true) {
        if (pos >= records.size())
            return failAt(offset + recordStart,
                          "line record has no end mark 0x80 before the end of its block");
        const uint8_t header = records[pos];
        // Only a byte in header position ends the record; 0x80 within a piece's data is an
        // ordinary value.
        if (header == kEndMark) break;
        const size_t input = pieceInput(header);
        // Has to pass before the data is touched. pos is below the size here, so the subtraction
        // cannot wrap.
        if (input > records.size() - pos - 1)
            return failAt(offset + pos, "PackBits piece " + hexByte(header) + " needs " +
                                            std::to_string(input) + " bytes, only " +
                                            std::to_string(records.size() - pos - 1) +
                                            " left in its block");
        const size_t output = pieceOutput(header);
        // Tested before the row grows, so it never exceeds the limit; a row of exactly maxRowBytes
        // is accepted.
        if (static_cast<int64_t>(row.size() + output) > maxRowBytes)
            return failAt(offset + pos, "row wider than " + std::to_string(maxRowBytes) +
                                            " bytes");
        const uint8_t* data = records.data() + pos + 1;
        if (header <= kLastLiteralHeader)
            row.insert(row.end(), data, data + output);
        else
            row.insert(row.end(), output, *data);
        pos += 1 + input;
    }
    at = pos + 1;
    return std::nullopt;
}

std::optional<DecodeError> decodeBlockRecords(std::span<const uint8_t> records, size_t offset,
                                              int blockHeight, int64_t maxRowBytes,
                                              std::vector<std::vector<uint8_t>>& rows) {
    const auto height = static_cast<size_t>(blockHeight);
    rows.resize(height);
    // Clears what an earlier block left in reused rows, so blank blocks come out empty.
    for (std::vector<uint8_t>& row : rows) row.clear();
    if (records.empty()) return std::nullopt;  // a blank plane under an every-plane set
    size_t at = 0;
    for (size_t record = 0; record < height; ++record) {
        // Also guarantees decodeLineRecord a byte to read at `at`.
        if (at >= records.size())
            return failAt(offset + at, "raster block ends after " + std::to_string(record) +
                                           " line records, expected " +
                                           std::to_string(blockHeight));
        if (auto error = decodeLineRecord(records, at, offset, maxRowBytes, rows[record]))
            return error;
    }
    // Bytes left after the last expected record are an error, even if they would not form a
    // complete record.
    if (at != records.size())
        return failAt(offset + at, "raster block holds more than " +
                                       std::to_string(blockHeight) + " line records");
    return std::nullopt;
}

}  // namespace inkband::stream::detail
