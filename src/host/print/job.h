// A print job: pages rendered into ink planes, halftoned, packed and handed
// to the output module row by row; the stream goes to a sink in page order.
#pragma once

#include <chrono>
#include <memory>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "host/pages/page.h"
#include "host/pages/geometry.h"
#include "host/raster/halftone.h"
#include "host/colour/separation.h"
#include "host/print/session.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

struct JobSettings {
    modeinfo::ModeInfo mode = modeinfo::defaultMode();
    PageGeometry page;
    Dither dither = Dither::ErrorDiffusion;
    SeparationSettings separation;
    // The inks; null: the built-in model.
    std::shared_ptr<const modeinfo::InkModel> inkModel;
    // A printer's profile (checked against the mode); null: the ink model.
    std::shared_ptr<const OutputProfile> outputProfile;
    // Pages printed at once, each thread with a context of its own. The
    // stream is the same for every count.
    int threads = 1;
    // Asked between rows; once it returns true, the page in progress is ended
    // (its stream stays whole) and no further page is printed.
    std::function<bool()> stopRequested;
};

// Hears from the printing threads; with several threads, calls come from
// several threads at once.
class JobObserver {
public:
    virtual ~JobObserver() = default;
    virtual void rowsRendered(int32_t /*rows*/) {}
    virtual void pageDone() {}
    // A row about to be sent, as packed planes (NULL data: no ink). Called
    // before the module sees the row.
    virtual void rowSent(size_t /*page*/, const RasterLine& /*row*/, size_t /*planes*/) {}
};

struct JobStats {
    size_t pages = 0;
    uint64_t streamBytes = 0;
    // Summed over the threads: time inside the module's exports, and the
    // rest of the page work (drawing, separation, halftoning, packing).
    std::chrono::nanoseconds moduleTime{0};
    std::chrono::nanoseconds renderTime{0};
    bool stopped = false;  // stopRequested() ended the job early
};

// The host parameters of a job: the mode's selectors and the page width.
PrintParams paramsFor(const modeinfo::ModeInfo& mode, const PageGeometry& page);

// Prints the pages. Throws std::runtime_error on the first failure in page
// order: a page that cannot be made, or a negative result of an export.
JobStats printJob(const JobSettings& settings, std::span<const PageSource> pages,
                  const ByteSink& sink, JobObserver* observer = nullptr);

}  // namespace inkband::host
