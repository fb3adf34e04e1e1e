/*
 * Wraps the module's C calls, turning a negative result into an exception and adding up the time
 * they take. The context is opened on construction; each page then runs from its set-up through
 * its rows to the flush. After each row and flush, the pieces go to the sink before the completing
 * call.
 */
#include "host/print/session.h"

#include <stdexcept>

namespace inkband::host {
namespace {

struct ResultText {
    int32_t result;
    const char* text;
};

constexpr ResultText kResults[] = {
    {INKBAND_OPEN_FAILED, "could not create a context"},
    {INKBAND_NO_CONTEXT, "no context, bad parameters or a refused row"},
    {INKBAND_NO_MEMORY, "out of memory"},
    {INKBAND_OUT_OF_ORDER, "call out of order"},
    {INKBAND_NOT_OFFERED, "call not offered in this call sequence"},
};

}  // namespace

std::string describeResult(int32_t result) {
    for (const ResultText& entry : kResults)
        if (entry.result == result) return entry.text;
    return "unknown result";
}

// Stands above its callers because its return type is deduced from its body. The call's result
// must be kept until the time is added.
template <typename Call>
auto OutputSession::timed(Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = call();
    moduleTime_ += std::chrono::steady_clock::now() - start;
    return result;
}

// Row 0 is named as well, since -1 stands for no row.
void OutputSession::check(int32_t result, const char* exportName, int32_t row) const {
    if (result >= 0) return;
    std::string text = std::string(exportName) + " failed with " + std::to_string(result) + " (" +
                       describeResult(result) + ")";
    if (row >= 0) text += " at row " + std::to_string(row);
    throw ModuleError(text);
}

OutputSession::OutputSession(const PrintParams& params) {
    check(timed([&] { return OutputOpen(&context_); }), "OutputOpen");
    try {
        check(timed([&] { return OutputInitTwo(&context_, &params, sizeof params); }), "OutputInitTwo");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the context has to be closed here.
        OutputClose(&context_);
        throw;
    }
}

OutputSession::~OutputSession() { OutputClose(&context_); }

void OutputSession::startPage(const PrintParams& params) {
    check(timed([&] { return OutputInitPart(&context_, &params); }), "OutputInitPart");
}

// Empty pieces are skipped, but a list without pieces is still completed. If the sink throws, the
// completing call is not made.
void OutputSession::deliver(const OutputList* list, const ByteSink& sink) {
    for (int16_t i = 0; i < list->count; ++i)
        if (list->items[i].length > 0) sink({list->items[i].data, list->items[i].length});
    check(timed([&] { return OutputCompleteThree(&context_); }), "OutputCompleteThree");
}

void OutputSession::sendRow(RasterLine& row, const ByteSink& sink) {
    OutputList* list = nullptr;
    check(timed([&] { return OutputProduceThree(&context_, &row, &list); }), "OutputProduceThree", row.y);
    deliver(list, sink);
}

void OutputSession::endPage(const ByteSink& sink) {
    OutputList* list = nullptr;
    check(timed([&] { return OutputFlushThree(&context_, &list); }), "OutputFlushThree");
    deliver(list, sink);
}

}  // namespace inkband::host
