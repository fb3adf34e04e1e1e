// The preview: what a printed stream shows, read back through the stream
// decoder and drawn on white paper the size of the page.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/geometry.h"
#include "host/outputtarget.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"
#include "stream/render.h"

namespace inkband::host {

// Depths of the mode's output planes in its stream; planes that are not
// split keep the depth of their source plane.
stream::PlaneDepths depthsOfMode(const modeinfo::ModeInfo& mode);

// PNG pictures of the stream's pages, one to each target in page order, each
// committed once written. Throws std::runtime_error when the stream does not
// decode, holds another number of pages, or a picture cannot be written.
void writePreview(std::span<const uint8_t> stream, const modeinfo::ModeInfo& mode, const PageGeometry& page,
                  std::span<const std::unique_ptr<OutputTarget>> targets,
                  const modeinfo::InkModel& model = modeinfo::InkModel::builtIn());

}  // namespace inkband::host
