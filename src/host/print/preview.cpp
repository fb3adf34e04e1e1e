/*
 * Decodes a printed stream and draws its pages as PNG pictures. The whole stream is decoded and
 * its page count compared with the targets before the first picture is written, so a mismatch
 * leaves the targets untouched. Rows are drawn one at a time from the decoded page, with plane
 * depths taken from the mode.
 */
#include "host/print/preview.h"

#include <stdexcept>

#include "stream/png.h"
#include "stream/stream.h"
#include "stream/view.h"

namespace inkband::host {

// An output plane with 0 bits takes those of the source plane at the same index, so it needs a
// source plane at its place in the list.
stream::PlaneDepths depthsOfMode(const modeinfo::ModeInfo& mode) {
    stream::PlaneDepths depths;
    for (size_t i = 0; i < mode.outputPlanes.size(); ++i) {
        const modeinfo::OutputPlane& plane = mode.outputPlanes[i];
        depths[plane.letter] = {plane.bits != 0 ? plane.bits : mode.sourcePlanes[i].bits, plane.levels};
    }
    return depths;
}

void writePreview(std::span<const uint8_t> bytes, const modeinfo::ModeInfo& mode, const PageGeometry& page,
                  std::span<const std::unique_ptr<OutputTarget>> targets, std::optional<double> viewDpi,
                  const modeinfo::InkModel& model) {
    stream::DecodeOptions options;
    options.pageBreak = stream::PageBreak::Header;
    const stream::DecodedStream decoded = stream::decodeStream(bytes, options);
    if (!decoded.ok())
        throw std::runtime_error("preview: the printed stream does not decode: " + decoded.error->describe());
    if (decoded.pages.size() != targets.size())
        throw std::runtime_error("preview: the stream holds " + std::to_string(decoded.pages.size()) +
                                 " pages, not " + std::to_string(targets.size()));
    const stream::PlaneDepths depths = depthsOfMode(mode);
    const stream::PictureResolution resolution = stream::squareResolution(page.dpi, viewDpi);
    for (size_t i = 0; i < decoded.pages.size(); ++i) {
        const stream::Page& decodedPage = decoded.pages[i];
        OutputTarget& target = *targets[i];
        stream::writePicture(target.file(), target.path(), uint32_t(page.width), uint32_t(page.height),
                             stream::PngColour::Rgb, resolution, [&](uint32_t y, std::span<uint8_t> row) {
                                 stream::renderCompositeRow(decodedPage, depths, int32_t(y), row, model);
                             });
        // Reached only when the picture was written without an exception. If a later page fails,
        // the pages before it are already committed.
        target.commit();
    }
}

}  // namespace inkband::host
