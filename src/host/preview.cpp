/*
 * Decodes a finished print stream and writes each page it holds as an RGB PNG. The whole stream is
 * decoded first, so a decoding error throws before any picture is started. The plane depths are
 * then worked out once from the mode and shared by all pages, whose rows are composed on request
 * while the PNG is written.
 */
#include "host/preview.h"

#include <filesystem>
#include <stdexcept>

#include "stream/png.h"
#include "stream/render.h"
#include "stream/stream.h"

namespace inkband::host {
namespace {

// Depths of the mode's output planes; planes that are not split keep the
// depth of their source plane.
stream::PlaneDepths depthsOfMode(const modeinfo::ModeInfo& mode) {
    stream::PlaneDepths depths;
    for (size_t i = 0; i < mode.outputPlanes.size(); ++i) {
        const modeinfo::OutputPlane& plane = mode.outputPlanes[i];
        // A bit depth of 0 falls back to the source plane at the same index, so such an output
        // plane needs a source plane in the same position.
        depths[plane.letter] = {plane.bits != 0 ? plane.bits : mode.sourcePlanes[i].bits, plane.levels};
    }
    return depths;
}

// With three pages, "out/a.png" becomes "out/a-1.png" for index 0; a single page keeps the path as
// given.
std::string pagePath(const std::string& path, size_t index, size_t pages) {
    if (pages == 1) return path;
    const std::filesystem::path base(path);
    return (base.parent_path() /
            (base.stem().string() + "-" + std::to_string(index + 1) + base.extension().string()))
        .string();
}

}  // namespace

std::vector<std::string> writePreview(std::span<const uint8_t> bytes, const modeinfo::ModeInfo& mode,
                                      const PageGeometry& page, const std::string& path,
                                      const modeinfo::InkModel& model) {
    stream::DecodeOptions options;
    options.pageBreak = stream::PageBreak::Header;
    const stream::DecodedStream decoded = stream::decodeStream(bytes, options);
    if (!decoded.ok())
        throw std::runtime_error("preview: the printed stream does not decode: " + decoded.error->describe());
    const stream::PlaneDepths depths = depthsOfMode(mode);
    std::vector<std::string> written;
    for (size_t i = 0; i < decoded.pages.size(); ++i) {
        const stream::Page& decodedPage = decoded.pages[i];
        written.push_back(pagePath(path, i, decoded.pages.size()));
        // The picture's size comes from the page geometry, not from the decoded page.
        stream::writePng(written.back(), uint32_t(page.width), uint32_t(page.height), stream::PngColour::Rgb,
                         [&](uint32_t y, std::span<uint8_t> row) {
                             stream::renderCompositeRow(decodedPage, depths, int32_t(y), row, model);
                         });
    }
    return written;
}

}  // namespace inkband::host
