// Small image files written for the tests, in a folder removed afterwards.
#pragma once

#include <cstdint>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace inkband::host::test {

using inkband::test::TempDir;

// Samples of one picture, interleaved, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    int bits = 8;      // 8 or 16 (1 for TIFF)
    std::vector<uint16_t> samples;
};

void writePng(const std::string& path, const Picture& picture, bool interlaced = false);  // 8 or 16 bits
// A palette PNG: `indices` into `palette` (RGBA entries; alpha below 255 goes
// into a tRNS chunk).
void writePalettePng(const std::string& path, int width, int height,
                     const std::vector<std::array<uint8_t, 4>>& palette, const std::vector<uint8_t>& indices);

// JPEG through libjpeg: grey (1 channel), RGB (3) or CMYK (4, stored as the
// samples say); `adobe` writes the Adobe marker that says CMYK is inverted.
struct JpegOptions {
    bool progressive = false;
    bool adobe = true;
};
std::vector<uint8_t> jpegBytes(const Picture& picture, JpegOptions options = {});
void writePnm(const std::string& path, const Picture& picture);  // grey or RGB, 8 or 16 bits
void writeStb(const std::string& path, const Picture& picture, const std::string& format);  // "bmp", "tga"

struct TiffPage {
    Picture picture;
    uint16_t photometric = 2;   // PHOTOMETRIC_RGB
    bool associatedAlpha = false;
    std::vector<uint8_t> iccProfile = {};  // written as TIFFTAG_ICCPROFILE when not empty
    int tileWidth = 0, tileHeight = 0;     // tiles of this size (multiples of 16), else strips of a row
    bool planesApart = false;              // each sample in a plane of its own
};
void writeTiff(const std::string& path, const std::vector<TiffPage>& pages);

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);

}  // namespace inkband::host::test

#include "modeinfo/modeinfo.h"

namespace inkband::host::test {

// The first usable mode of an ink set.
const modeinfo::ModeInfo& modeOfInkSet(int inkSet);

// One usable mode per distinct plane layout (ink set, levels and bits of
// every source plane, level tables).
std::vector<modeinfo::ModeInfo> modesOfEveryLayout();

}  // namespace inkband::host::test
