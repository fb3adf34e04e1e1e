// PBM, PGM and PPM: plain (ASCII, P1 .. P3) and binary (P4 .. P6), read a
// row at a time from the open file. Samples are scaled from the file's
// maximum value to 16 bits; binary samples above 255 take two bytes, most
// significant first.
#include <cctype>
#include <cstdio>
#include <vector>

#include "host/image/image.h"

namespace inkband::host {
namespace {

[[noreturn]] void cannotRead(const std::string& path, const std::string& why) { cannotReadImage(path, why); }

// Numbers, bits and bytes of a PNM file, skipping white space and comments
// between numbers.
class PnmReader {
public:
    // Keeps a reference to the path, so the string passed in must outlive the reader; PnmRows
    // passes its own member for this reason.
    PnmReader(FILE* file, const std::string& path) : file_(file), path_(path) {}

    // The magic number's digit.
    char kind() {
        const int p = std::getc(file_), digit = std::getc(file_);
        if (p != 'P' || digit < '1' || digit > '6') cannotRead(path_, "not a PNM file");
        return char(digit);
    }
    // Reads a decimal number of at most `limit`. The character that ends it is put back, so after
    // "255\n" the newline is still there for endHeader() to take.
    uint32_t number(uint32_t limit) {
        skipSpace();
        uint64_t value = 0;
        size_t digits = 0;
        for (int c; (c = std::getc(file_)) != EOF; ++digits) {
            if (c < '0' || c > '9') {
                std::ungetc(c, file_);
                break;
            }
            value = value * 10 + uint64_t(c - '0');
            // Checked after each digit, so a long run of digits stops here before the 64-bit value
            // can overflow.
            if (value > limit) cannotRead(path_, "a value above " + std::to_string(limit));
        }
        if (digits == 0) cannotRead(path_, std::feof(file_) ? "the file ends early" : "not a number where one belongs");
        return static_cast<uint32_t>(value);
    }
    // One digit 0 or 1 of plain PBM (digits need no space between them).
    bool plainBit() {
        skipSpace();
        const int c = std::getc(file_);
        if (c == EOF) cannotRead(path_, "the file ends early");
        if (c != '0' && c != '1') cannotRead(path_, "a PBM pixel that is not 0 or 1");
        return c == '1';
    }
    // The single white space between a binary file's header and its samples.
    void endHeader() { std::getc(file_); }
    void bytes(std::vector<uint8_t>& out) {
        if (std::fread(out.data(), 1, out.size(), file_) != out.size()) cannotRead(path_, "the file ends early");
    }

private:
    // Stops before the first character that is neither space nor comment. At the end of the file
    // it just returns, and the caller's own read meets EOF and reports it.
    void skipSpace() {
        for (int c; (c = std::getc(file_)) != EOF;) {
            if (c == '#')
                while (c != EOF && c != '\n') c = std::getc(file_);
            else if (!std::isspace(c)) {
                std::ungetc(c, file_);
                return;
            }
        }
    }

    FILE* file_;
    const std::string& path_;
};

// Small enough that a width or height passes into int32_t unchanged.
constexpr uint32_t kMaxDimension = 1u << 24;
constexpr uint16_t kPaper = 65535;

// The constructor reads the header and leaves the file at the first sample; each next() then
// consumes exactly one row, so rows cannot be skipped or read again.
class PnmRows final : public ImageRows {
public:
    // The reader is given the members, not the arguments: `file` has been moved from by then, and
    // `path` may not outlive the constructor.
    PnmRows(const std::string& path, OpenFile file) : path_(path), file_(std::move(file)), read_(file_.get(), path_) {
        kind_ = read_.kind();
        header_.width = int32_t(read_.number(kMaxDimension));
        header_.height = int32_t(read_.number(kMaxDimension));
        const bool colour = kind_ == '3' || kind_ == '6';
        header_.grey = !colour;
        pixelBufferBytes(path, uint64_t(header_.width), uint64_t(header_.height), 1, 1);
        const bool bitmap = kind_ == '1' || kind_ == '4';
        // Bitmaps have no maximum value in their header; reading one would swallow the first
        // pixels.
        maxValue_ = bitmap ? 1 : read_.number(65535);
        if (maxValue_ == 0) cannotRead(path, "a maximum value of 0");
        // Plain samples are parsed straight from the file, with the space before them skipped, so
        // they need no row buffer.
        if (kind_ < '4') return;
        read_.endHeader();
        const size_t width = size_t(header_.width);
        sampleBytes_ = maxValue_ > 255 ? 2 : 1;
        // Bitmap rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes. A P6 row
        // of 10 pixels with two-byte samples takes 10 * 3 * 2 = 60.
        row_.resize(kind_ == '4' ? (width + 7) / 8 : width * (colour ? 3 : 1) * sampleBytes_);
    }

    std::span<const uint16_t> next() override {
        if (next_ >= header_.height) cannotRead(path_, "read past the last row");
        ++next_;
        rgb_.clear();
        if (kind_ == '4') bitmapRow();
        else if (kind_ >= '5') binaryRow();
        else plainRow();
        return rgb_;
    }

private:
    // Needs value <= maxValue_, or the result would not fit 16 bits. 128 of 255 gives 128 * 65535
    // / 255 = 32896, and the maximum itself gives 65535.
    uint16_t scaled(uint32_t value) const { return static_cast<uint16_t>(uint64_t(value) * 65535 / maxValue_); }
    void push(uint16_t r, uint16_t g, uint16_t b) { rgb_.insert(rgb_.end(), {r, g, b}); }
    void pushGrey(uint16_t v) { push(v, v, v); }

    void bitmapRow() {
        read_.bytes(row_);
        // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1. A set bit is black,
        // and the padding bits at the end are never looked at.
        for (size_t x = 0; x < size_t(header_.width); ++x) pushGrey(((row_[x / 8] >> (7 - x % 8)) & 1) ? 0 : kPaper);
    }

    void binaryRow() {
        read_.bytes(row_);
        for (size_t at = 0; at < row_.size(); at += sampleBytes_) {
            const uint32_t value = sampleBytes_ == 2 ? uint32_t(row_[at]) << 8 | row_[at + 1] : row_[at];
            // A byte can hold more than the maximum, such as 200 where it is 100, and scaled()
            // would then wrap.
            if (value > maxValue_) cannotRead(path_, "a sample above the maximum value " + std::to_string(maxValue_));
            if (kind_ == '6')
                rgb_.push_back(scaled(value));
            else
                pushGrey(scaled(value));
        }
    }

    void plainRow() {
        for (int32_t x = 0; x < header_.width; ++x) {
            if (kind_ == '1') {
                pushGrey(read_.plainBit() ? 0 : kPaper);
            } else if (kind_ == '2') {
                pushGrey(scaled(read_.number(maxValue_)));
            } else {
                // Red and green are read in statements of their own because C++ does not fix the
                // order in which arguments are evaluated; three reads inside one call could swap
                // the channels.
                const uint16_t r = scaled(read_.number(maxValue_));
                const uint16_t g = scaled(read_.number(maxValue_));
                push(r, g, scaled(read_.number(maxValue_)));
            }
        }
    }

    std::string path_;
    OpenFile file_;
    // Declared after path_ and file_, which it borrows, so that both exist when it is built.
    PnmReader read_;
    char kind_ = 0;
    uint32_t maxValue_ = 1;
    size_t sampleBytes_ = 1;
    std::vector<uint8_t> row_;  // a binary row as read
    int32_t next_ = 0;
    std::vector<uint16_t> rgb_;
};

}  // namespace

bool isPnm(std::span<const uint8_t> head) {
    return head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6';
}

std::unique_ptr<ImageRows> openPnmRows(const std::string& path, OpenFile file) {
    return std::make_unique<PnmRows>(path, std::move(file));
}

}  // namespace inkband::host
