/*
 * Turns one line of text into an 8-bit coverage bitmap with FreeType. Rendering walks the glyphs
 * twice through the same layout routine, first to measure the width, then to copy pixels, so both
 * walks agree on pen positions. Fitting to a width repeats that rendering at smaller sizes.
 * Rendering sets the size on the one face a Font holds, so calls on the same Font must not
 * overlap.
 */
#include "host/pages/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace inkband::host {

// The face goes before the library that owns it. Null checks matter because this also runs when
// the Font constructor throws half-way.
struct Font::Library {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Library() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

// Rounds 64ths of a pixel up: 64 gives 1, 65 gives 2.
int32_t pixelsOf26Dot6(FT_Pos value) { return static_cast<int32_t>((value + 63) >> 6); }

// Lays out the glyphs of a line: calls place(glyph slot, pen x) for each.
template <typename Place>
void layOutLine(FT_Face face, std::string_view text, Place place) {
    FT_Pos pen = 0;
    for (const char c : text) {
        // The cast keeps bytes above 127 from turning into huge character codes. A glyph that
        // fails to load takes no room, and each load overwrites the slot that `place` reads.
        if (FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_RENDER) != 0) continue;
        place(face->glyph, pixelsOf26Dot6(pen));
        pen += face->glyph->advance.x;
    }
}

}  // namespace

Font::Font(const std::string& path) : library_(std::make_unique<Library>()) {
    if (FT_Init_FreeType(&library_->library) != 0) throw std::runtime_error("cannot start the font renderer");
    if (FT_New_Face(library_->library, path.c_str(), 0, &library_->face) != 0)
        throw std::runtime_error("cannot read the font " + path);
}

Font::~Font() = default;

TextBitmap Font::render(std::string_view text, double points, int dpi) const {
    FT_Face face = library_->face;
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(points * 64)), FT_UInt(dpi), FT_UInt(dpi)) != 0)
        throw std::runtime_error("the font cannot be set to " + std::to_string(points) + " pt");
    TextBitmap bitmap;
    bitmap.ascent = pixelsOf26Dot6(face->size->metrics.ascender);
    // The descender is negative below the baseline, hence the sign change.
    bitmap.height = bitmap.ascent + pixelsOf26Dot6(-face->size->metrics.descender);
    layOutLine(face, text, [&](FT_GlyphSlot glyph, int32_t x) {
        bitmap.width = std::max(bitmap.width, x + std::max(glyph->bitmap_left, 0) + int32_t(glyph->bitmap.width));
    });
    bitmap.alpha.assign(size_t(bitmap.width) * size_t(bitmap.height), 0);
    layOutLine(face, text, [&](FT_GlyphSlot glyph, int32_t penX) {
        const FT_Bitmap& source = glyph->bitmap;
        for (int32_t row = 0; row < int32_t(source.rows); ++row) {
            const int32_t y = bitmap.ascent - glyph->bitmap_top + row;
            if (y < 0 || y >= bitmap.height) continue;
            const uint8_t* line = source.buffer + ptrdiff_t(row) * source.pitch;
            for (int32_t column = 0; column < int32_t(source.width); ++column) {
                const int32_t x = penX + glyph->bitmap_left + column;
                if (x < 0 || x >= bitmap.width) continue;
                uint8_t& target = bitmap.alpha[size_t(y) * size_t(bitmap.width) + size_t(x)];
                // Where neighbouring glyphs overlap, the darker value stays.
                target = std::max(target, line[column]);
            }
        }
    });
    return bitmap;
}

TextBitmap Font::renderWithin(std::string_view text, double points, int dpi, int32_t maxWidth) const {
    // Width grows with the size, but hinting rounds each glyph's advance:
    // scaling by the excess lands close, and a few smaller steps finish.
    // Below the smallest size the line is left as wide as it is.
    constexpr int kTries = 8;
    constexpr double kSmallestPoints = 2;
    TextBitmap bitmap = render(text, points, dpi);
    for (int i = 0; i < kTries && bitmap.width > maxWidth && points > kSmallestPoints; ++i) {
        points = std::max(kSmallestPoints, points * 0.98 * std::max(maxWidth, 0) / bitmap.width);
        bitmap = render(text, points, dpi);
    }
    return bitmap;
}

}  // namespace inkband::host
