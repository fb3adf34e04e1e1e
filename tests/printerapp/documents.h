// The documents the tests print, made by the tests: pictures and PDF pages
// drawn by Ghostscript from PostScript of their own, and PWG raster written
// with libcups.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace inkband::printerapp_test {

namespace fs = cups_test::fs;

// Two colour patches (red and blue) and a grey bar on a white page of
// 200 x 100 points, through one of Ghostscript's devices ("jpeg", "png16m",
// "pdfwrite", ...). `pages` repeats the page.
void drawSample(const std::string& device, const fs::path& out, int pages = 1, int dpi = 50);

// A PNG of `width` x `height` pixels, white but for black squares of
// `corner` pixels in its top-left and bottom-right corners: fitted to a page
// of its proportions, its ink reaches the printable area's corners.
void drawCorners(const fs::path& out, int width, int height, int corner, const std::string& colour = "0 setgray");

// A PWG raster page: `samples(x, y, out)` fills one pixel's 8-bit samples.
struct PwgPage {
    uint32_t width, height;
    std::function<void(uint32_t x, uint32_t y, uint8_t* out)> samples;
    uint32_t extraBytesPerLine = 0;  // a header that lies about its rows
};
// PWG raster of `type` ("srgb_8", "sgray_8" or "sgray_1", whose samples
// are thresholded at half) at `dpi`, A5 page size,
// compressed as libcups writes it.
void writePwg(const fs::path& out, const std::string& type, int dpi, const std::vector<PwgPage>& pages);
// The same pages as Apple raster (image/urf).
void writeAppleRaster(const fs::path& out, const std::string& type, int dpi, const std::vector<PwgPage>& pages);

// A PWG raster file whose header's bytes per line disagree with its width.
void writeLyingPwg(const fs::path& out);

}  // namespace inkband::printerapp_test

namespace inkband::printerapp_test {

// The documents CUPS's IPP conformance files print, in `dir` beside copies
// of the files: color.jpg, gray.jpg, document-{a4,letter}.{pdf,ps} and the
// PWG raster samples at the resolutions and types in `pwgResolutions` and
// `pwgTypes` ("sgray-8", "srgb-8"), drawn by Ghostscript from a document of
// our own. Every other file the test files name (samples of types or
// resolutions the printer does not offer, whose tests ipptool skips) is an
// empty placeholder: ipptool gives up on a whole file at an unreadable FILE.
void writeConformanceDocuments(const fs::path& dir, const std::vector<std::string>& testFiles,
                               const std::vector<int>& pwgResolutions, const std::vector<std::string>& pwgTypes);

}  // namespace inkband::printerapp_test
