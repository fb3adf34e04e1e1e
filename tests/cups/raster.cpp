/*
 * Crafts CUPS raster input in memory, runs the filter on a raster file as a child process, and
 * measures the ink in its decoded output. The sizes set by pageHeader decide how paintedPage lays
 * out samples, and rasterStream joins headers and pixels into one byte string. That string has to
 * be written to a file before runFilter, which takes a path. On the output side, decode yields
 * planes, pixelAt unpacks their pixels, and the ink boxes and counts rest on it.
 */
#include "raster.h"

#include <cstring>
#include <stdexcept>

namespace inkband::cups_test {

cups_page_header2_t pageHeader(uint32_t width, uint32_t height, cups_cspace_t space, unsigned bits, unsigned dpi) {
    cups_page_header2_t header;
    // Fields not set below must be zero, because rasterStream later writes the whole struct out
    // byte for byte.
    std::memset(&header, 0, sizeof header);
    unsigned channels = 0;
    switch (space) {
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_K: channels = 1; break;
        case CUPS_CSPACE_RGB: channels = 3; break;
        case CUPS_CSPACE_CMYK: channels = 4; break;
        default: throw std::invalid_argument("pageHeader: colour space");
    }
    header.cupsWidth = width;
    header.cupsHeight = height;
    header.cupsColorSpace = space;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsBitsPerColor = bits;
    header.cupsBitsPerPixel = bits * channels;
    // Rounds a row up to whole bytes: 9 pixels of 1-bit K are 9 bits, so (9 + 7) / 8 = 2 bytes.
    // paintedPage sizes and strides its rows by this value.
    header.cupsBytesPerLine = (width * bits * channels + 7) / 8;
    header.cupsNumColors = channels;
    header.HWResolution[0] = header.HWResolution[1] = dpi;
    return header;
}

std::string rasterStream(const std::vector<RasterPage>& pages) {
    const uint32_t sync = CUPS_RASTER_SYNC;  // "RaS3": uncompressed, version 2 headers
    std::string out(reinterpret_cast<const char*>(&sync), sizeof sync);
    for (const RasterPage& page : pages) {
        out.append(reinterpret_cast<const char*>(&page.header), sizeof page.header);
        // Nothing is padded, so after a short page the next header starts right where the pixels
        // stop.
        out += page.pixels;
    }
    return out;
}

RasterPage paintedPage(const cups_page_header2_t& header,
                       const std::function<std::vector<uint32_t>(uint32_t x, uint32_t y)>& pixel) {
    // The zero fill matters for depths below 8, whose samples are ORed into place. Widening to
    // size_t first keeps the product from wrapping at 32 bits.
    RasterPage page{header, std::string(size_t(header.cupsBytesPerLine) * header.cupsHeight, '\0')};
    const unsigned bits = header.cupsBitsPerColor;
    for (uint32_t y = 0; y < header.cupsHeight; ++y) {
        auto* row = reinterpret_cast<uint8_t*>(page.pixels.data() + size_t(y) * header.cupsBytesPerLine);
        // Counts samples, not pixels, across the row. The callback has to return cupsNumColors
        // values per pixel: the number is not checked, and a wrong one shifts the rest of the row.
        size_t sample = 0;
        for (uint32_t x = 0; x < header.cupsWidth; ++x)
            for (const uint32_t value : pixel(x, y)) {
                if (bits == 8) {
                    row[sample] = static_cast<uint8_t>(value);
                } else if (bits == 16) {
                    const auto wide = static_cast<uint16_t>(value);
                    // Copies in host byte order, which matches the sync word, and puts no
                    // alignment demand on the row pointer.
                    std::memcpy(row + 2 * sample, &wide, 2);
                } else {
                    const size_t bit = sample * bits;
                    // The first sample takes the highest bits. At 2 bits, sample 5 starts at bit
                    // 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4. A value wider than
                    // `bits` would spill into its neighbours.
                    row[bit / 8] |= static_cast<uint8_t>(value << (8 - bits - bit % 8));
                }
                ++sample;
            }
    }
    return page;
}

std::string filterPath() { return INKBAND_FILTER; }

RunResult runFilter(const fs::path& raster, const std::string& options, const std::optional<fs::path>& ppd,
                    int copies, const std::map<std::string, std::string>& env) {
    RunOptions run_options;
    run_options.timeout = std::chrono::seconds(60);
    // Copied before PPD is set, so that the `ppd` argument replaces a PPD entry in `env`.
    run_options.env = env;
    if (ppd)
        run_options.env["PPD"] = ppd->string();
    else
        run_options.unsetEnv.push_back("PPD");
    // The arguments follow the CUPS filter order: job id, user, title, copies, options, file.
    return run({filterPath(), "7", "tester", "test job", std::to_string(copies), options, raster.string()}, run_options);
}

int pixelAt(const stream::PlaneImage& plane, int bits, int32_t x, int32_t y) {
    const int perByte = 8 / bits;
    const uint8_t byte = plane.at(y, size_t(x / perByte));
    // Undoes the high-bits-first packing; `bits` must divide 8. For x = 5 at 2 bits, the byte is 1
    // and the shift is 8 - 2 - 1 * 2 = 4.
    const int shift = 8 - bits - (x % perByte) * bits;
    return (byte >> shift) & ((1 << bits) - 1);
}

int planeBits(const modeinfo::ModeInfo& mode, uint8_t letter) {
    for (const modeinfo::OutputPlane& plane : mode.outputPlanes)
        if (plane.letter == letter) return plane.bits;
    // Throwing keeps a zero depth from reaching pixelAt, which divides by it.
    throw std::invalid_argument("plane letter not in the mode");
}

InkBox inkBox(const stream::PlaneImage& plane, int bits) {
    // Starts with its sides inverted, so the first inked pixel sets all four, and a plane without
    // ink leaves the box empty().
    InkBox box;
    const int perByte = 8 / bits;
    for (const auto& [y, bytes] : plane.rows)
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == 0) continue;
            for (int k = 0; k < perByte; ++k) {
                // Byte index back to pixel column: byte 3 at 2 bits with k = 1 is x = 3 * 4 + 1 =
                // 13.
                const auto x = static_cast<int32_t>(i * size_t(perByte) + size_t(k));
                if (pixelAt(plane, bits, x, y) == 0) continue;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
    return box;
}

InkBox inkBox(const stream::Page& page, const modeinfo::ModeInfo& mode) {
    InkBox all;
    for (const stream::PlaneImage& plane : page.planes) {
        const InkBox box = inkBox(plane, planeBits(mode, plane.letter));
        if (box.empty()) continue;
        all.left = std::min(all.left, box.left);
        all.right = std::max(all.right, box.right);
        all.top = std::min(all.top, box.top);
        all.bottom = std::max(all.bottom, box.bottom);
    }
    return all;
}

// An empty box counts zero, since its top lies beyond its bottom and the loop does not start.
int64_t inkedPixels(const stream::PlaneImage& plane, int bits, const InkBox& box) {
    int64_t count = 0;
    for (int32_t y = box.top; y <= box.bottom; ++y)
        for (int32_t x = box.left; x <= box.right; ++x) count += pixelAt(plane, bits, x, y) != 0;
    return count;
}

stream::DecodedStream decode(const std::string& bytes) {
    return stream::decodeStream({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace inkband::cups_test
