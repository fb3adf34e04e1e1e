/*
 * Decides whether a page is too wide for a mode by assuming that no row compresses and that every
 * plane is as deep as the deepest one. The worst size of a block follows from the row's bytes;
 * maxPageWidth inverts that sum, and maxResolution turns the width into a dpi for a given paper.
 * pageWidthProblem compares the worst case with the block limit and, on failure, builds its advice
 * from the other two.
 */
#include "host/pages/pagewidth.h"

#include <algorithm>

namespace inkband::host {
namespace {

constexpr int64_t kRecordOverhead = 2;     // lead byte and end mark
constexpr int64_t kLiteralRun = 126;       // bytes per count byte, at worst
constexpr int kHighestResolution = 2400;   // the tools' own limit
// Highest first: pageWidthProblem suggests the first entry that fits.
constexpr int kResolutions[] = {1200, 600, 300, 150};

int64_t worstRecordBytes(int64_t rowBytes) {
    // The division rounds up, as a partial run still needs its count byte: 253 bytes take 3, so
    // the record is 258.
    return kRecordOverhead + rowBytes + (rowBytes + kLiteralRun - 1) / kLiteralRun;
}

int64_t rowBytesOf(int32_t width, int bits) { return (int64_t{width} * bits + 7) / 8; }

// "9,920"
std::string grouped(int64_t value) {
    std::string digits = std::to_string(value);
    // Commas go in from the right, so the positions still to come do not shift.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(size_t(i), ",");
    return digits;
}

}  // namespace

int deepestPlaneBits(const modeinfo::ModeInfo& mode) {
    int bits = 1;
    for (size_t i = 0; i < mode.outputPlanes.size(); ++i) {
        // An output plane with 0 bits takes the depth of the source plane at the same index.
        const int planeBits = mode.outputPlanes[i].bits != 0 ? mode.outputPlanes[i].bits : mode.sourcePlanes[i].bits;
        bits = std::max(bits, planeBits);
    }
    return bits;
}

int64_t worstBlockBytes(const modeinfo::ModeInfo& mode, int32_t width) {
    return kBlockRows * worstRecordBytes(rowBytesOf(width, deepestPlaneBits(mode)));
}

int32_t maxPageWidth(const modeinfo::ModeInfo& mode) {
    // Starts from the bound without overhead and steps down to the first size that fits. With 16
    // rows and 65,535 bytes that is from 4095 to 4060, or 8120 pixels at 4 bits.
    int64_t rowBytes = kMaxBlockBytes / kBlockRows;
    while (kBlockRows * worstRecordBytes(rowBytes) > kMaxBlockBytes) --rowBytes;
    return static_cast<int32_t>(rowBytes * 8 / deepestPlaneBits(mode));
}

int maxResolution(const modeinfo::ModeInfo& mode, double widthMm) {
    const int32_t widest = maxPageWidth(mode);
    // Rounds the width as PageGeometry::of does, so both agree at the limit: A4 within 8120 pixels
    // gives 983 dpi, where 8127 rounds down to 8120.
    for (int dpi = kHighestResolution; dpi > 0; --dpi)
        if (mmToPixels(widthMm, dpi) / 8 * 8 <= widest) return dpi;
    return 0;
}

std::optional<std::string> pageWidthProblem(const modeinfo::ModeInfo& mode, int32_t width, double widthMm,
                                            const std::string& page) {
    const int64_t worst = worstBlockBytes(mode, width);
    if (worst <= kMaxBlockBytes) return std::nullopt;
    const int bits = deepestPlaneBits(mode);
    const int highest = maxResolution(mode, widthMm);
    std::string message = page + " is " + grouped(width) + " pixels wide, too wide for mode " + mode.name() + ": 16 rows of its " +
                          std::to_string(bits) + "-bit planes can take " + grouped(worst) +
                          " bytes, more than the 65,535 a raster block holds (this mode prints pages up to " +
                          grouped(maxPageWidth(mode)) + " pixels wide). Use at most " + std::to_string(highest) +
                          " dpi";
    for (int dpi : kResolutions)
        if (dpi <= highest) {
            message += " (e.g. " + std::to_string(dpi) + ")";
            break;
        }
    message += ", a narrower paper";
    if (bits > 1) message += ", or a mode of fewer bits per pixel";
    return message;
}

std::optional<std::string> pageWidthProblem(const modeinfo::ModeInfo& mode, const PageGeometry& page,
                                            const PaperSize& paper) {
    return pageWidthProblem(mode, page.width, paper.widthMm,
                            std::string(paper.name) + " at " + std::to_string(page.dpi) + " dpi");
}

}  // namespace inkband::host
