// The call-sequence machine, alone and as every export meets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "context/context.h"
#include "interface/interface.h"
#include "support/driver.h"

namespace inkband::detail {
namespace {

// The documented sequences, move by move: for each operation of each sequence
// the moves it allows and the result of every state those moves do not name.
struct Documented {
    Sequence sequence;
    Operation operation;
    std::vector<std::pair<State, State>> moves;  // from -> to
    int16_t otherwise;
};

constexpr int16_t kRefused = INKBAND_OUT_OF_ORDER;
constexpr int16_t kNotOffered = INKBAND_NOT_OFFERED;

const Documented kDocumented[] = {
    {kStandardSequence, kOp0, {{kIdle, kOpened}}, kRefused},
    {kStandardSequence, kOpInitTwo, {{kOpened, kModeSet}}, kRefused},
    {kStandardSequence, kOp2, {}, kRefused},
    {kStandardSequence, kOpInitPart, {{kModeSet, kPageReady}}, kRefused},
    {kStandardSequence, kOpProduce, {{kPageReady, kRowIssued}}, kRefused},
    {kStandardSequence, kOpComplete,
     {{kRowIssued, kPageReady}, {kOp7Issued, kOp7Completed}, {kFlushIssued, kModeSet}},
     kRefused},
    {kStandardSequence, kOpFlush, {{kPageReady, kFlushIssued}, {kOp7Completed, kFlushIssued}},
     kRefused},
    {kStandardSequence, kOp7, {{kPageReady, kOp7Issued}, {kOp7Completed, kOp7Issued}}, kRefused},
    {kStandardSequence, kOpFormFeed, {}, kNotOffered},
    {kStandardSequence, kOp9, {}, kNotOffered},
    {kStandardSequence, kOp10, {{kModeSet, kIdle}}, kRefused},

    {kAlternateSequence, kOp0, {{kAltIdle, kAltOpened}}, kRefused},
    {kAlternateSequence, kOpInitTwo, {{kAltOpened, kAltModeSet}}, kRefused},
    {kAlternateSequence, kOp2, {}, kRefused},
    {kAlternateSequence, kOpInitPart, {{kAltModeSet, kAltPageReady}}, kRefused},
    {kAlternateSequence, kOpProduce, {{kAltPageReady, kAltRowIssued}}, kRefused},
    {kAlternateSequence, kOpComplete,
     {{kAltRowIssued, kAltPageReady}, {kAltOp9Issued, kAltOp9Completed},
      {kAltFormFeedIssued, kAltModeSet}, {kAltOp7Issued, kAltOp7Completed},
      {kAltFlushIssued, kAltFlushCompleted}},
     kRefused},
    {kAlternateSequence, kOpFlush,
     {{kAltModeSet, kAltFlushIssued}, {kAltOp7Completed, kAltFlushIssued}}, kRefused},
    {kAlternateSequence, kOp7, {{kAltModeSet, kAltOp7Issued}, {kAltOp7Completed, kAltOp7Issued}},
     kRefused},
    {kAlternateSequence, kOpFormFeed,
     {{kAltPageReady, kAltFormFeedIssued}, {kAltOp9Completed, kAltFormFeedIssued}}, kRefused},
    {kAlternateSequence, kOp9, {{kAltPageReady, kAltOp9Issued}, {kAltOp9Completed, kAltOp9Issued}},
     kRefused},
    {kAlternateSequence, kOp10, {{kAltOpened, kAltIdle}, {kAltFlushCompleted, kAltIdle}},
     kRefused},
};

TEST(CallState, EveryOperationInEveryStateOfBothSequencesAsDocumented) {
    std::set<std::pair<int16_t, int16_t>> covered;
    for (const Documented& d : kDocumented) {
        EXPECT_TRUE(covered.insert({d.sequence, d.operation}).second) << "listed twice";
        for (int16_t state = 0; state < kStateCount; ++state) {
            SCOPED_TRACE(::testing::Message() << "sequence " << d.sequence << ", operation "
                                              << d.operation << ", state " << state);
            const auto move = std::find_if(d.moves.begin(), d.moves.end(),
                                           [&](const auto& m) { return m.first == state; });
            CallState callState{state, d.sequence};
            if (move != d.moves.end()) {
                EXPECT_EQ(checkCall(&callState, d.operation), INKBAND_OK);
                EXPECT_EQ(commitCall(&callState, d.operation), INKBAND_OK);
                EXPECT_EQ(callState.state, move->second);
            } else {
                EXPECT_EQ(checkCall(&callState, d.operation), d.otherwise);
                EXPECT_EQ(commitCall(&callState, d.operation), kNotOffered);
                EXPECT_EQ(callState.state, state) << "a refusal changes nothing";
            }
        }
    }
    EXPECT_EQ(covered.size(), size_t{2} * kOperationCount) << "every operation of both tables";
}

TEST(CallState, NotOfferedOperationsAnswerMinusOne) {
    for (int16_t state = 0; state < 8; ++state)
        for (int16_t op : {int16_t{kOpFormFeed}, int16_t{kOp9}}) {
            const CallState callState{state, kStandardSequence};
            EXPECT_EQ(checkCall(&callState, op), kNotOffered);
        }
    EXPECT_EQ(checkCall(nullptr, kOpProduce), kNotOffered);
    EXPECT_EQ(commitCall(nullptr, kOpProduce), kNotOffered);
}

// ---- Every working export in every state its exports can reach ---------------

using test::Session;
using Export = std::function<int16_t(Session&)>;

const PrintParams kStandard = test::paramsForRow(0, 64);
const PrintParams kDirect = test::paramsForRow(0, 64, 1);

const std::map<std::string, Export>& exports() {
    static const std::map<std::string, Export> table{
        {"InitTwo", [](Session& s) { return s.initTwo(kStandard); }},
        {"InitPart", [](Session& s) { return s.initPart(kStandard); }},
        {"Produce", [](Session& s) {
             RasterLine row = test::blankRow(100);
             return s.produce(row);
         }},
        {"Complete", [](Session& s) { return s.complete(); }},
        {"Flush", [](Session& s) { return s.flush(); }},
        {"FormFeed", [](Session& s) { return s.feed(64); }},
    };
    return table;
}

struct StateCase {
    const char* state;
    std::vector<std::string> path;  // exports that lead there (after OutputOpen)
    bool direct;                    // first InitTwo asks for direct mode
    std::map<std::string, int16_t> results;
};

TEST(CallSequence, EveryExportInEveryReachableState) {
    const std::map<std::string, int16_t> standardRefusals{
        {"InitTwo", -1}, {"InitPart", -256}, {"Produce", -256}, {"Complete", -256},
        {"Flush", -256}, {"FormFeed", -1}};
    auto with = [&](std::map<std::string, int16_t> base, std::map<std::string, int16_t> changes) {
        for (auto& [name, result] : changes) base[name] = result;
        return base;
    };
    const auto altRefusals = with(standardRefusals, {{"FormFeed", -256}});
    const StateCase cases[] = {
        {"1 Opened", {}, false, with(standardRefusals, {{"InitTwo", 0}})},
        {"2 ModeSet", {"InitTwo"}, false, with(standardRefusals, {{"InitPart", 0}})},
        {"3 PageReady", {"InitTwo", "InitPart"}, false,
         with(standardRefusals, {{"Produce", 0}, {"Flush", 0}})},
        {"4 RowIssued", {"InitTwo", "InitPart", "Produce"}, false,
         with(standardRefusals, {{"Complete", 0}})},
        {"7 FlushIssued", {"InitTwo", "InitPart", "Flush"}, false,
         with(standardRefusals, {{"Complete", 0}})},
        {"2 again", {"InitTwo", "InitPart", "Flush", "Complete"}, false,
         with(standardRefusals, {{"InitPart", 0}})},
        {"10 AltModeSet", {"InitTwo"}, true,
         with(altRefusals, {{"InitPart", 0}, {"Flush", 0}})},
        {"11 AltPageReady", {"InitTwo", "InitPart"}, true,
         with(altRefusals, {{"Produce", 0}, {"FormFeed", 0}})},
        {"12 AltRowIssued", {"InitTwo", "InitPart", "Produce"}, true,
         with(altRefusals, {{"Complete", 0}})},
        {"15 AltFormFeedIssued", {"InitTwo", "InitPart", "FormFeed"}, true,
         with(altRefusals, {{"Complete", 0}})},
        {"10 after a feed", {"InitTwo", "InitPart", "FormFeed", "Complete"}, true,
         with(altRefusals, {{"InitPart", 0}, {"Flush", 0}})},
        {"16 AltFlushIssued", {"InitTwo", "Flush"}, true, with(altRefusals, {{"Complete", 0}})},
        {"19 AltFlushCompleted", {"InitTwo", "InitPart", "FormFeed", "Complete", "Flush", "Complete"},
         true, altRefusals},
    };
    for (const StateCase& c : cases) {
        for (const auto& [name, expected] : c.results) {
            Session session;
            for (const std::string& step : c.path) {
                const int16_t result = step == "InitTwo" && c.direct
                                           ? session.initTwo(kDirect)
                                           : step == "InitPart" && c.direct ? session.initPart(kDirect)
                                                                            : exports().at(step)(session);
                ASSERT_EQ(result, 0) << c.state << ": step " << step;
            }
            const int16_t state = session.context()->callState->state;
            EXPECT_EQ(exports().at(name)(session), expected) << c.state << ": " << name;
            if (expected != 0) {
                EXPECT_EQ(session.context()->callState->state, state) << "a refusal moved " << c.state;
            }
        }
    }
}

TEST(CallSequence, FeedOutsideDirectModeIsRefusedAfterTheCheck) {
    // Alternate sequence, but the page was set up without direct mode.
    Session session;
    ASSERT_EQ(session.initTwo(kDirect), 0);
    ASSERT_EQ(session.initPart(kStandard), 0);
    EXPECT_FALSE(session.context()->directMode);
    EXPECT_EQ(session.feed(64), INKBAND_REFUSED);
    EXPECT_EQ(session.context()->callState->state, kAltPageReady);
}

}  // namespace
}  // namespace inkband::detail
