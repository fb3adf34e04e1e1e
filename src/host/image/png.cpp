// PNG through libpng, from the file's bytes in memory. libpng reports errors
// by longjmp, so every call that can fail runs in pngCall(), whose frame holds
// nothing to destroy; the C++ objects live in the callers, above the jump.
// Its messages are kept for the error thrown, never printed.
//
// Before a row is allocated: the declared size passes the pixel limit, and the
// file is large enough to inflate to the rows it declares (deflate packs at
// most 1032 bytes into one), so a small file cannot claim a huge image.
// libpng's own memory is bounded too: the size of one decompressed ancillary
// chunk and the number of chunks it keeps.
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include <png.h>

#include "host/image/image.h"

namespace inkband::host {
namespace {

// Wider or taller than this is refused by libpng itself while reading the
// header (the pixel limit catches the area).
constexpr png_uint_32 kMaxSide = 1u << 20;
// Bytes of one decompressed ancillary chunk (text, profiles): far above any
// real one. The loader reads the ICC profile itself (embeddedprofile.cpp).
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
// Ancillary chunks libpng keeps (text, sPLT, unknown) before it drops more.
constexpr png_uint_32 kMaxCachedChunks = 128;
// The most bytes deflate can inflate one compressed byte into.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Chunks the loader has no use for: libpng skips them unread.
constexpr png_byte kSkippedChunks[] = "iCCP\0tEXt\0zTXt\0iTXt\0sPLT\0eXIf\0hIST\0";

struct PngSource {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    char error[192] = {};  // libpng's message, or ours
};

void readFromMemory(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->bytes.size() - source->at) png_error(png, "the file ends early (truncated)");
    std::memcpy(out, source->bytes.data() + source->at, count);
    source->at += count;
}

void keepError(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->error, sizeof source->error, "%s", message);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// One libpng call; false when libpng reported an error. Only trivial values
// live in this frame, so the longjmp skips no destructor.
template <typename... Args>
bool pngCall(png_structp png, void (*call)(png_structp, Args...), std::type_identity_t<Args>... args) {
    if (setjmp(png_jmpbuf(png))) return false;
    call(png, args...);
    return true;
}

void boundMemory(png_structp png, png_infop) {
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_set_chunk_cache_max(png, kMaxCachedChunks);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, int(sizeof kSkippedChunks / 5));
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
}

// To 8 or 16-bit grey, grey+alpha, RGB or RGBA, 16-bit samples in the
// machine's order.
void setTransforms(png_structp png, png_infop info) {
    const png_byte colour = png_get_color_type(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if constexpr (std::endian::native == std::endian::little)
        if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

class PngReader {
public:
    PngReader(const std::string& path, std::span<const uint8_t> file) : path_(path) {
        source_.bytes = file;
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source_, &keepError, &ignoreWarning);
        if (png_) info_ = png_create_info_struct(png_);
        if (!png_ || !info_) fail("out of memory");
        png_set_read_fn(png_, &source_, &readFromMemory);
    }
    ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // libpng's calls, each checked.
    template <typename... Args>
    void call(void (*function)(png_structp, Args...), std::type_identity_t<Args>... args) {
        if (!pngCall(png_, function, args...)) fail(reason());
    }

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }
    size_t fileSize() const { return source_.bytes.size(); }

    [[noreturn]] void fail(const std::string& why) const { cannotReadImage(path_, why); }

private:
    std::string reason() const {
        const std::string said = source_.error;
        if (said.starts_with("the file ends early")) return said;
        return "corrupt PNG (" + said + ")";
    }

    std::string path_;
    PngSource source_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Refuses a file too small to hold the rows it declares (every row of every
// interlace pass starts with a filter byte; reckoned as if not interlaced,
// which needs fewer).
void checkInflatedSize(const PngReader& reader) {
    const uint64_t rowBytes = png_get_rowbytes(reader.png(), reader.info());
    const uint64_t height = png_get_image_height(reader.png(), reader.info());
    const uint64_t inflated = (rowBytes + 1) * height;  // both below 2^35: no overflow
    const uint64_t atMost = uint64_t(reader.fileSize()) * kMaxDeflateRatio;
    if (inflated > atMost)
        reader.fail("the file is too small for the image it declares (" +
                    std::to_string(png_get_image_width(reader.png(), reader.info())) + " x " +
                    std::to_string(height) + " pixels need " + std::to_string(inflated) +
                    " bytes of rows; " + std::to_string(reader.fileSize()) + " bytes inflate to at most " +
                    std::to_string(atMost) + ")");
}

}  // namespace

Image loadPng(const std::string& path, std::span<const uint8_t> file, bool headerOnly) {
    PngReader reader(path, file);
    reader.call(&boundMemory, reader.info());
    reader.call(&png_read_info, reader.info());
    png_structp png = reader.png();
    png_infop info = reader.info();
    Image image;
    image.width = int32_t(png_get_image_width(png, info));
    image.height = int32_t(png_get_image_height(png, info));
    image.grey = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) == 0;
    pixelBufferBytes(path, uint64_t(image.width), uint64_t(image.height), 1, 1);
    checkInflatedSize(reader);
    if (headerOnly) return image;

    reader.call(&setTransforms, info);
    const int channels = png_get_channels(png, info);
    const int sampleBytes = png_get_bit_depth(png, info) == 16 ? 2 : 1;
    const size_t rowBytes = pixelBufferBytes(path, uint64_t(image.width), 1, uint64_t(channels), uint64_t(sampleBytes));
    if (png_get_rowbytes(png, info) != rowBytes) reader.fail("unexpected row layout");
    image.rgb.reserve(pixelBufferBytes(path, uint64_t(image.width), uint64_t(image.height), 3, 1));
    // Interlaced rows are filled in over seven passes, so the whole image is
    // kept; otherwise one row at a time. 16-bit storage serves both depths.
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const size_t rows = interlaced ? size_t(image.height) : 1;
    const size_t bufferBytes = pixelBufferBytes(path, uint64_t(image.width), rows, uint64_t(channels),
                                                uint64_t(sampleBytes));
    const auto buffer = std::make_unique_for_overwrite<uint16_t[]>((bufferBytes + 1) / 2);
    const auto row = [&](size_t y) { return reinterpret_cast<png_bytep>(buffer.get()) + (interlaced ? y * rowBytes : 0); };
    const auto append = [&](png_bytep at, size_t count) {
        const SampleLayout layout{channels, false};
        if (sampleBytes == 2)
            appendRgbOverWhite(std::span<const uint16_t>(reinterpret_cast<const uint16_t*>(at), count / 2), layout, image.rgb);
        else
            appendRgbOverWhite(std::span<const uint8_t>(at, count), layout, image.rgb);
    };
    const int passes = interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (size_t y = 0; y < size_t(image.height); ++y) {
            reader.call(&png_read_row, row(y), png_bytep(nullptr));
            if (!interlaced) append(row(y), rowBytes);
        }
    if (interlaced) append(row(0), bufferBytes);
    // The checksum of the last image data is checked here.
    reader.call(&png_read_end, png_infop(nullptr));
    image.iccProfile = embeddedIccProfile(file);
    return image;
}

}  // namespace inkband::host
