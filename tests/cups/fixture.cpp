/*
 * Builds a small PDF of coloured rectangles and checks that a decoded print stream puts ink where
 * those rectangles are. One page list feeds both sides: fixturePdf() draws it, and fixtureInk()
 * states which ink each patch needs or may carry in a given mode. compareWithFixture() then turns
 * patches into pixel boxes and tests the decoded planes against them, so its expected pages must
 * be in the same order as the PDF's. Differences come back as text, one per line, and an empty
 * string means a match.
 */
#include "fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "raster.h"

namespace inkband::cups_test {
namespace {

// Position and size are in points with y measured down from the top of the page, followed by red,
// green and blue from 0 to 1.
constexpr Patch kCyan{72, 72, 144, 72, 0, 1, 1};
constexpr Patch kBlack{300, 400, 100, 100, 0, 0, 0};
constexpr Patch kMagenta{72, 600, 72, 72, 1, 0, 1};
constexpr Patch kYellow{0, 0, kFixtureWidthPt, kFixtureHeightPt, 1, 1, 0};

// %g drops trailing zeros, so 72.0 becomes "72", and keeps six significant digits.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A pixel rectangle, inclusive.
struct Box {
    // Because both ends belong to the box, a single pixel has left equal to right, and an empty
    // box has left greater than right.
    int32_t left, top, right, bottom;
    bool contains(int32_t x, int32_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    // A negative amount shrinks the box and may leave it empty.
    Box grown(int32_t by) const { return {left - by, top - by, right + by, bottom + by}; }
    bool empty() const { return left > right || top > bottom; }
};

// Clips the patch to the printable area, then scales points to pixels. At 600 dpi with no margin,
// kCyan spans 72 to 216 points across, giving pixels 600 to 1799; the 1 is subtracted because the
// right and bottom edges are inclusive.
Box pixelsOf(const Patch& patch, int dpi, double marginPt) {
    const double left = std::max(patch.x, marginPt), top = std::max(patch.y, marginPt);
    const double right = std::min(patch.x + patch.width, kFixtureWidthPt - marginPt);
    const double bottom = std::min(patch.y + patch.height, kFixtureHeightPt - marginPt);
    const auto px = [dpi](double points) { return static_cast<int32_t>(std::lround(points * dpi / 72.0)); };
    return {px(left), px(top), px(right) - 1, px(bottom) - 1};
}

}  // namespace

const std::vector<std::vector<Patch>>& fixturePages() {
    static const std::vector<std::vector<Patch>> pages{{kCyan}, {kBlack, kMagenta}, {kYellow}};
    return pages;
}

std::string fixturePdf() {
    // Objects: 1 catalog, 2 page tree, then per page its page object and its
    // content stream.
    std::vector<std::string> objects(2);
    // The first two objects are filled in after the loop, since the page tree needs the complete
    // list of page references.
    std::string kids;
    for (const std::vector<Patch>& page : fixturePages()) {
        std::string content;
        // PDF measures y upwards from the bottom, so the rectangle's lower edge is the page height
        // minus y and height: for kBlack, the page height minus 500.
        for (const Patch& p : page)
            content += number(p.red) + " " + number(p.green) + " " + number(p.blue) + " rg " + number(p.x) + " " +
                       number(kFixtureHeightPt - p.y - p.height) + " " + number(p.width) + " " + number(p.height) +
                       " re f\n";
        // Object numbers start at 1, so the pages become objects 3, 5 and 7, each followed
        // directly by its content stream.
        const size_t pageObject = objects.size() + 1;
        kids += std::to_string(pageObject) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(kFixtureWidthPt) + " " +
                          std::to_string(kFixtureHeightPt) + "] /Resources << >> /Contents " +
                          std::to_string(pageObject + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(fixturePages().size()) + " >>";

    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The cross-reference table needs each object's byte position, so it is taken before the
        // object is appended.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The count includes the free entry for object 0, hence one more than the objects written.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t offset : offsets) {
        char entry[32];
        // Each entry must be exactly 20 bytes, which is why a space precedes the newline.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::vector<std::vector<ExpectedInk>> fixtureInk(const modeinfo::ModeInfo& mode) {
    const bool grey = mode.inksAreBlackOnly();
    using enum Coverage;
    if (grey) return {{{'K', kCyan, Some}}, {{'K', kBlack, Solid}, {'K', kMagenta, Some}}, {{'K', kYellow, Any}}};
    // sRGB's primaries lie outside the inks' gamut: colour management prints
    // each mostly with its ink, at its hue, with some of the neighbouring
    // inks; black is solid K.
    std::vector<std::vector<ExpectedInk>> pages{{}, {{'K', kBlack, Solid}}, {}};
    // A main ink of 0 matches no letter, so C, M and Y are all merely permitted under the black
    // patch. K is not added for the coloured patches, so K found there counts as stray.
    const struct {
        size_t page;
        const Patch& patch;
        uint8_t main;
    } colours[] = {{0, kCyan, 'C'}, {1, kMagenta, 'M'}, {2, kYellow, 'Y'}, {1, kBlack, 0}};
    for (const auto& colour : colours)
        for (uint8_t ink : {'C', 'M', 'Y'}) pages[colour.page].push_back({ink, colour.patch, ink == colour.main ? Some : Any});
    return pages;
}

// Tolerance is in pixels and works both ways: ink may spill that far outside a patch, and the same
// width inside its edge is exempt from the coverage checks.
std::string compareWithFixture(const stream::DecodedStream& decoded, const modeinfo::ModeInfo& mode,
                               const std::vector<std::vector<ExpectedInk>>& expected, int dpi, double marginPt,
                               int tolerance) {
    std::ostringstream problems;
    if (!decoded.ok()) problems << "stream error: " << decoded.error->describe() << "\n";
    // The loop below indexes the decoded pages by expected page, so a differing count ends the
    // comparison here. A stream error alone does not.
    if (decoded.pages.size() != expected.size()) {
        problems << decoded.pages.size() << " pages instead of " << expected.size() << "\n";
        return problems.str();
    }
    for (size_t p = 0; p < expected.size(); ++p) {
        const stream::Page& page = decoded.pages[p];
        // Only the mode's own planes are visited; an expected ink with no such plane is not
        // checked.
        for (const modeinfo::OutputPlane& out : mode.outputPlanes) {
            std::vector<const ExpectedInk*> mine;
            for (const ExpectedInk& ink : expected[p])
                if (ink.letter == out.letter) mine.push_back(&ink);
            const stream::PlaneImage* plane = page.plane(out.letter);
            const std::string where = "page " + std::to_string(p + 1) + " plane " + stream::planeLabel(out.letter);
            if (!plane) {
                // A plane may be absent when nothing is expected of it or its ink is only
                // permitted.
                if (std::ranges::any_of(mine, [](const ExpectedInk* ink) { return ink->coverage != Coverage::Any; }))
                    problems << where << ": not in the stream\n";
                continue;
            }
            // Every inked pixel lies in one of the plane's patches.
            int64_t stray = 0;
            std::string firstStray;
            const int perByte = 8 / out.bits;
            for (const auto& [y, bytes] : plane->rows)
                for (size_t i = 0; i < bytes.size(); ++i) {
                    // A zero byte holds no inked pixel, so its pixels need no separate lookup.
                    if (bytes[i] == 0) continue;
                    for (int k = 0; k < perByte; ++k) {
                        const auto x = static_cast<int32_t>(i * size_t(perByte) + size_t(k));
                        if (pixelAt(*plane, out.bits, x, y) == 0) continue;
                        const bool allowed = std::ranges::any_of(mine, [&](const ExpectedInk* ink) {
                            // With a tolerance of 2, a box from 600 to 1799 accepts x from 598 to
                            // 1801. Ink in the page margin is stray beyond that, as the box was
                            // clipped first.
                            return pixelsOf(ink->patch, dpi, marginPt).grown(tolerance).contains(x, y);
                        });
                        // The counter rises only for disallowed pixels, and the position is kept
                        // just for the first.
                        if (!allowed && stray++ == 0) firstStray = std::to_string(x) + "," + std::to_string(y);
                    }
                }
            if (stray) problems << where << ": " << stray << " pixels of ink outside its patches, first at " << firstStray << "\n";
            // Solid patches are at the top level inside; tints carry some ink.
            const int top = out.levels - 1;
            for (const ExpectedInk* ink : mine) {
                const Box box = pixelsOf(ink->patch, dpi, marginPt);
                const Box inner = box.grown(-tolerance);
                int64_t inked = 0, short_of_top = 0;
                for (int32_t y = inner.top; y <= inner.bottom; ++y)
                    for (int32_t x = inner.left; x <= inner.right; ++x) {
                        const int code = pixelAt(*plane, out.bits, x, y);
                        inked += code != 0;
                        short_of_top += code != top;
                    }
                // A required patch that shrinks to nothing is reported too, so a large tolerance
                // cannot make it pass unchecked.
                if (ink->coverage != Coverage::Any && (inner.empty() || inked == 0))
                    problems << where << ": no ink in its patch\n";
                if (ink->coverage == Coverage::Solid && short_of_top)
                    problems << where << ": " << short_of_top << " pixels of the solid patch below level " << top
                             << "\n";
            }
        }
    }
    return problems.str();
}

}  // namespace inkband::cups_test
