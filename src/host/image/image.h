// Image files read into 16-bit RGB. A file's kind is told by its first bytes,
// never by its name (TGA, which has no signature, excepted): PNG through
// libpng, JPEG through libjpeg-turbo (turned by its EXIF orientation; CMYK
// converted to RGB), TIFF through libtiff, every PNM variant through
// image_pnm.cpp; BMP, GIF, PSD and files named .tga, which no such library
// reads, through stb_image. 8 and 16 bits per sample, grey or colour, with
// alpha composited over white paper. A multi-page TIFF holds several pages,
// every other file one. The ICC profile a PNG (iCCP), JPEG (APP2
// ICC_PROFILE) or TIFF file carries is kept with the pixels.
//
// Every reader checks the size a file declares against kMaxImagePixels before
// it allocates a pixel buffer, and the decoders' own memory is bounded (see
// image_png.cpp, image_jpeg.cpp). The libraries never write to stderr: their
// messages become the reason in the error thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace inkband::host {

// An ICC profile found in an image file.
// The largest ICC profile taken, embedded in an image or from a file: an
// output profile of the finest tables tools write stays well under it, and a
// larger one (or a compressed chunk inflating beyond it) is memory spent on
// a fake.
inline constexpr size_t kMaxProfileBytes = size_t{64} << 20;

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

// A file that cannot be read as an image, its content at fault; thrown by
// every reader, also while rows are read.
class ImageReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An image that would be held whole, or in bands, beyond kMaxHeldImageBytes:
// the file is sound, but this layout of it cannot be printed in the memory a
// job may take. The message names the layout that would serve.
class ImageTooLargeToHold : public ImageReadError {
public:
    using ImageReadError::ImageReadError;
};

// Both throw ImageReadError naming the file when it cannot be read.
int countImagePages(const std::string& path);
Image loadImage(const std::string& path, int page = 0);

// An image read from the top down, a row at a time, as 16-bit RGB over
// white. JPEG is decoded as its rows are asked for, at the smallest DCT
// scale that still gives the size wanted, and never held whole; PNG a row at
// a time (interlaced: held whole at its own depth); TIFF a strip's row or a
// band of tiles at a time, at its own depth; PNM a row at a time; BMP, GIF,
// PSD and TGA held whole at their own depth.
class ImageRows {
public:
    virtual ~ImageRows() = default;

    // The image as the file declares it: size, grey, ICC profile, no pixels.
    const Image& header() const { return header_; }
    // How the image is to be turned to be seen (orientation.h): a JPEG's
    // EXIF orientation, upright for other kinds.
    int orientation() const { return orientation_; }

    // Before the first row: rows of at least this size will do. Formats that
    // cannot decode smaller keep the declared size.
    virtual void reduceTo(int32_t /*minWidth*/, int32_t /*minHeight*/) {}
    // Ends the set-up: width() and height() are the rows' from now on.
    virtual void start() {}
    virtual int32_t width() const { return header_.width; }
    virtual int32_t height() const { return header_.height; }
    // The next row, width() pixels of 3 samples, valid until the next call.
    virtual std::span<const uint16_t> next() = 0;
    // The whole image, where it is held anyway (then taken), else null.
    virtual Image* whole() { return nullptr; }

protected:
    Image header_;
    int orientation_ = 1;
};

// Page `page` of the file, its header read. Throws as loadImage.
std::unique_ptr<ImageRows> openImageRows(const std::string& path, int page = 0);
// Every row of the image (started here), with its header; not turned.
Image readRows(ImageRows& rows);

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
// Throws ImageTooLargeToHold when `bytes` held for `what` (say "an interlaced
// PNG is read whole") exceed kMaxHeldImageBytes; `remedy` says how to save
// the image so that it prints.
void checkHeldBytes(const std::string& path, uint64_t bytes, const std::string& what, const std::string& remedy);
// The bytes of a pixel buffer of width x height x channels x bytesPerSample,
// every multiply checked; throws cannotReadImage(path, tooLargeImage(..)) when
// the image has more than kMaxImagePixels pixels, and for an empty image.
size_t pixelBufferBytes(const std::string& path, uint64_t width, uint64_t height, uint64_t channels,
                        uint64_t bytesPerSample);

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

// PBM, PGM and PPM, plain and binary (P1 .. P6).
bool isPnm(std::span<const uint8_t> head);

using OpenFile = std::unique_ptr<FILE, int (*)(FILE*)>;
// A JPEG's, a PNG's or a PNM's rows read from the open file, its header read.
std::unique_ptr<ImageRows> openJpegRows(const std::string& path, OpenFile file);
std::unique_ptr<ImageRows> openPngRows(const std::string& path, OpenFile file);
std::unique_ptr<ImageRows> openPnmRows(const std::string& path, OpenFile file);

// PNG through libpng and JPEG through libjpeg-turbo, from the file's bytes.
Image loadPng(const std::string& path, std::span<const uint8_t> file);
Image loadJpeg(const std::string& path, std::span<const uint8_t> file);

// BMP, GIF, PSD and TGA through stb_image, from the open file, its header read.
std::unique_ptr<ImageRows> openStbRows(const std::string& path, OpenFile file);

bool isTiff(std::span<const uint8_t> head);
int countTiffPages(const std::string& path);
Image loadTiff(const std::string& path, int page);
std::unique_ptr<ImageRows> openTiffRows(const std::string& path, int page);

// Images with more pixels than this are refused before any pixel buffer is
// allocated: 2^28 pixels take 1.5 GiB as the loader's 16-bit RGB. The largest
// paper the tools know, A3, at 1200 dpi within 5 mm margins is 13,559 x
// 19,370 = 263 M pixels; a finer image gains nothing on paper.
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;
// The most memory one image may hold of its pixels where it cannot be read
// by rows: an interlaced PNG (its rows come in seven passes), a band of TIFF
// tiles, a TIFF strip read through libtiff's RGBA interface. The pixel limit
// alone allows 768 MiB for an 8-bit RGB image, more than a printer
// application on a board of 1 GB can give one of its jobs; 256 MiB holds a
// 64 MP photo at 8-bit RGBA (an 89 MP one without alpha), beyond what
// cameras and phones make. Everything else is read a row at a time.
inline constexpr uint64_t kMaxHeldImageBytes = uint64_t{256} << 20;
// The most libtiff may allocate at once: a strip of 8-bit four-sample pixels
// at the pixel limit. Larger strips and tiles are refused before anything is
// read, and libtiff itself refuses any larger allocation a file talks it into.
inline constexpr uint64_t kMaxTiffAllocation = kMaxImagePixels * 4;

}  // namespace inkband::host
