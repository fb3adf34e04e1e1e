// PBM, PGM and PPM: plain (ASCII, P1 .. P3) and binary (P4 .. P6). Samples
// are scaled from the file's maximum value to 16 bits; binary samples above
// 255 take two bytes, most significant first.
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/image/image.h"

namespace inkband::host {
namespace {

[[noreturn]] void cannotRead(const std::string& path, const std::string& why) { cannotReadImage(path, why); }

// Numbers and bits of a PNM file, skipping white space and comments.
class PnmReader {
public:
    PnmReader(std::vector<uint8_t> bytes, std::string path) : bytes_(std::move(bytes)), path_(std::move(path)) {}

    uint32_t number(uint32_t limit) {
        skipSpace();
        uint64_t value = 0;
        size_t digits = 0;
        for (; at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9'; ++at_, ++digits) {
            value = value * 10 + (bytes_[at_] - '0');
            if (value > limit) cannotRead(path_, "a value above " + std::to_string(limit));
        }
        if (digits == 0) cannotRead(path_, at_ >= bytes_.size() ? "the file ends early" : "not a number where one belongs");
        return static_cast<uint32_t>(value);
    }
    // One digit 0 or 1 of plain PBM (digits need no space between them).
    bool plainBit() {
        skipSpace();
        if (at_ >= bytes_.size()) cannotRead(path_, "the file ends early");
        const uint8_t c = bytes_[at_++];
        if (c != '0' && c != '1') cannotRead(path_, "a PBM pixel that is not 0 or 1");
        return c == '1';
    }
    // The samples of a binary file, after the single white space.
    std::span<const uint8_t> rest(size_t count) {
        ++at_;
        if (at_ > bytes_.size() || bytes_.size() - at_ < count) cannotRead(path_, "the file ends early");
        return std::span(bytes_).subspan(at_, count);
    }

private:
    void skipSpace() {
        while (at_ < bytes_.size()) {
            if (bytes_[at_] == '#')
                while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
            else if (std::isspace(bytes_[at_]))
                ++at_;
            else
                break;
        }
    }

    std::vector<uint8_t> bytes_;
    std::string path_;
    size_t at_ = 2;  // after the magic number
};

constexpr uint32_t kMaxDimension = 1u << 24;
constexpr uint16_t kPaper = 65535;

void push(Image& image, uint16_t r, uint16_t g, uint16_t b) { image.rgb.insert(image.rgb.end(), {r, g, b}); }

}  // namespace

bool isPnm(std::span<const uint8_t> head) {
    return head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6';
}

Image loadPnm(const std::string& path, std::vector<uint8_t> bytes) {
    const char kind = static_cast<char>(bytes.at(1));
    PnmReader read(std::move(bytes), path);
    Image image;
    image.width = int32_t(read.number(kMaxDimension));
    image.height = int32_t(read.number(kMaxDimension));
    const bool colour = kind == '3' || kind == '6';
    image.grey = !colour;
    const size_t pixels = pixelBufferBytes(path, uint64_t(image.width), uint64_t(image.height), 1, 1);
    const bool bitmap = kind == '1' || kind == '4';
    const uint32_t maxValue = bitmap ? 1 : read.number(65535);
    if (maxValue == 0) cannotRead(path, "a maximum value of 0");
    const auto scaled = [&](uint32_t value) { return static_cast<uint16_t>(uint64_t(value) * 65535 / maxValue); };
    image.rgb.reserve(pixelBufferBytes(path, uint64_t(image.width), uint64_t(image.height), 3, 1));
    if (kind == '4') {
        const size_t rowBytes = (size_t(image.width) + 7) / 8;
        const std::span<const uint8_t> rows = read.rest(rowBytes * size_t(image.height));
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x) {
                const bool black = (rows[size_t(y) * rowBytes + size_t(x) / 8] >> (7 - x % 8)) & 1;
                const uint16_t v = black ? 0 : kPaper;
                push(image, v, v, v);
            }
        return image;
    }
    if (kind == '5' || kind == '6') {
        const size_t sampleBytes = maxValue > 255 ? 2 : 1;
        const std::span<const uint8_t> samples =
            read.rest(pixelBufferBytes(path, uint64_t(image.width), uint64_t(image.height), colour ? 3 : 1, sampleBytes));
        for (size_t at = 0; at < samples.size(); at += sampleBytes) {
            const uint32_t value = sampleBytes == 2 ? uint32_t(samples[at]) << 8 | samples[at + 1] : samples[at];
            if (value > maxValue) cannotRead(path, "a sample above the maximum value " + std::to_string(maxValue));
            const uint16_t v = scaled(value);
            if (colour)
                image.rgb.push_back(v);
            else
                push(image, v, v, v);
        }
        return image;
    }
    for (size_t i = 0; i < pixels; ++i) {
        if (kind == '1') {
            const uint16_t v = read.plainBit() ? 0 : kPaper;
            push(image, v, v, v);
        } else if (kind == '2') {
            const uint16_t v = scaled(read.number(maxValue));
            push(image, v, v, v);
        } else {
            const uint16_t r = scaled(read.number(maxValue));
            const uint16_t g = scaled(read.number(maxValue));
            push(image, r, g, scaled(read.number(maxValue)));
        }
    }
    return image;
}

}  // namespace inkband::host
