// The fourteen exported functions. Each working export reads the context from
// the host's handle variable, asks the call-sequence machine, does its work
// and only then moves the machine on.
#include "context/context.h"
#include "encoding/encoding.h"
#include "inkband/output.h"
#include "intake/intake.h"
#include "interface/interface.h"
#include "modes/modes.h"

using namespace inkband::detail;

namespace {

// The common frame: no context -> -128; a refused operation -> its result;
// otherwise `work`, and the commit when the work succeeded.
template <typename Work>
int16_t runOperation(OutputContext** handleVar, int16_t operation, Work&& work) noexcept {
    OutputContext* context = *handleVar;
    if (context == nullptr) return INKBAND_NO_CONTEXT;
    const int16_t allowed = checkCall(context->callState, operation);
    if (allowed < 0) return allowed;
    const int16_t result = work(*context);
    if (result != INKBAND_OK) return result;
    return commitCall(context->callState, operation);
}

// Switches a context whose job asks for direct mode to the alternate call
// sequence; false when the context is not in its opened state.
bool enterSequenceFor(OutputContext& context, const PrintParams& params) {
    CallState* callState = context.callState;
    if (callState == nullptr || callState->state != kOpened) return false;
    if (params.directFlag == 1) {
        callState->sequence = kAlternateSequence;
        callState->state = kAltOpened;
    }
    return true;
}

}  // namespace

extern "C" {

INKBAND_API int32_t OutputOpen(OutputContext** handleVar) {
    if (handleVar == nullptr) return INKBAND_OPEN_FAILED;
    *handleVar = nullptr;
    OutputContext* context = createContext();
    if (context == nullptr) return INKBAND_OPEN_FAILED;
    context->callState = createCallState();
    if (context->callState == nullptr) {
        destroyContext(context);
        return INKBAND_OPEN_FAILED;
    }
    *handleVar = context;
    return INKBAND_OPEN_OK;
}

INKBAND_API int16_t OutputInitTwo(OutputContext** handleVar, const PrintParams* params,
                                  uint16_t size) {
    OutputContext* context = *handleVar;
    if (context == nullptr) return INKBAND_NO_CONTEXT;
    if (!enterSequenceFor(*context, *params)) return INKBAND_NOT_OFFERED;
    return runOperation(handleVar, kOpInitTwo, [&](OutputContext& ctx) -> int16_t {
        if (size != INKBAND_PRINT_PARAMS_SIZE) return INKBAND_REFUSED;
        ctx.directMode = params->directFlag == 1;
        const std::optional<int> row = selectModeRow(*params);
        if (!row || !isUsable(kModeTable[static_cast<size_t>(*row)])) return INKBAND_REFUSED;
        return INKBAND_OK;
    });
}

INKBAND_API int16_t OutputInitPart(OutputContext** handleVar, const PrintParams* params) {
    return runOperation(handleVar, kOpInitPart,
                        [&](OutputContext& ctx) { return setUpPage(ctx, *params); });
}

INKBAND_API int16_t OutputProduceThree(OutputContext** handleVar, RasterLine* row,
                                       OutputList** out) {
    return runOperation(handleVar, kOpProduce,
                        [&](OutputContext& ctx) { return produceRow(ctx, *row, out); });
}

INKBAND_API int16_t OutputFlushThree(OutputContext** handleVar, OutputList** out) {
    return runOperation(handleVar, kOpFlush, [&](OutputContext& ctx) -> int16_t {
        const int16_t result = flushPage(ctx);
        if (result == INKBAND_OK) publishOutputList(ctx, out);
        return result;
    });
}

INKBAND_API int16_t OutputFormFeedThree(OutputContext** handleVar, OutputList** out,
                                        int32_t value) {
    return runOperation(handleVar, kOpFormFeed, [&](OutputContext& ctx) -> int16_t {
        if (!ctx.directMode) return INKBAND_REFUSED;
        const int16_t result = formFeedPage(ctx, value);
        if (result == INKBAND_OK) publishOutputList(ctx, out);
        return result;
    });
}

INKBAND_API int16_t OutputCompleteThree(OutputContext** handleVar) {
    return runOperation(handleVar, kOpComplete, [](OutputContext& ctx) -> int16_t {
        completeOperation(ctx);
        return INKBAND_OK;
    });
}

INKBAND_API void OutputClose(OutputContext** handleVar) {
    if (handleVar == nullptr || *handleVar == nullptr) return;
    destroyContext(*handleVar);
    *handleVar = nullptr;
}

// One function behind the six legacy names.
INKBAND_API int32_t OutputInit(void) { return INKBAND_NO_CONTEXT; }

}  // extern "C"

#if defined(__GNUC__) && !defined(_WIN32)
#define INKBAND_LEGACY_ALIAS(name) \
    extern "C" INKBAND_API int32_t name(void) __attribute__((alias("OutputInit")));
#else
// The Windows module-definition file maps the other five names to OutputInit.
#define INKBAND_LEGACY_ALIAS(name)
#endif
INKBAND_LEGACY_ALIAS(OutputProduce)
INKBAND_LEGACY_ALIAS(OutputProduceTwo)
INKBAND_LEGACY_ALIAS(OutputFlush)
INKBAND_LEGACY_ALIAS(OutputFormFeed)
INKBAND_LEGACY_ALIAS(OutputComplete)
