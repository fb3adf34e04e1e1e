/*
 * Finds a document's kind by comparing its leading bytes with a table of signatures, and looks up
 * the words and MIME type for a kind in a second table. No signature is the beginning of another,
 * so at most one can match and their order does not matter.
 */
#include "sniff.h"

#include <algorithm>
#include <cstdio>

namespace inkband::printerapp {
namespace {

// The views carry their length, so zero bytes count: the big-endian TIFF signature is four bytes
// long, where a C string would end after "MM".
struct Signature {
    std::string_view bytes;  // at offset 0
    DocumentKind kind;
};

using namespace std::string_view_literals;

// The raster sync words in both byte orders: PWG raster is CUPS raster 2;
// CUPS raster 1 and 3 are read by the same reader.
constexpr Signature kSignatures[] = {
    {"\xFF\xD8\xFF"sv, DocumentKind::Jpeg},
    {"\x89PNG\r\n\x1A\n"sv, DocumentKind::Png},
    {"%PDF-"sv, DocumentKind::Pdf},
    {"RaS2"sv, DocumentKind::PwgRaster},
    {"2SaR"sv, DocumentKind::PwgRaster},
    {"RaS3"sv, DocumentKind::CupsRaster},
    {"3SaR"sv, DocumentKind::CupsRaster},
    {"RaSt"sv, DocumentKind::CupsRaster},
    {"tSaR"sv, DocumentKind::CupsRaster},
    {"UNIRAST\0"sv, DocumentKind::AppleRaster},
    {"%!"sv, DocumentKind::PostScript},
    {"II*\0"sv, DocumentKind::Tiff},
    {"MM\0*"sv, DocumentKind::Tiff},
    {"GIF8"sv, DocumentKind::Gif},
};

struct KindText {
    DocumentKind kind;
    std::string_view description;
    std::string_view mimeType;
};

// Needs a row for every DocumentKind, since the lookup has no fallback for a missing one.
constexpr KindText kKindTexts[] = {
    {DocumentKind::Empty, "an empty document", ""},
    {DocumentKind::Jpeg, "a JPEG image", "image/jpeg"},
    {DocumentKind::Png, "a PNG image", "image/png"},
    {DocumentKind::Pdf, "a PDF document", "application/pdf"},
    {DocumentKind::PwgRaster, "PWG raster", "image/pwg-raster"},
    {DocumentKind::CupsRaster, "CUPS raster", "application/vnd.cups-raster"},
    {DocumentKind::AppleRaster, "Apple raster", "image/urf"},
    {DocumentKind::PostScript, "a PostScript document", "application/postscript"},
    {DocumentKind::Tiff, "a TIFF image", "image/tiff"},
    {DocumentKind::Gif, "a GIF image", "image/gif"},
    {DocumentKind::Unknown, "of an unknown kind", ""},
};

const KindText& textOf(DocumentKind kind) {
    return *std::ranges::find(kKindTexts, kind, &KindText::kind);
}

}  // namespace

DocumentKind sniffDocument(std::span<const uint8_t> head) {
    if (head.empty()) return DocumentKind::Empty;
    // The length is checked first, so a short head is never read past its end: the three bytes
    // "RaS" match nothing and give Unknown. The cast matters where char is signed: 0xFF would
    // compare as -1 against 255, and JPEG would not be recognised.
    for (const Signature& signature : kSignatures)
        if (head.size() >= signature.bytes.size() &&
            std::equal(signature.bytes.begin(), signature.bytes.end(), head.begin(),
                       [](char a, uint8_t b) { return uint8_t(a) == b; }))
            return signature.kind;
    return DocumentKind::Unknown;
}

std::string_view describeKind(DocumentKind kind) { return textOf(kind).description; }

std::string_view mimeTypeOf(DocumentKind kind) { return textOf(kind).mimeType; }

std::string hexHead(std::span<const uint8_t> head, size_t count) {
    std::string text;
    for (size_t i = 0; i < std::min(count, head.size()); ++i) {
        // Room for a space, two digits and the closing null. The first byte goes without the
        // space, so 0x25 0x21 becomes "25 21"; an empty head gives an empty string.
        char byte[4];
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", head[i]);
        text += byte;
    }
    return text;
}

}  // namespace inkband::printerapp
