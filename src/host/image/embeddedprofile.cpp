// The ICC profile embedded in PNG (iCCP chunk) and JPEG (APP2 ICC_PROFILE
// segments) data.
#include <algorithm>
#include <array>
#include <iterator>
#include <map>

#include <zlib.h>

#include "host/image/image.h"

namespace inkband::host {
namespace {

constexpr uint8_t kPngSignature[] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr uint8_t kApp2 = 0xE2;
// The closing 0 belongs to the header, making it 12 bytes: the segment number is at body[12], the
// count at body[13].
constexpr uint8_t kIccHeader[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

// Each byte is widened before its shift, so one of 128 or more cannot reach the sign bit of int.
// Bytes 0, 0, 1, 2 give 258.
uint32_t bigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

bool startsWith(std::span<const uint8_t> bytes, std::span<const uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Inflates a whole zlib stream of at most `limit` bytes into `out`.
bool inflateAtMost(std::span<const uint8_t> stream, size_t limit, std::vector<uint8_t>& out) {
    // Zeroed so that zlib finds null allocator hooks and uses its own.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(std::min<size_t>(stream.size(), UINT32_MAX));
    int status = Z_OK;
    uint8_t piece[1 << 14];
    // Output grows by at most 16384 bytes a turn, so it passes the limit by no more than one piece
    // before the loop stops. A stream cut short ends it too, as inflate reports an error once it
    // can make no progress.
    while (status == Z_OK && out.size() <= limit) {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
    }
    inflateEnd(&z);
    return status == Z_STREAM_END && out.size() <= limit;
}

// iCCP: profile name, NUL, compression method 0, zlib stream.
EmbeddedProfile inflateIccp(std::span<const uint8_t> data) {
    const auto nul = std::ranges::find(data, uint8_t{0});
    // The distance includes the NUL itself, so 2 means the method byte exists and nul[1] may be
    // read.
    if (nul == data.end() || data.end() - nul < 2 || nul[1] != 0) return {{}, true};
    const std::span<const uint8_t> stream(nul + 2, data.end());
    std::vector<uint8_t> profile;
    if (!inflateAtMost(stream, kMaxProfileBytes, profile)) return {{}, true};
    return {profile, false};
}

EmbeddedProfile pngProfile(std::span<const uint8_t> file) {
    size_t at = sizeof kPngSignature;
    // Chunks: 32-bit length, type, data, CRC; iCCP comes before the image data.
    while (at + 12 <= file.size()) {
        const size_t length = bigEndian32(&file[at]);
        const std::span<const uint8_t> type = file.subspan(at + 4, 4);
        // Subtracting avoids overflow in the sum, and the loop condition keeps the difference from
        // going below zero.
        if (length > file.size() - at - 12) return {};
        const std::span<const uint8_t> data = file.subspan(at + 8, length);
        if (std::equal(type.begin(), type.end(), "iCCP")) return inflateIccp(data);
        if (std::equal(type.begin(), type.end(), "IDAT")) return {};
        // The 12 bytes are length, type and CRC. A first chunk at 8 with 13 bytes of data puts the
        // next at 33.
        at += 12 + length;
    }
    return {};
}

// APP2 segments: the header, the segment's number (from 1) and the count,
// then a piece of the profile.
EmbeddedProfile jpegProfile(std::span<const uint8_t> file) {
    // Ordered by segment number, so pieces stored out of order are still joined correctly. The
    // spans point into file.
    std::map<int, std::span<const uint8_t>> pieces;
    int count = 0;
    bool malformed = false;
    visitJpegSegments(file, [&](uint8_t marker, std::span<const uint8_t> body) {
        if (marker != kApp2 || !startsWith(body, kIccHeader) || body.size() < sizeof kIccHeader + 2) return false;
        const int number = body[sizeof kIccHeader], total = body[sizeof kIccHeader + 1];
        // Numbers run from 1 to the count, the segments agree on the count, and no number comes
        // twice.
        if (number < 1 || number > total || (count != 0 && total != count) || pieces.count(number)) {
            malformed = true;
            return true;
        }
        count = total;
        pieces[number] = body.subspan(sizeof kIccHeader + 2);
        return false;
    });
    if (count == 0) return {};
    // Numbers are distinct and within 1 to count, so equal sizes mean none is missing; pieces 1
    // and 3 of 3 give 2 and count as damaged.
    if (malformed || int(pieces.size()) != count) return {{}, true};
    EmbeddedProfile profile;
    for (const auto& [number, piece] : pieces) profile.bytes.insert(profile.bytes.end(), piece.begin(), piece.end());
    return profile;
}

}  // namespace

EmbeddedProfile embeddedIccProfile(std::span<const uint8_t> file) {
    if (startsWith(file, kPngSignature)) return pngProfile(file);
    // Data that is not JPEG either yields no segments, and so an empty profile not marked damaged.
    return jpegProfile(file);
}

}  // namespace inkband::host
