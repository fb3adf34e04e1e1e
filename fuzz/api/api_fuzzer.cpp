// Fuzzes the fourteen exports with scripts of calls read from the input: any
// export, in any order, with any parameters and row geometry. Checks that
// nothing crashes, that every result is one the header documents for that
// export, that every page's stream decodes strictly, and that the stream of
// the accepted calls equals the stream of the same calls replayed through a
// fresh context.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "context/context.h"
#include "inkband/output.h"
#include "modeinfo/modeinfo.h"
#include "stream/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void fail(const char* what, int32_t value) {
    std::fprintf(stderr, "api_fuzzer: %s (%d)\n", what, value);
    std::abort();
}

void expectOneOf(int32_t result, std::initializer_list<int32_t> allowed, const char* what) {
    for (int32_t a : allowed)
        if (result == a) return;
    fail(what, result);
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// One call of a script, with what the replay needs to repeat it.
struct Call {
    int op;
    PrintParams params{};
    uint16_t size = 0;
    RasterLine row{};
    std::vector<Bytes> planes;  // the rows' bytes as handed over
    int32_t value = 0;
};

PrintParams makeParams(Input& in) {
    PrintParams params;
    std::memset(&params, 0, sizeof params);
    const auto& modes = inkband::modeinfo::usableModes();
    const uint8_t pick = in.byte();
    if (pick < 240) {
        modes[pick % modes.size()].apply(params);
    } else {  // raw selector values, mostly unusable
        params.classCode = static_cast<int16_t>(in.byte());
        params.selectorA = static_cast<int16_t>(in.byte() % 4);
        params.selectorB = static_cast<int16_t>(in.byte() % 3);
        params.selectorC = static_cast<int16_t>(in.byte() % 3);
        params.selectorD = static_cast<int16_t>(in.byte() % 3);
        params.levelCode = static_cast<int16_t>(in.byte() % 16);
    }
    const uint8_t width = in.byte();
    params.lineWidth = width < 250 ? static_cast<int16_t>(width * 3) : static_cast<int16_t>(in.word());
    params.directFlag = in.byte() % 4 == 0 ? 1 : 0;
    return params;
}

// A row whose planes carry enough bytes for any geometry the module accepts:
// the module cannot know the host's buffer sizes and trusts them.
void makeRow(Input& in, int32_t& lastY, Call& call) {
    const uint8_t jump = in.byte();
    int32_t y = lastY + 1 + jump % 20;
    if (jump >= 250) {  // far rows, up to the end of the 32-bit range, and negative ones
        const uint32_t far = static_cast<uint32_t>(in.word()) << (jump == 255 ? 16 : 4);
        y = static_cast<int32_t>(far - (jump == 251 ? 100000u : 0u));
    }
    if (jump == 249) y = lastY;  // a repeated row
    call.row.y = y;
    call.planes.assign(5, Bytes());
    for (int p = 0; p < 5; ++p) {
        const uint8_t kind = in.byte();
        if (kind % 5 == 0) continue;  // no data
        RasterPlane& plane = call.row.planes[p];
        const bool odd = kind % 7 == 0;
        plane.width = odd ? static_cast<int16_t>(in.word()) : static_cast<int16_t>(in.byte() * 3);
        plane.start = odd ? static_cast<int16_t>(in.word()) : static_cast<int16_t>(in.byte() % 16);
        plane.rightMargin = odd ? static_cast<int16_t>(in.word()) : static_cast<int16_t>(in.byte() % 16);
        const size_t bytes = plane.width > 0 ? (static_cast<size_t>(plane.width) * 4 + 7) / 8 + 1 : 1;
        Bytes& data = call.planes[static_cast<size_t>(p)];
        data.resize(bytes);
        const uint8_t fill = in.byte(), pattern = in.byte();
        for (size_t i = 0; i < bytes; ++i)
            data[i] = pattern & 1 ? static_cast<uint8_t>(fill + (i * pattern >> 3)) : (i % 9 < pattern % 9 ? fill : 0);
    }
}

// Runs a call against a context; returns its result and appends its output.
int32_t run(OutputContext*& context, Call& call, Bytes& stream, std::vector<size_t>& pageStarts) {
    OutputList* list = nullptr;
    int32_t result = 0;
    switch (call.op) {
        case 0:  // a host opens a new context only after closing the old one
            OutputClose(&context);
            return OutputOpen(&context);
        case 1: return OutputInitTwo(&context, &call.params, call.size);
        case 2:
            result = OutputInitPart(&context, &call.params);
            if (result == 0) pageStarts.push_back(stream.size());
            return result;
        case 3: {
            RasterLine row = call.row;  // ink set 6 writes into the rows: use copies
            std::vector<Bytes> planes = call.planes;
            for (int p = 0; p < 5; ++p)
                row.planes[p].data = planes[static_cast<size_t>(p)].empty() ? nullptr : planes[static_cast<size_t>(p)].data();
            result = OutputProduceThree(&context, &row, &list);
            break;
        }
        case 4: return OutputCompleteThree(&context);
        case 5: result = OutputFlushThree(&context, &list); break;
        case 6: result = OutputFormFeedThree(&context, &list, call.value); break;
        case 7: OutputClose(&context); return 0;
        default: return OutputInit();
    }
    if (result == 0) {
        if (list == nullptr || list->count < 0 || list->count > INKBAND_MAX_OUTPUT_ITEMS)
            fail("bad output list", list == nullptr ? -1 : list->count);
        for (int i = 0; i < list->count; ++i)
            stream.insert(stream.end(), list->items[i].data, list->items[i].data + list->items[i].length);
    }
    return result;
}

void checkResult(const Call& call, int32_t result, bool allocationFailed) {
    const int32_t memory = allocationFailed ? INKBAND_NO_MEMORY : 0;
    switch (call.op) {
        case 0: expectOneOf(result, {INKBAND_OPEN_OK, allocationFailed ? INKBAND_OPEN_FAILED : 512}, "OutputOpen"); break;
        case 1: expectOneOf(result, {0, -1, -128}, "OutputInitTwo"); break;
        case 2: case 3: case 5: case 6:
            expectOneOf(result, {0, -1, -128, -256, memory}, "output call"); break;
        case 4: expectOneOf(result, {0, -1, -128, -256}, "OutputCompleteThree"); break;
        case 7: break;
        default: expectOneOf(result, {-128}, "legacy entry");
    }
}

// Every page of the stream decodes strictly, on its own.
void checkPagesDecode(const Bytes& stream, const std::vector<size_t>& pageStarts) {
    inkband::stream::DecodeOptions options;
    options.pageBreak = inkband::stream::PageBreak::FormFeed;
    options.maxRows = 1 << 26;
    for (size_t i = 0; i < pageStarts.size(); ++i) {
        const size_t end = i + 1 < pageStarts.size() ? pageStarts[i + 1] : stream.size();
        const auto decoded = inkband::stream::decodeStream(
            std::span<const uint8_t>(stream.data() + pageStarts[i], end - pageStarts[i]), options);
        if (!decoded.ok()) {
            std::fprintf(stderr, "%s\n", decoded.error->describe().c_str());
            fail("a page's stream does not decode", static_cast<int32_t>(i));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    std::vector<Call> accepted;  // what the replay repeats
    OutputContext* context = nullptr;
    Bytes stream;
    std::vector<size_t> pageStarts;
    int32_t lastY = -1;
    const int64_t liveBefore = inkband::detail::testing::liveAllocations();
    for (int steps = 0; steps < 400 && !in.empty(); ++steps) {
        Call call;
        const uint8_t op = in.byte();
        call.op = op % 10 == 9 ? 3 : op % 10;  // rows come often
        if (call.op == 1 || call.op == 2) call.params = makeParams(in);
        if (call.op == 1) call.size = in.byte() < 240 ? uint16_t{480} : in.word();
        if (call.op == 3) {
            makeRow(in, lastY, call);
        }
        if (call.op == 6) call.value = static_cast<int32_t>(in.word()) * (in.byte() % 4 == 0 ? -1 : 1);
        const bool failAllocation = op >= 0xF0;
        if (failAllocation) inkband::detail::testing::failAllocationAt(1 + in.byte() % 4);
        const uint64_t attemptsBefore = inkband::detail::testing::allocationCount();
        const bool hadContext = context != nullptr;
        const int32_t result = run(context, call, stream, pageStarts);
        inkband::detail::testing::failAllocationAt(0);
        const bool failed = failAllocation && inkband::detail::testing::allocationCount() - attemptsBefore >= 1;
        checkResult(call, result, failed);
        if (std::getenv("API_FUZZER_TRACE") != nullptr)
            std::fprintf(stderr, "op %d y %d result %d stream %zu\n", call.op, call.row.y, result, stream.size());
        if (call.op == 3 && result == 0) lastY = call.row.y;
        if (call.op == 2 && result == 0) lastY = -1;
        // What changed the context: successful calls, every close (also the
        // one inside a failed open), and OutputInitTwo, whose direct-mode
        // switch stays even when it fails.
        if (call.op == 0 && result != INKBAND_OPEN_OK) call.op = 7;
        const bool changesState = result == 0 || result == INKBAND_OPEN_OK || call.op == 7 ||
                                  (call.op == 1 && hadContext);
        if (changesState && call.op != 8) accepted.push_back(call);
    }
    OutputClose(&context);
    if (inkband::detail::testing::liveAllocations() != liveBefore)
        fail("allocations leaked", static_cast<int32_t>(inkband::detail::testing::liveAllocations() - liveBefore));
    checkPagesDecode(stream, pageStarts);

    // The accepted calls replayed through a fresh context give the same stream.
    OutputContext* replayContext = nullptr;
    Bytes replay;
    std::vector<size_t> replayPages;
    for (Call& call : accepted) {
        const int32_t result = run(replayContext, call, replay, replayPages);
        if (call.op != 1 && result != 0 && result != INKBAND_OPEN_OK)
            fail("a replayed call failed", result);
    }
    OutputClose(&replayContext);
    if (replay != stream) fail("replay differs", static_cast<int32_t>(replay.size()));
    return 0;
}
