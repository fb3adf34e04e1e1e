/*
 * Encodes rows with libtiff's PackBits into a file held in memory, and decodes such a file for
 * checking. libtiff does its I/O through the callbacks here, which get the address of a MemoryFile
 * as their handle, so that object must stay in place until the TIFF is closed. A TiffPackBits goes
 * through open, writeRow for each strip and close; its buffer outlives close, for reading back and
 * for reuse by the next open.
 */
#include "tiffref.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace inkband::bench {
namespace {

// A file in memory: a buffer sized ahead (so that writes inside the timed
// region do not reallocate or clear memory) and the logical size.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    size_t size = 0;
    size_t position = 0;
    const uint8_t* readOnly = nullptr;  // for reading back
};

MemoryFile& fileOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

// A read at or past the logical end returns 0 bytes, and one that crosses it returns what is left.
tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t n) {
    MemoryFile& file = fileOf(handle);
    const uint8_t* data = file.readOnly != nullptr ? file.readOnly : file.bytes.data();
    const size_t available = file.position < file.size ? file.size - file.position : 0;
    const size_t take = std::min(static_cast<size_t>(n), available);
    std::memcpy(buffer, data + file.position, take);
    file.position += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t n) {
    MemoryFile& file = fileOf(handle);
    const size_t end = file.position + static_cast<size_t>(n);
    // Growing to at least double keeps repeated small writes from copying the buffer each time.
    if (end > file.bytes.size()) file.bytes.resize(std::max(end, file.bytes.size() * 2));
    std::memcpy(file.bytes.data() + file.position, buffer, static_cast<size_t>(n));
    file.position = end;
    file.size = std::max(file.size, end);
    return n;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& file = fileOf(handle);
    // The offset type is unsigned, so a backward relative seek arrives as a huge number; the
    // signed conversion restores it. Seeking past the end is allowed and leaves size alone until
    // something is written.
    const auto delta = static_cast<int64_t>(offset);
    int64_t target = delta;
    if (whence == SEEK_CUR) target = static_cast<int64_t>(file.position) + delta;
    if (whence == SEEK_END) target = static_cast<int64_t>(file.size) + delta;
    if (target < 0) return static_cast<toff_t>(-1);
    file.position = static_cast<size_t>(target);
    return static_cast<toff_t>(target);
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<toff_t>(fileOf(handle).size); }
// Returning 0 tells libtiff that mapping is not available, so it reads through readProc.
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}

TIFF* openMemory(MemoryFile& file, const char* mode) {
    // This setting is global to the process: it silences libtiff's warnings for other users too,
    // while errors are still reported.
    TIFFSetWarningHandler(nullptr);
    return TIFFClientOpen("memory", mode, &file, readProc, writeProc, seekProc, closeProc,
                          sizeProc, mapProc, unmapProc);
}

}  // namespace

struct TiffPackBits::State {
    MemoryFile file;
    TIFF* tiff = nullptr;
    size_t rowBytes = 0;
};

TiffPackBits::TiffPackBits() : state_(std::make_unique<State>()) {}

TiffPackBits::~TiffPackBits() {
    // Closing can still write through the callbacks, so it has to happen while the state and its
    // buffer exist.
    if (state_->tiff != nullptr) TIFFClose(state_->tiff);
}

bool TiffPackBits::open(size_t rowBytes, uint32_t strips) {
    if (state_->tiff != nullptr) TIFFClose(state_->tiff);
    MemoryFile& file = state_->file;
    // Worst case of PackBits, strip tables and the directory, with slack.
    const size_t need = size_t{strips} * (rowBytes + rowBytes / 128 + 2) + size_t{strips} * 16 + 65536;
    // Cleared only when it has to grow, so later passes of the same size reuse memory already
    // touched. For 1,024 rows of 1,240 bytes need is 1,362,944.
    if (file.bytes.size() < need) file.bytes.assign(need, 0);
    file.size = 0;
    file.position = 0;
    state_->rowBytes = rowBytes;
    TIFF* tiff = openMemory(file, "w");
    if (tiff == nullptr) return false;
    state_->tiff = tiff;
    // One 8-bit sample per pixel makes the width equal to the bytes per row, and one row per strip
    // makes the strip number the row number. If a field is refused, the handle stays open until
    // close, the next open or the destructor.
    const bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(rowBytes)) &&
                    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, strips) &&
                    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
                    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) &&
                    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
                    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
                    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1) &&
                    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    return ok;
}

bool TiffPackBits::writeRow(uint32_t strip, const uint8_t* row) {
    // libtiff's interface takes a non-const buffer; PackBits only reads it.
    return TIFFWriteEncodedStrip(state_->tiff, strip, const_cast<uint8_t*>(row),
                                 static_cast<tmsize_t>(state_->rowBytes)) >= 0;
}

size_t TiffPackBits::close() {
    TIFF* tiff = state_->tiff;
    if (tiff == nullptr) return 0;
    size_t coded = 0;
    uint64_t* counts = nullptr;
    // The counts array belongs to the handle and must be summed before TIFFClose. It covers the
    // compressed strips alone, without header or directory.
    if (TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts != nullptr)
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) coded += counts[s];
    TIFFClose(tiff);
    state_->tiff = nullptr;
    return coded;
}

// The buffer is usually larger than the file, so only the first fileSize() bytes count. The file
// is complete only after close, which writes the directory.
const uint8_t* TiffPackBits::fileData() const { return state_->file.bytes.data(); }
size_t TiffPackBits::fileSize() const { return state_->file.size; }

std::vector<std::vector<uint8_t>> readTiffStrips(const uint8_t* data, size_t size) {
    MemoryFile file;
    file.readOnly = data;
    file.size = size;
    std::vector<std::vector<uint8_t>> strips;
    TIFF* tiff = openMemory(file, "r");
    if (tiff == nullptr) return strips;
    const tmsize_t stripSize = TIFFStripSize(tiff);
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
        std::vector<uint8_t> strip(static_cast<size_t>(stripSize));
        const tmsize_t got = TIFFReadEncodedStrip(tiff, s, strip.data(), stripSize);
        // One unreadable strip discards them all, so a caller sees a failure as an empty result.
        if (got < 0) {
            strips.clear();
            break;
        }
        strip.resize(static_cast<size_t>(got));
        strips.push_back(std::move(strip));
    }
    TIFFClose(tiff);
    return strips;
}

}  // namespace inkband::bench
