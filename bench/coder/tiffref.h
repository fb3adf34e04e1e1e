// libtiff's PackBits encoder as a reference coder: each row is one strip of an
// 8-bit greyscale image as wide as the row has bytes, so PackBits sees the
// same bytes as the module's coder. The file is written into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace inkband::bench {

class TiffPackBits {
public:
    TiffPackBits();
    ~TiffPackBits();
    TiffPackBits(const TiffPackBits&) = delete;
    TiffPackBits& operator=(const TiffPackBits&) = delete;

    // Starts a new file of `strips` rows of `rowBytes` bytes, with room
    // reserved for their worst-case coding. False when libtiff refuses.
    bool open(size_t rowBytes, uint32_t strips);
    // TIFFWriteEncodedStrip of one row: false when libtiff reports a failure.
    bool writeRow(uint32_t strip, const uint8_t* row);
    // Finishes the file. Returns the PackBits bytes of all strips written
    // (0 when libtiff failed or wrote none).
    size_t close();
    // The finished file.
    const uint8_t* fileData() const;
    size_t fileSize() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Decodes every strip of a file that TiffPackBits wrote; empty when libtiff
// cannot read it back.
std::vector<std::vector<uint8_t>> readTiffStrips(const uint8_t* file, size_t size);

}  // namespace inkband::bench
