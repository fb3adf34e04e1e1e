/*
 * Drives one print job through the module's C calls and gathers the bytes it returns. runJob opens
 * a context, runPages sets the job's parameters and then each page's, and each row goes through
 * produce and complete before the next is offered. Output lists are copied into the run's stream
 * before the matching complete call. The two sequences differ in how a page ends and in who writes
 * the form feed between pages.
 */
#include "host.h"

#include <gtest/gtest.h>

#include "inkband/output.h"

namespace inkband::test {
namespace {

constexpr int32_t kRowsPerBlock = 16;

// The width and direct flag are set after mode.apply, so they win over whatever it wrote there.
PrintParams paramsFor(const modeinfo::ModeInfo& mode, int16_t lineWidth, Sequence sequence) {
    PrintParams params{};
    mode.apply(params);
    params.lineWidth = lineWidth;
    params.directFlag = sequence == Sequence::Direct ? 1 : 0;
    return params;
}

// A failed assertion returns only from this helper, so runPages checks HasFatalFailure after each
// row and page end.
void append(Bytes& stream, const OutputList* list) {
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->count, 0);
    ASSERT_LE(list->count, INKBAND_MAX_OUTPUT_ITEMS);
    for (int16_t i = 0; i < list->count; ++i) {
        const OutputItem& item = list->items[i];
        stream.insert(stream.end(), item.data, item.data + item.length);
    }
}

// Hands one row to the module; `row` holds the host's plane buffers, which the
// module may change.
void produce(OutputContext*& context, SourceRow& row, Bytes& stream) {
    RasterLine line{};
    line.y = row.y;
    // A skipped plane keeps the null data pointer that value-initialising the line gave it.
    for (size_t i = 0; i < row.planes.size(); ++i) {
        if (!row.planes[i]) continue;
        PlaneRow& plane = *row.planes[i];
        line.planes[i] = RasterPlane{plane.data.data(), plane.width, plane.start,
                                     plane.rightMargin, 0};
    }
    OutputList* list = nullptr;
    ASSERT_EQ(OutputProduceThree(&context, &line, &list), INKBAND_OK) << "row y " << row.y;
    append(stream, list);
    ASSERT_EQ(OutputCompleteThree(&context), INKBAND_OK);
}

void endPage(OutputContext*& context, const TestPage& page, Sequence sequence, Bytes& stream) {
    OutputList* list = nullptr;
    if (sequence == Sequence::Standard) {
        ASSERT_EQ(OutputFlushThree(&context, &list), INKBAND_OK);
    } else {
        // A row position past the page's last block sends that block.
        const int32_t lastBlock = page.rows.empty() ? 0 : page.rows.back().y / kRowsPerBlock;
        // With a last row at y 20 the last block is 1, so the position sent is 32; an empty page
        // sends 16.
        ASSERT_EQ(OutputFormFeedThree(&context, &list, (lastBlock + 1) * kRowsPerBlock),
                  INKBAND_OK);
    }
    append(stream, list);
    ASSERT_EQ(OutputCompleteThree(&context), INKBAND_OK);
}

void runPages(OutputContext*& context, const modeinfo::ModeInfo& mode,
              const std::vector<TestPage>& pages, Sequence sequence, JobRun& run) {
    const PrintParams jobParams = paramsFor(mode, pages.front().lineWidth, sequence);
    ASSERT_EQ(OutputInitTwo(&context, &jobParams, sizeof jobParams), INKBAND_OK);
    for (size_t p = 0; p < pages.size(); ++p) {
        if (sequence == Sequence::Direct && p > 0) run.stream.push_back(0x0C);
        const PrintParams pageParams = paramsFor(mode, pages[p].lineWidth, sequence);
        ASSERT_EQ(OutputInitPart(&context, &pageParams), INKBAND_OK) << "page " << p;
        // The module gets this copy, which keeps the caller's pages unchanged and records what it
        // wrote into the planes.
        run.rowsAfter.push_back(pages[p].rows);
        for (SourceRow& row : run.rowsAfter.back()) {
            produce(context, row, run.stream);
            if (::testing::Test::HasFatalFailure()) return;
        }
        endPage(context, pages[p], sequence, run.stream);
        if (::testing::Test::HasFatalFailure()) return;
    }
    if (sequence == Sequence::Direct) {
        // The job's end: a flush that closes the last page with a form feed.
        OutputList* list = nullptr;
        ASSERT_EQ(OutputFlushThree(&context, &list), INKBAND_OK);
        append(run.stream, list);
        ASSERT_EQ(OutputCompleteThree(&context), INKBAND_OK);
    }
}

}  // namespace

void runJob(const modeinfo::ModeInfo& mode, const std::vector<TestPage>& pages, Sequence sequence,
            JobRun& run) {
    ASSERT_FALSE(pages.empty());
    OutputContext* context = nullptr;
    ASSERT_EQ(OutputOpen(&context), INKBAND_OPEN_OK);
    // A fatal failure in runPages only returns here, so the context is still closed.
    runPages(context, mode, pages, sequence, run);
    OutputClose(&context);
    EXPECT_EQ(context, nullptr);
}

}  // namespace inkband::test
