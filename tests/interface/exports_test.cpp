// The frame every export shares: handles, legacy entries, job parameters.
#include <gtest/gtest.h>

#include "context/context.h"
#include "interface/interface.h"
#include "support/driver.h"

namespace inkband::test {
namespace {

// Iterating a braced list with `auto` needs one common type, so the six exports must keep the same
// signature for this to compile.
TEST(Exports, LegacyEntriesAlwaysFail) {
    for (auto entry : {OutputInit, OutputProduce, OutputProduceTwo, OutputFlush, OutputFormFeed,
                       OutputComplete})
        EXPECT_EQ(entry(), -128);
}

TEST(Exports, NullHandleVariable) {
    EXPECT_EQ(OutputOpen(nullptr), INKBAND_OPEN_FAILED);
    // The handle variable exists here but holds null, unlike the line above, which passes no
    // variable at all and gets open's own failure code.
    OutputContext* none = nullptr;
    const PrintParams params = paramsForRow(0, 64);
    RasterLine row = blankRow(0);
    // A marker address, compared but not dereferenced. An export that wrote to the list before
    // checking the handle, even to null it, would fail the last expectation.
    OutputList* list = reinterpret_cast<OutputList*>(0x1);
    EXPECT_EQ(OutputInitTwo(&none, &params, sizeof params), -128);
    EXPECT_EQ(OutputInitPart(&none, &params), -128);
    EXPECT_EQ(OutputProduceThree(&none, &row, &list), -128);
    EXPECT_EQ(OutputFlushThree(&none, &list), -128);
    EXPECT_EQ(OutputFormFeedThree(&none, &list, 0), -128);
    EXPECT_EQ(OutputCompleteThree(&none), -128);
    OutputClose(&none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(list, reinterpret_cast<OutputList*>(0x1));
}

TEST(Exports, CloseNullsTheHandle) {
    OutputContext* context = nullptr;
    ASSERT_EQ(OutputOpen(&context), 512);
    ASSERT_NE(context, nullptr);
    OutputClose(&context);
    EXPECT_EQ(context, nullptr);
    // Closing through the nulled variable must change nothing, so a caller may close twice.
    OutputClose(&context);
    EXPECT_EQ(OutputCompleteThree(&context), -128);
}

TEST(InitTwo, WrongRecordSizeCanBeCorrected) {
    // A refused size leaves the state at kOpened, which lets the same session succeed on its next
    // call. After that success the answer is -1, for a call out of order, not -128.
    for (uint16_t size : {uint16_t{479}, uint16_t{481}, uint16_t{0}}) {
        Session session;
        const PrintParams params = paramsForRow(0, 64);
        EXPECT_EQ(OutputInitTwo(session.handle(), &params, size), -128);
        EXPECT_EQ(session.context()->callState->state, detail::kOpened);
        EXPECT_EQ(session.initTwo(params), 0);
        EXPECT_EQ(session.initTwo(params), -1) << "only once";
    }
}

TEST(InitTwo, AcceptsExactlyTheUsableModes) {
    struct ModeCase {
        int row;
        int16_t result;
    };
    for (const ModeCase c : {ModeCase{0, 0}, ModeCase{3, -128}, ModeCase{627, 0},
                             ModeCase{950, 0}, ModeCase{2, 0}, ModeCase{7, -128}}) {
        Session session;
        EXPECT_EQ(session.initTwo(paramsForRow(c.row, 64)), c.result) << c.row;
    }
    // Each unmapped selecting value alone makes the mode unusable.
    using Field = int16_t PrintParams::*;
    // Row 0 is usable, as the first case above shows, so with one field changed the refusal comes
    // from that field.
    const std::pair<Field, int16_t> unmapped[] = {
        {&PrintParams::classCode, 1}, {&PrintParams::selectorC, 2}, {&PrintParams::selectorA, 3},
        {&PrintParams::selectorB, 2}, {&PrintParams::selectorD, 2}, {&PrintParams::levelCode, 7},
        {&PrintParams::selectorA, -1}};
    for (const auto& [field, value] : unmapped) {
        Session session;
        PrintParams params = paramsForRow(0, 64);
        params.*field = value;
        EXPECT_EQ(session.initTwo(params), -128) << value;
        EXPECT_EQ(session.context()->callState->state, detail::kOpened);
    }
}

TEST(InitTwo, DirectFlagSwitchesSequenceEvenWhenTheCallFails) {
    Session ok;
    EXPECT_EQ(ok.initTwo(paramsForRow(0, 64, 1)), 0);
    EXPECT_EQ(ok.context()->callState->state, detail::kAltModeSet);
    EXPECT_EQ(ok.context()->callState->sequence, detail::kAlternateSequence);
    EXPECT_TRUE(ok.context()->directMode);

    // With the direct flag, even a refused mode moves the state to kAltOpened, so the corrected
    // call returns -1. Without the flag, a refusal leaves kOpened and can be retried.
    Session failed;
    EXPECT_EQ(failed.initTwo(paramsForRow(3, 64, 1)), -128);
    EXPECT_EQ(failed.context()->callState->state, detail::kAltOpened);
    EXPECT_EQ(failed.initTwo(paramsForRow(0, 64, 1)), -1);
}

}  // namespace
}  // namespace inkband::test
