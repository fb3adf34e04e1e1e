// Documents typed by their first bytes.
#include <gtest/gtest.h>

#include <string>

#include "sniff.h"

namespace inkband::printerapp {
namespace {

// Checks that a document's leading bytes decide its kind, which in turn gives a MIME type and a
// description, and that a hex dump shows the start of the data. The byte view borrows the string's
// storage, so the string must live until the call using the view has returned.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(PrinterAppSniff, EveryKindIsToldByItsFirstBytes) {
    struct Case {
        std::string head;
        DocumentKind kind;
        const char* mime;
    };
    using namespace std::string_literals;
    // The s suffix keeps embedded NULs; built from a plain literal, the UNIRAST signature would
    // end before its NUL and match the cut-short case.
    const Case cases[] = {
        {""s, DocumentKind::Empty, ""},
        {"\xFF\xD8\xFF\xE0\x00\x10JFIF"s, DocumentKind::Jpeg, "image/jpeg"},
        {"\xFF\xD8\xFF\xDB\x00\x43"s, DocumentKind::Jpeg, "image/jpeg"},  // no APPn first
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, DocumentKind::Png, "image/png"},
        {"%PDF-1.7\n"s, DocumentKind::Pdf, "application/pdf"},
        {"RaS2PwgRaster\0"s, DocumentKind::PwgRaster, "image/pwg-raster"},
        {"3SaR"s, DocumentKind::CupsRaster, "application/vnd.cups-raster"},
        {"UNIRAST\0\0\0\0\1"s, DocumentKind::AppleRaster, "image/urf"},
        {"%!PS-Adobe-3.0\n"s, DocumentKind::PostScript, "application/postscript"},
        {"II*\0\x08\0\0\0"s, DocumentKind::Tiff, "image/tiff"},
        {"GIF89a"s, DocumentKind::Gif, "image/gif"},
        {"\x89PN"s, DocumentKind::Unknown, ""},     // a signature cut short
        {"UNIRAST"s, DocumentKind::Unknown, ""},    // without its NUL
        {"hello, printer"s, DocumentKind::Unknown, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(sniffDocument(bytesOf(c.head)), c.kind);
        EXPECT_EQ(mimeTypeOf(c.kind), c.mime);
        // Empty and Unknown have no MIME type but must still yield a description.
        EXPECT_FALSE(describeKind(c.kind).empty());
    }
}

TEST(PrinterAppSniff, UnknownBytesAreShownInHex) {
    // The explicit length carries the string past its NUL at index 4. Nine bytes go in and eight
    // come out, so the final 04 is dropped.
    EXPECT_EQ(hexHead(bytesOf(std::string("\x13\x37\xC0\xDE\x00\x01\x02\x03\x04", 9))), "13 37 C0 DE 00 01 02 03");
    EXPECT_EQ(hexHead(bytesOf("ab")), "61 62");
    EXPECT_EQ(hexHead({}), "");
}

}  // namespace
}  // namespace inkband::printerapp
