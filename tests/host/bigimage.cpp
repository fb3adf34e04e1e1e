// bigimage FORMAT WIDTH HEIGHT OUT: writes a photo-like test image (smooth
// gradients of every hue with fine noise) as an 8-bit baseline JPEG
// ("jpeg"; "jpeg-turned" says in EXIF it is to be turned clockwise), a 16-bit
// RGB PNG ("png16") or an 8-bit RGB TIFF in strips of 16 rows ("tiff"), in
// tiles of 256 x 256 ("tiff-tiled") or in strips of each plane
// ("tiff-planar"), a row or a band of tiles at a time, without holding the
// image: for the streaming test and the memory benchmark
// (bench/host/image_memory.sh).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace {

// Sample c of pixel (x, y), 0 .. 1.
double photoSample(uint32_t x, uint32_t y, int c, uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    const double wave = 0.5 + 0.45 * std::sin(x * 0.0013 * (c + 1) + y * 0.0009 * (3 - c) + c * 2.1);
    return std::clamp(wave + double(seed >> 24) / 255.0 * 0.04 - 0.02, 0.0, 1.0);
}

template <typename Sample>
void fillRow(std::vector<Sample>& row, uint32_t y, uint32_t& seed, double top) {
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<Sample>(std::lround(photoSample(uint32_t(i / 3), y, int(i % 3), seed) * top));
}

struct CloseFile {
    void operator()(FILE* file) const { std::fclose(file); }
};

// An EXIF segment holding only orientation 6 (turn clockwise to view), little-endian.
constexpr uint8_t kExifTurnClockwise[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                          0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};

int writeJpeg(uint32_t width, uint32_t height, const char* out, bool turned) {
    const std::unique_ptr<FILE, CloseFile> file(std::fopen(out, "wb"));
    if (!file) return 1;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file.get());
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (turned) jpeg_write_marker(&info, JPEG_APP0 + 1, kExifTurnClockwise, sizeof kExifTurnClockwise);
    std::vector<uint8_t> row(size_t(width) * 3);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < height; ++y) {
        fillRow(row, y, seed, 255.0);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return 0;
}

int writePng16(uint32_t width, uint32_t height, const char* out) {
    const std::unique_ptr<FILE, CloseFile> file(std::fopen(out, "wb"));
    if (!file) return 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return 1;
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_set_swap(png);  // rows in host (little-endian) order
    std::vector<uint16_t> row(size_t(width) * 3);
    uint32_t seed = 1;
    for (uint32_t y = 0; y < height; ++y) {
        fillRow(row, y, seed, 65535.0);
        png_write_row(png, reinterpret_cast<png_const_bytep>(row.data()));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

// How a TIFF stores its samples.
enum class TiffLayout { strips, tiles, planes };

// An 8-bit RGB TIFF, LZW-compressed: in strips of 16 rows, in tiles of 256 x
// 256 pixels, or in strips of 16 rows of each plane.
int writeTiff(uint32_t width, uint32_t height, const char* out, TiffLayout layout) {
    constexpr uint32_t kStripRows = 16, kTileSide = 256;
    TIFF* tiff = TIFFOpen(out, "w");
    if (!tiff) return 1;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout == TiffLayout::planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (layout == TiffLayout::tiles) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTileSide);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTileSide);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kStripRows);
    }
    std::vector<uint8_t> row(size_t(width) * 3);
    bool written = true;
    if (layout == TiffLayout::tiles) {
        // A band of a tile's height, then its tiles.
        std::vector<uint8_t> band(size_t(kTileSide) * row.size()), tile(size_t(kTileSide) * kTileSide * 3);
        uint32_t seed = 1;
        for (uint32_t top = 0; top < height; top += kTileSide) {
            std::fill(band.begin(), band.end(), 0);
            for (uint32_t y = top; y < std::min(height, top + kTileSide); ++y) {
                fillRow(row, y, seed, 255.0);
                std::copy(row.begin(), row.end(), band.begin() + std::ptrdiff_t((y - top) * row.size()));
            }
            for (uint32_t left = 0; left < width; left += kTileSide) {
                std::fill(tile.begin(), tile.end(), 0);
                const size_t bytes = size_t(std::min(kTileSide, width - left)) * 3;
                for (uint32_t r = 0; r < kTileSide; ++r)
                    std::copy_n(band.begin() + std::ptrdiff_t(r * row.size() + left * 3), bytes,
                                tile.begin() + std::ptrdiff_t(r * kTileSide * 3));
                written = written && TIFFWriteTile(tiff, tile.data(), left, top, 0, 0) >= 0;
            }
        }
    } else {
        // Every plane's rows in turn, the picture made again for each.
        const uint16_t planes = layout == TiffLayout::planes ? 3 : 1;
        std::vector<uint8_t> plane(width);
        for (uint16_t p = 0; p < planes && written; ++p) {
            uint32_t seed = 1;
            for (uint32_t y = 0; y < height && written; ++y) {
                fillRow(row, y, seed, 255.0);
                for (uint32_t x = 0; x < width && planes > 1; ++x) plane[x] = row[size_t(x) * 3 + p];
                written = TIFFWriteScanline(tiff, planes > 1 ? plane.data() : row.data(), y, p) >= 0;
            }
        }
    }
    TIFFClose(tiff);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bigimage jpeg|jpeg-turned|png16|tiff|tiff-tiled|tiff-planar WIDTH HEIGHT OUT\n");
        return 2;
    }
    const std::string format = argv[1];
    const auto width = uint32_t(std::strtoul(argv[2], nullptr, 10));
    const auto height = uint32_t(std::strtoul(argv[3], nullptr, 10));
    if (format == "jpeg" || format == "jpeg-turned") return writeJpeg(width, height, argv[4], format != "jpeg");
    if (format == "png16") return writePng16(width, height, argv[4]);
    if (format == "tiff") return writeTiff(width, height, argv[4], TiffLayout::strips);
    if (format == "tiff-tiled") return writeTiff(width, height, argv[4], TiffLayout::tiles);
    if (format == "tiff-planar") return writeTiff(width, height, argv[4], TiffLayout::planes);
    std::fprintf(stderr, "bigimage: unknown format '%s'\n", format.c_str());
    return 2;
}
