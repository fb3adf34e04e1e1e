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
#include <string_view>
#include <vector>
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

// The file's bytes in memory, or the open file.
struct PngSource {
    std::span<const uint8_t> bytes;
    FILE* file = nullptr;
    size_t at = 0;
    char error[192] = {};  // libpng's message, or ours
};

void readFromSource(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->file) {
        if (std::fread(out, 1, count, source->file) != count) png_error(png, "the file ends early (truncated)");
        return;
    }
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
    PngReader(const std::string& path, std::span<const uint8_t> bytes, FILE* file, size_t fileSize)
        : path_(path), fileSize_(fileSize) {
        source_.bytes = bytes;
        source_.file = file;
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source_, &keepError, &ignoreWarning);
        if (png_) info_ = png_create_info_struct(png_);
        if (!png_ || !info_) fail("out of memory");
        png_set_read_fn(png_, &source_, &readFromSource);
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
    size_t fileSize() const { return fileSize_; }

    [[noreturn]] void fail(const std::string& why) const { cannotReadImage(path_, why); }

private:
    std::string reason() const {
        const std::string said = source_.error;
        if (said.starts_with("the file ends early")) return said;
        return "corrupt PNG (" + said + ")";
    }

    std::string path_;
    size_t fileSize_;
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

// The signature and the iCCP chunk of a PNG file, if it has one before its
// image data: what pngProfile reads. The file is left at its start.
std::vector<uint8_t> profileChunk(FILE* file) {
    const auto readInto = [file](std::vector<uint8_t>& bytes, size_t at, size_t count) {
        bytes.resize(at + count);
        return std::fread(bytes.data() + at, 1, count, file) == count;
    };
    std::vector<uint8_t> head, chunk;
    if (!readInto(head, 0, 8)) head.clear();
    // Chunks: 32-bit length, type, data, CRC.
    while (!head.empty() && readInto(chunk, 0, 8)) {
        const uint32_t length = uint32_t(chunk[0]) << 24 | uint32_t(chunk[1]) << 16 | uint32_t(chunk[2]) << 8 | chunk[3];
        const std::string_view type(reinterpret_cast<const char*>(chunk.data() + 4), 4);
        if (type == "IDAT") break;
        if (type == "iCCP") {
            if (length <= kMaxProfileBytes && readInto(chunk, 8, size_t(length) + 4))
                head.insert(head.end(), chunk.begin(), chunk.end());
            break;
        }
        if (std::fseek(file, long(length) + 4, SEEK_CUR) != 0) break;
    }
    std::rewind(file);
    return head;
}

size_t sizeOf(FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(file);
    std::rewind(file);
    return size > 0 ? size_t(size) : 0;
}

// The rows of a PNG as they are asked for, from the file's bytes in memory
// or from the open file. Interlaced rows are filled in over seven passes, so
// an interlaced image is read whole at the start (at its own depth, within
// kMaxHeldImageBytes); otherwise one row at a time.
class PngRows final : public ImageRows {
public:
    PngRows(const std::string& path, std::span<const uint8_t> bytes)
        : reader_(path, bytes, nullptr, bytes.size()), path_(path) {
        readHeader();
    }
    PngRows(const std::string& path, OpenFile file)
        : file_(std::move(file)), reader_(path, {}, file_.get(), sizeOf(file_.get())), path_(path) {
        header_.iccProfile = embeddedIccProfile(profileChunk(file_.get()));
        readHeader();
    }

    void start() override {
        if (started_) return;
        started_ = true;
        png_structp png = reader_.png();
        png_infop info = reader_.info();
        reader_.call(&setTransforms, info);
        channels_ = png_get_channels(png, info);
        sampleBytes_ = png_get_bit_depth(png, info) == 16 ? 2 : 1;
        rowBytes_ = pixelBufferBytes(path_, uint64_t(header_.width), 1, uint64_t(channels_), uint64_t(sampleBytes_));
        if (png_get_rowbytes(png, info) != rowBytes_) reader_.fail("unexpected row layout");
        interlaced_ = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
        const size_t rows = interlaced_ ? size_t(header_.height) : 1;
        const size_t bufferBytes =
            pixelBufferBytes(path_, uint64_t(header_.width), rows, uint64_t(channels_), uint64_t(sampleBytes_));
        if (interlaced_)
            checkHeldBytes(path_, bufferBytes,
                           "an interlaced PNG is read whole (" + std::to_string(header_.width) + " x " +
                               std::to_string(header_.height) + " pixels of " +
                               std::to_string(channels_ * sampleBytes_) + " bytes)",
                           "saved without interlacing it prints row by row");
        // 16-bit storage serves both depths.
        buffer_ = std::make_unique_for_overwrite<uint16_t[]>((bufferBytes + 1) / 2);
        if (!interlaced_) return;
        for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass)
            for (size_t y = 0; y < size_t(header_.height); ++y) reader_.call(&png_read_row, row(y), png_bytep(nullptr));
        reader_.call(&png_read_end, png_infop(nullptr));
    }

    std::span<const uint16_t> next() override {
        start();
        if (next_ >= header_.height) reader_.fail("read past the last row");
        const size_t y = size_t(next_++);
        if (!interlaced_) {
            reader_.call(&png_read_row, row(y), png_bytep(nullptr));
            // The checksum of the last image data is checked here.
            if (next_ == header_.height) reader_.call(&png_read_end, png_infop(nullptr));
        }
        rgb_.clear();
        const SampleLayout layout{channels_, false};
        if (sampleBytes_ == 2)
            appendRgbOverWhite(std::span<const uint16_t>(reinterpret_cast<const uint16_t*>(row(y)), rowBytes_ / 2),
                               layout, rgb_);
        else
            appendRgbOverWhite(std::span<const uint8_t>(row(y), rowBytes_), layout, rgb_);
        return rgb_;
    }

private:
    png_bytep row(size_t y) const {
        return reinterpret_cast<png_bytep>(buffer_.get()) + (interlaced_ ? y * rowBytes_ : 0);
    }

    void readHeader() {
        reader_.call(&boundMemory, reader_.info());
        reader_.call(&png_read_info, reader_.info());
        png_structp png = reader_.png();
        png_infop info = reader_.info();
        header_.width = int32_t(png_get_image_width(png, info));
        header_.height = int32_t(png_get_image_height(png, info));
        header_.grey = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) == 0;
        pixelBufferBytes(path_, uint64_t(header_.width), uint64_t(header_.height), 1, 1);
        checkInflatedSize(reader_);
    }

    OpenFile file_{nullptr, &std::fclose};  // read by reader_, closed after it
    PngReader reader_;
    std::string path_;
    bool started_ = false;
    bool interlaced_ = false;
    int channels_ = 0, sampleBytes_ = 0;
    size_t rowBytes_ = 0;
    std::unique_ptr<uint16_t[]> buffer_;
    int32_t next_ = 0;
    std::vector<uint16_t> rgb_;
};

}  // namespace

std::unique_ptr<ImageRows> openPngRows(const std::string& path, OpenFile file) {
    return std::make_unique<PngRows>(path, std::move(file));
}

Image loadPng(const std::string& path, std::span<const uint8_t> file) {
    PngRows rows(path, file);
    Image image = readRows(rows);
    image.iccProfile = embeddedIccProfile(file);
    return image;
}

}  // namespace inkband::host
