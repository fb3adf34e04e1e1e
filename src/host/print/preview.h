// The preview: what a printed stream shows, read back through the stream
// decoder and drawn on white paper the size of the page: as seen from reading
// distance (a view, stream/view.h), or one pixel per dot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/pages/geometry.h"
#include "host/output/outputfile.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"
#include "stream/render.h"

namespace inkband::host {

// Depths of the mode's output planes in its stream; planes that are not
// split keep the depth of their source plane.
stream::PlaneDepths depthsOfMode(const modeinfo::ModeInfo& mode);

// The resolution a preview is drawn at unless another is asked for: a page
// that fits a screen, with the dots mixed as a reader's eye mixes them.
inline constexpr double kPreviewDpi = 100;

// PNG pictures of the stream's pages, one to each target in page order, each
// committed once written: views at `viewDpi`, or the dots when it is none.
// Throws std::runtime_error when the stream does not decode, holds another
// number of pages, or a picture cannot be written.
void writePreview(std::span<const uint8_t> stream, const modeinfo::ModeInfo& mode, const PageGeometry& page,
                  std::span<const std::unique_ptr<OutputTarget>> targets, std::optional<double> viewDpi,
                  const modeinfo::InkModel& model = modeinfo::InkModel::builtIn());

}  // namespace inkband::host
