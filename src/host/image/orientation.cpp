/*
 * Reads the EXIF orientation, 1 to 8, from a JPEG's leading segments and turns images by it.
 * Reading falls back to upright wherever the data is missing or malformed, so a bad tag does not
 * stop an image from loading. Turning is an affine map from a stored pixel x, y to its place u, v
 * as seen; maps can be chained, and orient() applies one pixel by pixel.
 */
#include "host/image/orientation.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace inkband::host {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint8_t kApp1 = 0xE1;
constexpr size_t kIfdEntrySize = 12;

class Reader {
public:
    Reader(std::span<const uint8_t> bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
    // Subtracts instead of adding, so a huge offset from the file cannot wrap past the check.
    // u16() and u32() check nothing themselves: callers test the range first.
    bool has(size_t at, size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
    uint16_t u16(size_t at) const {
        return big_ ? uint16_t(bytes_[at] << 8 | bytes_[at + 1]) : uint16_t(bytes_[at + 1] << 8 | bytes_[at]);
    }
    uint32_t u32(size_t at) const {
        return big_ ? uint32_t(u16(at)) << 16 | u16(at + 2) : uint32_t(u16(at + 2)) << 16 | u16(at);
    }

private:
    std::span<const uint8_t> bytes_;
    bool big_;
};

// The orientation tag of the first IFD of a TIFF structure (the EXIF body).
int orientationInTiff(std::span<const uint8_t> tiff) {
    if (tiff.size() < 8) return kUpright;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return kUpright;
    const Reader read(tiff, big);
    if (read.u16(2) != 42) return kUpright;
    const size_t ifd = read.u32(4);
    if (!read.has(ifd, 2)) return kUpright;
    const size_t entries = read.u16(ifd);
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = ifd + 2 + i * kIfdEntrySize;
        // The entry count comes from the file, so each entry is tested before it is read; a count
        // too large ends at the first entry that does not fit.
        if (!read.has(entry, kIfdEntrySize)) return kUpright;
        if (read.u16(entry) != kOrientationTag) continue;
        // A 16-bit value fills the first two of the four value bytes in either byte order.
        // Big-endian 6 is 00 06 00 00, which u32() would read as 393216.
        const int value = read.u16(entry + 8);
        return value >= 1 && value <= 8 ? value : kUpright;
    }
    return kUpright;
}

}  // namespace

int jpegOrientation(std::span<const uint8_t> file) {
    static constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    int orientation = kUpright;
    visitJpegSegments(file, [&](uint8_t marker, std::span<const uint8_t> body) {
        // APP1 also carries other data, such as XMP, so a segment without the Exif header is
        // passed over and the walk goes on.
        if (marker != kApp1 || body.size() <= sizeof kExifHeader ||
            !std::equal(std::begin(kExifHeader), std::end(kExifHeader), body.begin()))
            return false;
        orientation = orientationInTiff(body.subspan(sizeof kExifHeader));
        return true;
    });
    return orientation;
}

int jpegOrientation(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The EXIF segment comes first; 256 KiB holds it with room to spare.
    std::vector<uint8_t> head(256 * 1024);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // A file that cannot be opened leaves no bytes, and so counts as upright.
    head.resize(size_t(in.gcount()));
    return jpegOrientation(head);
}

namespace {

// Each orientation's map: the coefficients of x and y, and how many times
// (width - 1) and (height - 1) the origin moves, for u and for v.
struct MapTerms {
    int ux, uy, uWidths, uHeights, vx, vy, vWidths, vHeights;
};
// Row 6 on a 4 x 3 image gives u = 2 - y, v = x: the stored top left pixel lands at the top right,
// 2, 0.
constexpr MapTerms kMaps[] = {
    {1, 0, 0, 0, 0, 1, 0, 0},    // 1 upright
    {-1, 0, 1, 0, 0, 1, 0, 0},   // 2 mirrored
    {-1, 0, 1, 0, 0, -1, 0, 1},  // 3 upside down
    {1, 0, 0, 0, 0, -1, 0, 1},   // 4 flipped
    {0, 1, 0, 0, 1, 0, 0, 0},    // 5 transposed
    {0, -1, 0, 1, 1, 0, 0, 0},   // 6 turned clockwise
    {0, -1, 0, 1, -1, 0, 1, 0},  // 7 transversed
    {0, 1, 0, 0, -1, 0, 1, 0},   // 8 turned counter-clockwise
};

}  // namespace

PixelMap orientationMap(int orientation, int32_t width, int32_t height) {
    const MapTerms& m = kMaps[orientation >= 1 && orientation <= 8 ? orientation - 1 : 0];
    const int64_t w = width - 1, h = height - 1;
    // When u depends on y the sides swap: 4 x 3 becomes 3 x 4.
    const bool turned = m.ux == 0;
    return {m.ux, m.uy, m.uWidths * w + m.uHeights * h, m.vx, m.vy, m.vWidths * w + m.vHeights * h,
            turned ? height : width, turned ? width : height};
}

// Puts first's u, v in place of second's x, y, so second must be built for first's resulting size.
PixelMap followedBy(const PixelMap& first, const PixelMap& second) {
    return {second.ux * first.ux + second.uy * first.vx, second.ux * first.uy + second.uy * first.vy,
            second.ux * first.u0 + second.uy * first.v0 + second.u0, second.vx * first.ux + second.vy * first.vx,
            second.vx * first.uy + second.vy * first.vy, second.vx * first.u0 + second.vy * first.v0 + second.v0,
            second.width, second.height};
}

Image orient(const Image& image, int orientation) {
    const PixelMap map = orientationMap(orientation, image.width, image.height);
    Image out;
    out.width = map.width;
    out.height = map.height;
    // Turning keeps the pixel count, and no two pixels share a target, so every sample is written.
    out.rgb.resize(image.rgb.size());
    out.grey = image.grey;
    out.iccProfile = image.iccProfile;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const size_t from = (size_t(y) * size_t(image.width) + size_t(x)) * 3;
            const size_t to = (size_t(map.v(x, y)) * size_t(out.width) + size_t(map.u(x, y))) * 3;
            for (size_t c = 0; c < 3; ++c) out.rgb[to + c] = image.rgb[from + c];
        }
    return out;
}

}  // namespace inkband::host
