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
        if (!read.has(entry, kIfdEntrySize)) return kUpright;
        if (read.u16(entry) != kOrientationTag) continue;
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
    head.resize(size_t(in.gcount()));
    return jpegOrientation(head);
}

Image orient(const Image& image, int orientation) {
    if (orientation < 2 || orientation > 8) return image;
    const int32_t w = image.width, h = image.height;
    const bool turned = orientation >= 5;
    Image out;
    out.width = turned ? h : w;
    out.height = turned ? w : h;
    out.rgb.resize(image.rgb.size());
    out.grey = image.grey;
    out.iccProfile = image.iccProfile;
    for (int32_t v = 0; v < out.height; ++v)
        for (int32_t u = 0; u < out.width; ++u) {
            int32_t x = u, y = v;  // the source pixel shown at (u, v)
            switch (orientation) {
                case 2: x = w - 1 - u; break;
                case 3: x = w - 1 - u; y = h - 1 - v; break;
                case 4: y = h - 1 - v; break;
                case 5: x = v; y = u; break;
                case 6: x = v; y = h - 1 - u; break;
                case 7: x = w - 1 - v; y = h - 1 - u; break;
                default: x = w - 1 - v; y = u; break;  // 8
            }
            const size_t from = (size_t(y) * size_t(w) + size_t(x)) * 3;
            const size_t to = (size_t(v) * size_t(out.width) + size_t(u)) * 3;
            for (size_t c = 0; c < 3; ++c) out.rgb[to + c] = image.rgb[from + c];
        }
    return out;
}

}  // namespace inkband::host
