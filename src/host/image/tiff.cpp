// TIFF through libtiff, by rows, never the whole image. 8 and 16-bit grey or
// RGB samples (with or without alpha) are read sample for sample at their own
// depth: a row at a time from strips (one reader per plane where the planes
// are stored apart, so that each decodes its strips once, in order), a band
// of a tile's height from tiles. Everything else libtiff understands
// (palettes, CMYK, YCbCr, other depths) comes through its RGBA interface at
// 8 bits, a band of a strip's or a tile's height at a time.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <tiffio.h>

#include "host/image/image.h"

namespace inkband::host {
namespace {

// libtiff's messages go to the open file's own record instead of stderr. The
// first error is kept: the ones after it are its consequences.
struct TiffMessages {
    std::string firstError;
};

int keepError(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* messages = static_cast<TiffMessages*>(user);
    if (!messages->firstError.empty()) return 1;
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    messages->firstError = text;
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

class TiffFile {
public:
    explicit TiffFile(const std::string& path) : path_(path) {
        std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                             &TIFFOpenOptionsFree);
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &keepError, &messages_);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &ignoreWarning, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxTiffAllocation));
        // "m": read, not mapped: a mapped file's pages count against the
        // process as rows are read, up to the whole file.
        tiff_ = TIFFOpenExt(path.c_str(), "rm", options.get());
        if (!tiff_) fail("not a readable TIFF file");
    }
    ~TiffFile() { TIFFClose(tiff_); }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    TIFF* get() const { return tiff_; }

    // Makes page `page` (from 0) the one read.
    void turnTo(int page) const {
        if (page < 0 || !TIFFSetDirectory(tiff_, static_cast<tdir_t>(page))) fail("no page " + std::to_string(page + 1));
    }

    [[noreturn]] void fail(const std::string& what) const {
        std::string why = what;
        if (!messages_.firstError.empty()) why += " (" + messages_.firstError + ")";
        cannotReadImage(path_, why);
    }

private:
    std::string path_;
    TiffMessages messages_;
    TIFF* tiff_ = nullptr;
};

// More samples per pixel than any colour space with its extra channels has;
// libtiff sizes its strip buffers by this count before a row is read.
constexpr uint16_t kMaxTiffSamples = 8;
constexpr uint16_t kMaxTiffBits = 16;

struct TiffLayout {
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, orientation = ORIENTATION_TOPLEFT;
    bool premultiplied = false;
    bool tiled = false;
    uint32_t tileWidth = 0, chunkRows = 0;  // tile width; rows of a tile or a strip

    bool planesApart() const { return planar == PLANARCONFIG_SEPARATE && samples > 1; }
    size_t sampleBytes() const { return bits / 8u; }
    size_t pixelBytes() const { return samples * sampleBytes(); }
    size_t rowBytes() const { return width * pixelBytes(); }
};

TiffLayout readLayout(const TiffFile& file) {
    TIFF* tiff = file.get();
    TiffLayout layout;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height) || layout.width == 0 ||
        layout.height == 0)
        file.fail("no image size");
    if (uint64_t(layout.width) * layout.height > kMaxImagePixels) file.fail(tooLargeImage(layout.width, layout.height));
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
    if (layout.samples == 0 || layout.samples > kMaxTiffSamples)
        file.fail(std::to_string(layout.samples) + " samples per pixel (limit " + std::to_string(kMaxTiffSamples) + ")");
    if (layout.bits == 0 || layout.bits > kMaxTiffBits)
        file.fail(std::to_string(layout.bits) + " bits per sample (limit " + std::to_string(kMaxTiffBits) + ")");
    layout.tiled = TIFFIsTiled(tiff);
    const uint64_t chunkBytes = layout.tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    if (chunkBytes > kMaxTiffAllocation)
        file.fail(std::string(layout.tiled ? "a tile" : "a strip") + " of " + std::to_string(chunkBytes) +
                  " bytes (limit " + std::to_string(kMaxTiffAllocation) + ")");
    if (layout.tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &layout.tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &layout.chunkRows);
        if (layout.tileWidth == 0 || layout.chunkRows == 0) file.fail("tiles without a size");
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &layout.chunkRows);
    }
    layout.chunkRows = std::max<uint32_t>(layout.chunkRows, 1);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric))
        layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0)
        layout.premultiplied = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    return layout;
}

// Whether the samples can be taken as they are: 8 or 16 bits, grey or RGB
// with at most an alpha sample.
bool isPlainLayout(const TiffLayout& layout) {
    const bool grey = (layout.photometric == PHOTOMETRIC_MINISBLACK ||
                       layout.photometric == PHOTOMETRIC_MINISWHITE) &&
                      (layout.samples == 1 || layout.samples == 2);
    const bool rgb = layout.photometric == PHOTOMETRIC_RGB &&
                     (layout.samples == 3 || layout.samples == 4);
    return (layout.bits == 8 || layout.bits == 16) && (grey || rgb);
}

template <typename Sample>
void invertGrey(std::span<Sample> row, uint16_t samplesPerPixel) {
    const Sample white = static_cast<Sample>(~Sample{0});
    for (size_t i = 0; i < row.size(); i += samplesPerPixel)
        row[i] = static_cast<Sample>(white - row[i]);
}

// Copies `pixels` pixels of `fromBytes` each into pixels of `toBytes` each
// (a plane's samples into their place among the others).
void placeSamples(const uint8_t* from, size_t fromBytes, uint8_t* to, size_t toBytes, size_t pixels) {
    if (fromBytes == toBytes) {
        std::memcpy(to, from, pixels * fromBytes);
        return;
    }
    for (size_t i = 0; i < pixels; ++i) std::memcpy(to + i * toBytes, from + i * fromBytes, fromBytes);
}

// How a page's samples are read.
enum class Reading {
    rows,       // interleaved strips, a row at a time
    planeRows,  // strips of each plane, a row of each at a time
    tiles,      // a band of a tile's height, each tile of it once
    rgba,       // through libtiff's RGBA interface, a band of a strip's or a tile's height
};

// The rows of a TIFF page, from a band of rows held at the file's depth: one
// row for strips, a row of tiles, or a band of RGBA pixels.
class TiffRows final : public ImageRows {
public:
    TiffRows(const std::string& path, int page) : path_(path), page_(page), file_(path) {
        file_.turnTo(page);
        layout_ = readLayout(file_);
        header_.width = static_cast<int32_t>(layout_.width);
        header_.height = static_cast<int32_t>(layout_.height);
        header_.grey = layout_.photometric == PHOTOMETRIC_MINISBLACK || layout_.photometric == PHOTOMETRIC_MINISWHITE;
        uint32_t size = 0;
        const uint8_t* profile = nullptr;
        if (TIFFGetField(file_.get(), TIFFTAG_ICCPROFILE, &size, &profile) && profile && size > 0)
            header_.iccProfile.bytes.assign(profile, profile + size);
    }
    ~TiffRows() override {
        if (rgbaBegun_) TIFFRGBAImageEnd(&rgba_);
    }
    TiffRows(const TiffRows&) = delete;
    TiffRows& operator=(const TiffRows&) = delete;

    void start() override {
        if (started_) return;
        started_ = true;
        if (!isPlainLayout(layout_)) return startRgba();
        reading_ = layout_.tiled ? Reading::tiles : layout_.planesApart() ? Reading::planeRows : Reading::rows;
        if (reading_ == Reading::tiles) return startTiles();
        const size_t scanline = size_t(TIFFScanlineSize64(file_.get()));
        const size_t planeRow = reading_ == Reading::rows ? layout_.rowBytes() : layout_.width * layout_.sampleBytes();
        if (scanline != planeRow) file_.fail("unexpected row size");
        holdBand(1, reading_ == Reading::planeRows ? planeRow : 0);
        // Each further plane through a reader of its own.
        for (uint16_t plane = 1; reading_ == Reading::planeRows && plane < layout_.samples; ++plane) {
            planeFiles_.push_back(std::make_unique<TiffFile>(path_));
            planeFiles_.back()->turnTo(page_);
        }
    }

    std::span<const uint16_t> next() override {
        start();
        if (next_ >= layout_.height) file_.fail("read past the last row");
        const uint32_t y = next_++;
        if (y < bandFirst_ || y >= bandFirst_ + bandRows_ || !bandFilled_) fillBand(y);
        uint8_t* row = band_.data() + size_t(y - bandFirst_) * bandRowBytes();
        rgb_.clear();
        if (reading_ == Reading::rgba) return rgbaRow(row);
        return layout_.bits == 8 ? plainRow<uint8_t>(row) : plainRow<uint16_t>(row);
    }

private:
    size_t bandRowBytes() const { return reading_ == Reading::rgba ? size_t(layout_.width) * 4 : layout_.rowBytes(); }

    // Bands that start every `step` rows and a chunk of `chunkBytes` as read,
    // within the memory an image may hold.
    void holdBand(uint32_t step, size_t chunkBytes, const std::string& what = {}, const std::string& remedy = {}) {
        bandStep_ = step;
        bandRows_ = std::min(step, layout_.height);
        const uint64_t bandBytes = uint64_t(bandRows_) * bandRowBytes();
        if (!what.empty()) checkHeldBytes(path_, bandBytes + chunkBytes, what, remedy);
        band_.resize(bandBytes);
        chunk_.resize(chunkBytes);
    }

    std::string sizeText() const { return std::to_string(layout_.width) + " x " + std::to_string(layout_.height); }

    void startTiles() {
        const size_t perPixel = layout_.planesApart() ? layout_.sampleBytes() : layout_.pixelBytes();
        const uint64_t tileBytes = uint64_t(TIFFTileSize64(file_.get()));
        if (tileBytes != uint64_t(layout_.tileWidth) * layout_.chunkRows * perPixel) file_.fail("unexpected tile size");
        holdBand(layout_.chunkRows, tileBytes,
                 "a row of its tiles is read at once (" + sizeText() + " pixels in tiles of " +
                     std::to_string(layout_.tileWidth) + " x " + std::to_string(layout_.chunkRows) + ")",
                 "saved in strips or in smaller tiles it prints");
    }

    void startRgba() {
        reading_ = Reading::rgba;
        char message[1024] = {};
        if (!TIFFRGBAImageOK(file_.get(), message) || !TIFFRGBAImageBegin(&rgba_, file_.get(), 0, message))
            file_.fail(std::string("unsupported TIFF layout (") + message + ")");
        rgbaBegun_ = true;
        rgba_.req_orientation = ORIENTATION_TOPLEFT;
        // libtiff turns a band as the file's orientation says within the band
        // alone: files stored otherwise than top-left are read in one band.
        const uint32_t rows = layout_.orientation == ORIENTATION_TOPLEFT ? layout_.chunkRows : layout_.height;
        holdBand(rows, 0,
                 "it is read through libtiff's RGBA interface, " + std::to_string(std::min(rows, layout_.height)) +
                     " rows of its " + sizeText() + " pixels at once",
                 "saved as 8 or 16-bit RGB or grey in strips or tiles of fewer rows it prints");
    }

    void fillBand(uint32_t y) {
        bandFilled_ = true;
        bandFirst_ = y - y % bandStep_;
        switch (reading_) {
            case Reading::rows:
                if (TIFFReadScanline(file_.get(), band_.data(), y, 0) < 0) badData(y);
                break;
            case Reading::planeRows:
                for (uint16_t plane = 0; plane < layout_.samples; ++plane) {
                    const TiffFile& file = plane == 0 ? file_ : *planeFiles_[plane - 1];
                    if (TIFFReadScanline(file.get(), chunk_.data(), y, plane) < 0) badData(y);
                    placeSamples(chunk_.data(), layout_.sampleBytes(), band_.data() + plane * layout_.sampleBytes(),
                                 layout_.pixelBytes(), layout_.width);
                }
                break;
            case Reading::tiles: readTiles(); break;
            case Reading::rgba: {
                rgba_.row_offset = int(bandFirst_);
                const uint32_t rows = std::min(bandRows_, layout_.height - bandFirst_);
                if (!TIFFRGBAImageGet(&rgba_, reinterpret_cast<uint32_t*>(band_.data()), layout_.width, rows))
                    badData(y);
                break;
            }
        }
    }

    // The band's tiles, each plane's (or all samples') into their place.
    void readTiles() {
        const uint16_t planes = layout_.planesApart() ? layout_.samples : 1;
        const size_t perPixel = planes > 1 ? layout_.sampleBytes() : layout_.pixelBytes();
        const uint32_t rows = std::min(bandRows_, layout_.height - bandFirst_);
        for (uint16_t plane = 0; plane < planes; ++plane)
            for (uint32_t x = 0; x < layout_.width; x += layout_.tileWidth) {
                if (TIFFReadTile(file_.get(), chunk_.data(), x, bandFirst_, 0, plane) < 0) badData(bandFirst_);
                const uint32_t columns = std::min(layout_.tileWidth, layout_.width - x);
                for (uint32_t r = 0; r < rows; ++r)
                    placeSamples(chunk_.data() + size_t(r) * layout_.tileWidth * perPixel, perPixel,
                                 band_.data() + r * layout_.rowBytes() + x * layout_.pixelBytes() +
                                     plane * layout_.sampleBytes(),
                                 layout_.pixelBytes(), columns);
            }
    }

    [[noreturn]] void badData(uint32_t y) const { file_.fail("bad data in row " + std::to_string(y)); }

    template <typename Sample>
    std::span<const uint16_t> plainRow(uint8_t* bytes) {
        const std::span<Sample> row(reinterpret_cast<Sample*>(bytes), size_t(layout_.width) * layout_.samples);
        if (layout_.photometric == PHOTOMETRIC_MINISWHITE) invertGrey(row, layout_.samples);
        appendRgbOverWhite(std::span<const Sample>(row.data(), row.size()), {layout_.samples, layout_.premultiplied}, rgb_);
        return rgb_;
    }

    std::span<const uint16_t> rgbaRow(uint8_t* bytes) {
        // libtiff's pixels as R, G, B, A bytes, in place.
        for (size_t x = 0; x < layout_.width; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, bytes + x * 4, 4);
            const uint8_t rgba[4] = {uint8_t(TIFFGetR(pixel)), uint8_t(TIFFGetG(pixel)), uint8_t(TIFFGetB(pixel)),
                                     uint8_t(TIFFGetA(pixel))};
            std::memcpy(bytes + x * 4, rgba, 4);
        }
        // libtiff hands out RGBA with the colour multiplied by alpha.
        appendRgbOverWhite(std::span<const uint8_t>(bytes, size_t(layout_.width) * 4), {4, true}, rgb_);
        return rgb_;
    }

    std::string path_;
    int page_;
    TiffFile file_;
    TiffLayout layout_;
    bool started_ = false;
    Reading reading_ = Reading::rows;
    std::vector<std::unique_ptr<TiffFile>> planeFiles_;  // planes 1 .. read apart
    TIFFRGBAImage rgba_{};
    bool rgbaBegun_ = false;
    std::vector<uint8_t> band_;   // rows bandFirst_ .. as read
    std::vector<uint8_t> chunk_;  // a tile or a plane's row as read
    uint32_t bandFirst_ = 0, bandRows_ = 1, bandStep_ = 1;  // rows held, from a multiple of the step
    bool bandFilled_ = false;
    uint32_t next_ = 0;
    std::vector<uint16_t> rgb_;
};

}  // namespace

int countTiffPages(const std::string& path) {
    const TiffFile file(path);
    return static_cast<int>(TIFFNumberOfDirectories(file.get()));
}

std::unique_ptr<ImageRows> openTiffRows(const std::string& path, int page) {
    return std::make_unique<TiffRows>(path, page);
}

Image loadTiff(const std::string& path, int page) {
    TiffRows rows(path, page);
    return readRows(rows);
}

}  // namespace inkband::host
