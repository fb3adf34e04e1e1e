/*
 * Turns pictures held as 16-bit samples into PNG, JPEG, PNM, BMP, TGA and TIFF files for the
 * tests, and picks print modes for them. Most writers first flatten the picture into bytes, high
 * byte first, and hand these to the format's library or stream; TIFF instead cuts out strips or
 * tiles in the machine's byte order. The two PNG writers share one routine and differ only in the
 * header and chunks they set. The writers trust the picture: its samples must fill width by height
 * by channels, and the depth must be one the format takes. Failures of the PNG, BMP, TGA and TIFF
 * libraries that are noticed here become exceptions.
 */
#include "fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>
#include <stb_image_write.h>
#include <tiffio.h>

namespace inkband::host::test {

namespace {

// At 16 bits 0x1234 becomes 0x12, 0x34, the order PNG and PNM files use. At other depths only the
// low byte is kept, one byte a sample.
std::vector<uint8_t> bigEndianBytes(const Picture& picture) {
    std::vector<uint8_t> bytes;
    for (uint16_t sample : picture.samples) {
        if (picture.bits == 16) bytes.push_back(static_cast<uint8_t>(sample >> 8));
        bytes.push_back(static_cast<uint8_t>(sample));
    }
    return bytes;
}

}  // namespace

// Writes a PNG of `rows` (packed as the header says) after `describe` has set
// up its header and chunks.
template <typename Describe>
void writePngWith(const std::string& path, const std::vector<uint8_t>& rows, int height, Describe describe) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, where setjmp then returns nonzero. It
    // has to be set before the calls below, or their errors would have nowhere to land.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        throw std::runtime_error("cannot write " + path);
    }
    png_init_io(png, file);
    // Must come before png_write_info, which writes out the header and the chunks set so far.
    describe(png, info);
    png_write_info(png, info);
    // The row length follows from the data, so rows must hold exactly height rows of equal length:
    // 18 bytes for a 3 x 2 RGB picture at 8 bits give 9 a row.
    const size_t rowBytes = rows.size() / size_t(height);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y) pointers.push_back(const_cast<png_bytep>(rows.data()) + size_t(y) * rowBytes);
    // Takes all rows at once because an interlaced PNG goes over the picture in several passes;
    // libpng makes them itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

void writePng(const std::string& path, const Picture& picture, bool interlaced) {
    // Indexed by channels - 1, so channels must be 1 to 4.
    const int colour[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                          PNG_COLOR_TYPE_RGB_ALPHA};
    writePngWith(path, bigEndianBytes(picture), picture.height, [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.bits,
                     colour[picture.channels - 1], interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    });
}

void writePalettePng(const std::string& path, int width, int height,
                     const std::vector<std::array<uint8_t, 4>>& palette, const std::vector<uint8_t>& indices) {
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    // PNG keeps a palette's colours and its alphas in separate chunks, so each entry is split;
    // both lists stay in palette order.
    for (const auto& [r, g, b, a] : palette) {
        colours.push_back({r, g, b});
        alphas.push_back(a);
    }
    writePngWith(path, indices, height, [&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_PLTE(png, info, colours.data(), int(colours.size()));
        // An entirely opaque palette gets no tRNS chunk, so the file then has no transparency at
        // all.
        if (std::ranges::any_of(alphas, [](png_byte a) { return a < 255; }))
            png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    });
}

std::vector<uint8_t> jpegBytes(const Picture& picture, JpegOptions options) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The standard handler prints the message and exits the program, so a libjpeg error here ends
    // the test run instead of throwing.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one and replaces it as the data grows; the final one
    // is ours to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = picture.channels;
    info.in_color_space = picture.channels == 1 ? JCS_GRAYSCALE : picture.channels == 3 ? JCS_RGB : JCS_CMYK;
    // Needs the input colour space set above, and resets the other parameters, so every choice of
    // ours comes after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    // Full-resolution colour: the test pictures change colour every pixel.
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    if (options.progressive) jpeg_simple_progression(&info);
    // Overrides the choice jpeg_set_defaults made. Only the marker changes here: a caller who
    // wants Adobe's inverted inks must pass them inverted.
    info.write_Adobe_marker = options.adobe && picture.channels == 4;
    jpeg_start_compress(&info, TRUE);
    // One byte a sample is what the scanlines need, so the picture must be of 8 bits.
    const std::vector<uint8_t> samples = bigEndianBytes(picture);
    const size_t rowBytes = samples.size() / size_t(picture.height);
    for (int y = 0; y < picture.height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(y) * rowBytes);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Buffer and size are final only after jpeg_finish_compress has flushed the last data.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    // jpeg_destroy_compress does not release the memory destination's buffer.
    std::free(buffer);
    return bytes;
}

void writePnm(const std::string& path, const Picture& picture) {
    std::ofstream out(path, std::ios::binary);
    // The comment line in the header makes a reader prove that it skips comments. One channel
    // gives P5; any other count is written as P6 and so must be 3.
    out << (picture.channels == 1 ? "P5" : "P6") << "\n# test\n"
        << picture.width << " " << picture.height << "\n" << (picture.bits == 16 ? 65535 : 255) << "\n";
    const std::vector<uint8_t> bytes = bigEndianBytes(picture);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeStb(const std::string& path, const Picture& picture, const std::string& format) {
    const std::vector<uint8_t> bytes = bigEndianBytes(picture);
    // Any format other than "bmp" is written as TGA.
    const int written =
        format == "bmp"   ? stbi_write_bmp(path.c_str(), picture.width, picture.height, picture.channels, bytes.data())
                          : stbi_write_tga(path.c_str(), picture.width, picture.height, picture.channels, bytes.data());
    if (!written) throw std::runtime_error("cannot write " + path);
}

namespace {

// Samples `first` .. `first` + `count` - 1 of each pixel of a rectangle of the
// picture, as a TIFF stores them: rows of `columns` pixels (zero past the
// picture's edge), 1-bit samples eight to a byte from each row's start,
// 16-bit ones in the machine's order.
std::vector<uint8_t> tiffSamples(const Picture& picture, int left, int top, int columns, int rows, int first,
                                 int count) {
    const size_t rowSamples = size_t(columns) * size_t(count);
    // Rows of 1-bit samples are rounded up to whole bytes: 3 samples take 1 byte, 9 take 2.
    const size_t rowBytes = picture.bits == 1 ? (rowSamples + 7) / 8 : rowSamples * size_t(picture.bits / 8);
    // The zero fill is what pads tiles that reach past the right or bottom edge; the loops below
    // stop at the picture's edge.
    std::vector<uint8_t> bytes(rowBytes * size_t(rows), 0);
    for (int r = 0; r < rows && top + r < picture.height; ++r) {
        uint8_t* row = bytes.data() + size_t(r) * rowBytes;
        for (int x = 0; x < columns && left + x < picture.width; ++x)
            for (int s = 0; s < count; ++s) {
                const size_t pixel = size_t(top + r) * size_t(picture.width) + size_t(left + x);
                const uint16_t value = picture.samples[pixel * size_t(picture.channels) + size_t(first + s)];
                const size_t i = size_t(x) * size_t(count) + size_t(s);
                // The first sample goes into the highest bit: 1, 0, 1 makes 0xA0. Zero bits need
                // no write, as the row starts at zero.
                if (picture.bits == 1 && value) row[i / 8] = static_cast<uint8_t>(row[i / 8] | (0x80 >> (i % 8)));
                if (picture.bits == 8) row[i] = static_cast<uint8_t>(value);
                // libtiff expects samples in memory in native order and the file is created in
                // that order, so nothing is swapped here, unlike for PNG and PNM.
                if (picture.bits == 16) std::memcpy(row + i * 2, &value, 2);
            }
    }
    return bytes;
}

}  // namespace

void writeTiff(const std::string& path, const std::vector<TiffPage>& pages) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) throw std::runtime_error("cannot write " + path);
    for (const TiffPage& page : pages) {
        const Picture& picture = page.picture;
        // TIFFSetField takes variable arguments and cannot convert them, so the casts must match
        // the type libtiff reads for each tag.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(picture.bits));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(picture.channels));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.photometric);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, page.planesApart ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        // With two or four channels the last one is declared as alpha, and the kind tells a reader
        // whether the colours are already multiplied by it.
        if (picture.channels == 2 || picture.channels == 4) {
            const uint16_t kind = page.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
        }
        if (!page.iccProfile.empty())
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(page.iccProfile.size()), page.iccProfile.data());
        // Every sample in one plane, or a plane of each.
        const int planes = page.planesApart ? picture.channels : 1;
        const int perPlane = page.planesApart ? 1 : picture.channels;
        // Gathers the result of every write of the page, which is checked once at the end.
        bool written = true;
        if (page.tileWidth > 0) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(page.tileWidth));
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(page.tileHeight));
            // Deflated: libtiff's RGBA interface refuses raw tiles under 1 KiB unless mapped.
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
            for (int plane = 0; plane < planes; ++plane)
                for (int y = 0; y < picture.height; y += page.tileHeight)
                    for (int x = 0; x < picture.width; x += page.tileWidth) {
                        // Edge tiles are passed at full size as well: a 40 x 30 picture in tiles
                        // of 32 x 16 makes four, and the right-hand ones hold 8 columns of picture
                        // and 24 of zeros.
                        std::vector<uint8_t> tile =
                            tiffSamples(picture, x, y, page.tileWidth, page.tileHeight, plane, perPlane);
                        // The plane counts in the index: with planes apart, the same place has a
                        // tile in each of them.
                        const uint32_t index = TIFFComputeTile(tiff, uint32_t(x), uint32_t(y), 0, uint16_t(plane));
                        written &= TIFFWriteEncodedTile(tiff, index, tile.data(), tmsize_t(tile.size())) >= 0;
                    }
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
            for (int plane = 0; plane < planes; ++plane)
                for (int y = 0; y < picture.height; ++y) {
                    std::vector<uint8_t> row = tiffSamples(picture, 0, y, picture.width, 1, plane, perPlane);
                    written &= TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(plane)) >= 0;
                }
        }
        if (!written) throw std::runtime_error("cannot write the pixels of " + path);
        // Closes this page and starts an empty directory, so no tag carries over and each page
        // sets all of its own.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Gives an empty vector for a file that cannot be opened.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace inkband::host::test

namespace inkband::host::test {

const modeinfo::ModeInfo& modeOfInkSet(int inkSet) {
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes())
        if (mode.inkSet == inkSet) return mode;
    throw std::logic_error("no mode of ink set " + std::to_string(inkSet));
}

std::vector<modeinfo::ModeInfo> modesOfEveryLayout() {
    std::vector<modeinfo::ModeInfo> modes;
    auto layout = [](const modeinfo::ModeInfo& mode) {
        // The planes' levels and bits follow the two fixed numbers in pairs. Vectors of different
        // length are unequal, so modes with different plane counts never match.
        std::vector<int> key{mode.inkSet, mode.levelTableSet};
        for (const modeinfo::SourcePlane& plane : mode.sourcePlanes) key.insert(key.end(), {plane.levels, plane.bits});
        return key;
    };
    // Keeps the first mode of each layout, in the order of the usable modes, as a copy.
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes())
        if (std::ranges::none_of(modes, [&](const auto& seen) { return layout(seen) == layout(mode); }))
            modes.push_back(mode);
    return modes;
}

}  // namespace inkband::host::test
