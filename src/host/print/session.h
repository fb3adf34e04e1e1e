// The output module seen through its public C interface: one context, the
// calls of a job in their order, and a failure as an exception that names the
// export and its result.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

#include "inkband/output.h"

namespace inkband::host {

// A negative result of an export.
class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes the stream, piece by piece, in order.
using ByteSink = std::function<void(std::span<const uint8_t>)>;

// "no context, bad parameters or a refused row" for -128, ...
std::string describeResult(int32_t result);

// One context from OutputOpen to OutputClose. Every negative result throws
// ModuleError: "OutputInitPart failed with -108 (out of memory)".
class OutputSession {
public:
    // OutputOpen and OutputInitTwo.
    explicit OutputSession(const PrintParams& params);
    ~OutputSession();  // OutputClose
    OutputSession(const OutputSession&) = delete;
    OutputSession& operator=(const OutputSession&) = delete;

    // OutputInitPart.
    void startPage(const PrintParams& params);
    // OutputProduceThree, the pieces to `sink`, OutputCompleteThree.
    void sendRow(RasterLine& row, const ByteSink& sink);
    // OutputFlushThree, the pieces to `sink`, OutputCompleteThree.
    void endPage(const ByteSink& sink);

    // Time spent inside the module's calls so far.
    std::chrono::nanoseconds moduleTime() const { return moduleTime_; }

private:
    template <typename Call>
    auto timed(Call&& call);
    // `row` >= 0 names the row of a refused OutputProduceThree.
    void check(int32_t result, const char* exportName, int32_t row = -1) const;
    void deliver(const OutputList* list, const ByteSink& sink);

    OutputContext* context_ = nullptr;
    std::chrono::nanoseconds moduleTime_{0};
};

}  // namespace inkband::host
