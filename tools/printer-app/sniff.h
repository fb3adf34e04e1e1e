// What a document is, told by its first bytes rather than by what its
// client says: a client may send a JPEG as image/png, or anything at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace inkband::printerapp {

enum class DocumentKind { Empty, Jpeg, Png, Pdf, PwgRaster, CupsRaster, AppleRaster, PostScript, Tiff, Gif, Unknown };

// Bytes enough to tell every kind apart.
inline constexpr size_t kSniffBytes = 16;

DocumentKind sniffDocument(std::span<const uint8_t> head);

// "a JPEG image", "a PDF document", ... for messages.
std::string_view describeKind(DocumentKind kind);
// The MIME media type of the kind; empty for Empty and Unknown.
std::string_view mimeTypeOf(DocumentKind kind);
// The first bytes in hex ("25 21 50 53"), for a message about an unknown kind.
std::string hexHead(std::span<const uint8_t> head, size_t count = 8);

}  // namespace inkband::printerapp
