// The preview: what a printed stream shows, read back through the stream
// decoder and drawn on white paper the size of the page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/geometry.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

// PNG pictures of the stream's pages: `path` for a single page, path-1.png,
// path-2.png, ... (the page number before the extension) for several.
// Returns the files written. Throws std::runtime_error when the stream does
// not decode or a file cannot be written.
std::vector<std::string> writePreview(std::span<const uint8_t> stream, const modeinfo::ModeInfo& mode,
                                      const PageGeometry& page, const std::string& path,
                                      const modeinfo::InkModel& model = modeinfo::InkModel::builtIn());

}  // namespace inkband::host
