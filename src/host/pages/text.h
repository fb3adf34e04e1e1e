// Text for the pages the host draws itself: one line at a time, rendered
// with FreeType into 8-bit coverage at a size in points, so that a label is
// as tall on paper at every resolution.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace inkband::host {

// The font of the host's labels (Debian's fonts-dejavu-core).
inline constexpr const char* kLabelFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One rendered line: `alpha` holds width x height coverage values (0 paper,
// 255 solid), the baseline `ascent` rows from the top.
struct TextBitmap {
    int32_t width = 0, height = 0;
    int32_t ascent = 0;
    std::vector<uint8_t> alpha;

    uint8_t at(int32_t x, int32_t y) const { return alpha[size_t(y) * size_t(width) + size_t(x)]; }
};

class Font {
public:
    // The font in the file; throws std::runtime_error naming the file when
    // it cannot be read as a font.
    explicit Font(const std::string& path);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // A line of text (ASCII; other bytes are drawn as the font's missing
    // glyph) at `points` for a page of `dpi`.
    TextBitmap render(std::string_view text, double points, int dpi) const;
    // The same line no wider than `maxWidth` pixels: at `points` when it
    // fits, otherwise at a size that fits (2 points at the least), so that a
    // label in a narrow box is drawn whole rather than cut off.
    TextBitmap renderWithin(std::string_view text, double points, int dpi, int32_t maxWidth) const;

private:
    struct Library;
    std::unique_ptr<Library> library_;
};

}  // namespace inkband::host
