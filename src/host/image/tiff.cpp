// TIFF through libtiff. Strip images of 8 or 16-bit grey or RGB samples (with
// or without alpha) are read sample for sample; everything else libtiff
// understands (palettes, CMYK, YCbCr, tiles, other depths) through its RGBA
// interface at 8 bits.
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <stdexcept>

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
    uint16_t bits = 0, samples = 0, photometric = 0, planar = 0;
    bool premultiplied = false;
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
    const bool tiled = TIFFIsTiled(tiff);
    const uint64_t chunkBytes = tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    if (chunkBytes > kMaxTiffAllocation)
        file.fail(std::string(tiled ? "a tile" : "a strip") + " of " + std::to_string(chunkBytes) +
                  " bytes (limit " + std::to_string(kMaxTiffAllocation) + ")");
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric))
        layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0)
        layout.premultiplied = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    return layout;
}

// Whether the samples can be taken as they are: 8 or 16 bits, interleaved,
// grey or RGB with at most an alpha sample, in strips.
bool isPlainLayout(const TiffLayout& layout, TIFF* tiff) {
    const bool grey = (layout.photometric == PHOTOMETRIC_MINISBLACK ||
                       layout.photometric == PHOTOMETRIC_MINISWHITE) &&
                      (layout.samples == 1 || layout.samples == 2);
    const bool rgb = layout.photometric == PHOTOMETRIC_RGB &&
                     (layout.samples == 3 || layout.samples == 4);
    return (layout.bits == 8 || layout.bits == 16) && (grey || rgb) &&
           (layout.samples == 1 || layout.planar == PLANARCONFIG_CONTIG) && !TIFFIsTiled(tiff);
}

template <typename Sample>
void invertGrey(std::span<Sample> row, uint16_t samplesPerPixel) {
    const Sample white = static_cast<Sample>(~Sample{0});
    for (size_t i = 0; i < row.size(); i += samplesPerPixel)
        row[i] = static_cast<Sample>(white - row[i]);
}

Image readThroughRgba(const TiffFile& file, const TiffLayout& layout) {
    std::vector<uint32_t> raster(size_t(layout.width) * layout.height);
    if (!TIFFReadRGBAImageOriented(file.get(), layout.width, layout.height, raster.data(),
                                   ORIENTATION_TOPLEFT, 0))
        file.fail("unsupported TIFF layout");
    std::vector<uint8_t> samples;
    samples.reserve(raster.size() * 4);
    for (uint32_t pixel : raster)
        samples.insert(samples.end(), {static_cast<uint8_t>(TIFFGetR(pixel)),
                                       static_cast<uint8_t>(TIFFGetG(pixel)),
                                       static_cast<uint8_t>(TIFFGetB(pixel)),
                                       static_cast<uint8_t>(TIFFGetA(pixel))});
    Image image;
    image.width = static_cast<int32_t>(layout.width);
    image.height = static_cast<int32_t>(layout.height);
    // libtiff hands out RGBA with the colour multiplied by alpha.
    appendRgbOverWhite(std::span<const uint8_t>(samples), {4, true}, image.rgb);
    return image;
}

// The rows of a TIFF page. Plain layouts are read a row at a time; any
// other whole through libtiff's RGBA image.
class TiffRows final : public ImageRows {
public:
    TiffRows(const std::string& path, int page) : file_(path) {
        if (page < 0 || !TIFFSetDirectory(file_.get(), static_cast<tdir_t>(page)))
            file_.fail("no page " + std::to_string(page + 1));
        layout_ = readLayout(file_);
        header_.width = static_cast<int32_t>(layout_.width);
        header_.height = static_cast<int32_t>(layout_.height);
        header_.grey = layout_.photometric == PHOTOMETRIC_MINISBLACK || layout_.photometric == PHOTOMETRIC_MINISWHITE;
        uint32_t size = 0;
        const uint8_t* profile = nullptr;
        if (TIFFGetField(file_.get(), TIFFTAG_ICCPROFILE, &size, &profile) && profile && size > 0)
            header_.iccProfile.bytes.assign(profile, profile + size);
    }

    void start() override {
        if (started_) return;
        started_ = true;
        if (!isPlainLayout(layout_, file_.get())) {
            whole_ = readThroughRgba(file_, layout_);
            whole_.grey = header_.grey;
            whole_.iccProfile = header_.iccProfile;
            return;
        }
        const size_t rowBytes = size_t(layout_.width) * layout_.samples * (layout_.bits / 8);
        if (size_t(TIFFScanlineSize64(file_.get())) < rowBytes) file_.fail("unexpected row size");
        samples_.resize((rowBytes + 1) / 2);
    }

    std::span<const uint16_t> next() override {
        start();
        if (next_ >= layout_.height) file_.fail("read past the last row");
        const uint32_t y = next_++;
        if (!samples_.empty()) return layout_.bits == 8 ? plainRow<uint8_t>(y) : plainRow<uint16_t>(y);
        return whole_.row(int32_t(y));
    }

    Image* whole() override { return samples_.empty() && started_ ? &whole_ : nullptr; }

private:
    template <typename Sample>
    std::span<const uint16_t> plainRow(uint32_t y) {
        if (TIFFReadScanline(file_.get(), samples_.data(), y, 0) < 0) file_.fail("bad data in row " + std::to_string(y));
        const std::span<Sample> row(reinterpret_cast<Sample*>(samples_.data()), size_t(layout_.width) * layout_.samples);
        if (layout_.photometric == PHOTOMETRIC_MINISWHITE) invertGrey(row, layout_.samples);
        rgb_.clear();
        appendRgbOverWhite(std::span<const Sample>(row.data(), row.size()), {layout_.samples, layout_.premultiplied}, rgb_);
        return rgb_;
    }

    TiffFile file_;
    TiffLayout layout_;
    bool started_ = false;
    std::vector<uint16_t> samples_;  // a row as read, for plain layouts (8-bit samples in its bytes)
    Image whole_;                   // the others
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
