// A test-side host: drives the module through its public C interface, the way
// a printer driver would, and gathers the stream it hands back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "builder.h"
#include "modeinfo/modeinfo.h"

namespace inkband::test {

// One source plane of a host row; a missing plane is passed as NULL data.
struct PlaneRow {
    Bytes data;
    int16_t width = 0;
    int16_t start = 0;
    int16_t rightMargin = 0;
};

struct SourceRow {
    int32_t y = 0;
    std::vector<std::optional<PlaneRow>> planes;  // one per source plane
};

struct TestPage {
    int16_t lineWidth = 0;
    std::vector<SourceRow> rows;  // in increasing y
};

enum class Sequence {
    Standard,  // pages end with a flush
    Direct,    // pages end with a feed; the host puts a form feed between pages
};

struct JobRun {
    Bytes stream;
    // Each row's plane bytes as the module left them (it may write into them).
    std::vector<std::vector<SourceRow>> rowsAfter;
};

// Runs a whole job of `pages` in `mode`; every call must succeed (checked with
// gtest assertions, so callers test HasFatalFailure()).
void runJob(const modeinfo::ModeInfo& mode, const std::vector<TestPage>& pages, Sequence sequence,
            JobRun& run);

}  // namespace inkband::test
