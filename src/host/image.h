// Image files read into 16-bit RGB. PNG, JPEG (turned by its EXIF
// orientation), binary PGM and PPM, BMP, GIF, TGA and PSD go through
// stb_image, TIFF through libtiff, the other PNM variants through
// image_pnm.cpp; 8 and 16 bits per sample, grey or
// colour, with alpha composited over white paper. A multi-page TIFF holds
// several pages, every other file one. The ICC profile a PNG (iCCP), JPEG
// (APP2 ICC_PROFILE) or TIFF file carries is kept with the pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace inkband::host {

// An ICC profile found in an image file.
struct EmbeddedProfile {
    std::vector<uint8_t> bytes;  // empty: none
    bool damaged = false;        // one was there but cut short or corrupt
};

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> rgb;  // 3 samples per pixel, rows top to bottom
    bool grey = false;             // stored as grey (all three samples equal)
    EmbeddedProfile iccProfile;  // none: sRGB

    std::span<const uint16_t> row(int32_t y) const {
        return std::span(rgb).subspan(size_t(y) * size_t(width) * 3, size_t(width) * 3);
    }
};

// Both throw std::runtime_error naming the file when it cannot be read.
int countImagePages(const std::string& path);
Image loadImage(const std::string& path, int page = 0);

// ---- Shared by the readers ---------------------------------------------------

// How the samples of a decoded image are laid out.
struct SampleLayout {
    int channels;             // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    bool premultiplied;       // colour already multiplied by alpha
};

// Converts `pixels` pixels of 8- or 16-bit samples to 16-bit RGB over white.
void appendRgbOverWhite(std::span<const uint8_t> samples, SampleLayout layout,
                        std::vector<uint16_t>& rgb);
void appendRgbOverWhite(std::span<const uint16_t> samples, SampleLayout layout,
                        std::vector<uint16_t>& rgb);

// "cannot read image 'PATH': WHY", thrown.
[[noreturn]] void cannotReadImage(const std::string& path, const std::string& why);
// "image too large (W x H pixels, limit N pixels)"
std::string tooLargeImage(int64_t width, int64_t height);

// The ICC profile embedded in PNG or JPEG file data.
EmbeddedProfile embeddedIccProfile(std::span<const uint8_t> file);

// The segments of a JPEG file before its image data, as marker and body, in
// order, until `visit` returns true. Stops at malformed data.
template <typename Visit>
void visitJpegSegments(std::span<const uint8_t> file, Visit visit) {
    constexpr uint8_t kMarker = 0xFF, kStartOfImage = 0xD8, kStartOfScan = 0xDA;
    if (file.size() < 4 || file[0] != kMarker || file[1] != kStartOfImage) return;
    size_t at = 2;
    // Segments up to the image data: marker, 16-bit big-endian length, body.
    while (at + 4 <= file.size() && file[at] == kMarker && file[at + 1] != kStartOfScan) {
        const size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
        if (length < 2 || at + 2 + length > file.size()) return;
        if (visit(file[at + 1], file.subspan(at + 4, length - 2))) return;
        at += 2 + length;
    }
}

// Plain PBM, PGM, PPM and binary PBM (P1 .. P4).
bool isPlainPnm(const std::string& path);
Image loadPlainPnm(const std::string& path);

bool isTiff(const std::string& path);
int countTiffPages(const std::string& path);
Image loadTiff(const std::string& path, int page);

// Images with more pixels than this are refused rather than exhausting memory.
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;

}  // namespace inkband::host
