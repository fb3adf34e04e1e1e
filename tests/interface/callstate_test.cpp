// The call-sequence machine, alone and as every export meets it.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "context/context.h"
#include "interface/interface.h"
#include "support/driver.h"

namespace inkband::detail {
namespace {

TEST(CallState, CheckAndCommitAgreeInEveryStateOfBothTables) {
    for (int16_t sequence : {kStandardSequence, kAlternateSequence})
        for (int16_t state = 0; state < 20; ++state)
            for (int16_t op = 0; op < kOperationCount; ++op) {
                CallState callState{state, sequence};
                const int16_t check = checkCall(&callState, op);
                const int16_t commit = commitCall(&callState, op);
                EXPECT_EQ(check == 0, commit == 0) << sequence << "/" << state << "/" << op;
                if (commit != 0) {
                    EXPECT_EQ(callState.state, state) << "refusal changes nothing";
                }
                if (check != 0) {
                    EXPECT_TRUE(check == -256 || check == -1);
                }
            }
}

TEST(CallState, NotOfferedOperationsAnswerMinusOne) {
    for (int16_t state = 0; state < 8; ++state)
        for (int16_t op : {int16_t{8}, int16_t{9}}) {
            const CallState callState{state, kStandardSequence};
            EXPECT_EQ(checkCall(&callState, op), -1);
        }
    EXPECT_EQ(checkCall(nullptr, kOpProduce), -1);
    EXPECT_EQ(commitCall(nullptr, kOpProduce), -1);
}

TEST(CallState, MovesOfBothSequences) {
    struct Move {
        int16_t sequence, from, op, to;
    };
    const Move moves[] = {
        {0, 0, 0, 1}, {0, 1, 1, 2}, {0, 2, 3, 3}, {0, 3, 4, 4}, {0, 4, 5, 3}, {0, 5, 5, 6},
        {0, 7, 5, 2}, {0, 3, 6, 7}, {0, 6, 6, 7}, {0, 3, 7, 5}, {0, 6, 7, 5}, {0, 2, 10, 0},
        {1, 8, 0, 9}, {1, 9, 1, 10}, {1, 10, 3, 11}, {1, 11, 4, 12}, {1, 12, 5, 11},
        {1, 13, 5, 14}, {1, 15, 5, 10}, {1, 17, 5, 18}, {1, 16, 5, 19}, {1, 10, 6, 16},
        {1, 18, 6, 16}, {1, 10, 7, 17}, {1, 18, 7, 17}, {1, 11, 8, 15}, {1, 14, 8, 15},
        {1, 11, 9, 13}, {1, 14, 9, 13}, {1, 9, 10, 8}, {1, 19, 10, 8},
    };
    int allowed = 0;
    for (const Move& m : moves) {
        CallState callState{m.from, m.sequence};
        ASSERT_EQ(commitCall(&callState, m.op), 0) << m.sequence << "/" << m.from << "/" << m.op;
        EXPECT_EQ(callState.state, m.to);
    }
    // No other move exists.
    for (int16_t sequence : {kStandardSequence, kAlternateSequence})
        for (int16_t state = 0; state < 20; ++state)
            for (int16_t op = 0; op < kOperationCount; ++op) {
                const CallState callState{state, sequence};
                allowed += checkCall(&callState, op) == 0;
            }
    EXPECT_EQ(allowed, static_cast<int>(std::size(moves)));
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
    EXPECT_EQ(session.context()->directMode, 0);
    EXPECT_EQ(session.feed(64), INKBAND_NO_CONTEXT);
    EXPECT_EQ(session.context()->callState->state, kAltPageReady);
}

}  // namespace
}  // namespace inkband::detail
