// The call-sequence machine, alone and as every export meets it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "context/context.h"
#include "interface/interface.h"
#include "support/driver.h"

namespace inkband::detail {
namespace {

// The documented sequences as paths: from `start`, each operation and the
// state it leads to. Together the paths take every documented move once or
// more. Every state without a move gets -256, except that the standard
// sequence does not offer the feed and operation 9 (-1).
struct Step {
    Operation operation;
    State to;
};
struct Path {
    Sequence sequence;
    State start;
    std::vector<Step> steps;
};

constexpr int16_t kRefused = INKBAND_OUT_OF_ORDER;
constexpr int16_t kNotOffered = INKBAND_NOT_OFFERED;

const Path kDocumentedPaths[] = {
    // Standard: mode, a page of one row, its flush, and back to idle and open.
    {kStandardSequence, kIdle,
     {{kOp0, kOpened}, {kOpInitTwo, kModeSet}, {kOpInitPart, kPageReady},
      {kOpProduce, kRowIssued}, {kOpComplete, kPageReady}, {kOpFlush, kFlushIssued},
      {kOpComplete, kModeSet}, {kOp10, kIdle}}},
    // Standard: operation 7 and its completion, twice, then the flush.
    {kStandardSequence, kPageReady,
     {{kOp7, kOp7Issued}, {kOpComplete, kOp7Completed}, {kOp7, kOp7Issued}}},
    {kStandardSequence, kOp7Completed, {{kOpFlush, kFlushIssued}}},
    // Alternate: mode, a page ended by a feed, the job's flush, back to idle.
    {kAlternateSequence, kAltIdle,
     {{kOp0, kAltOpened}, {kOpInitTwo, kAltModeSet}, {kOpInitPart, kAltPageReady},
      {kOpProduce, kAltRowIssued}, {kOpComplete, kAltPageReady},
      {kOpFormFeed, kAltFormFeedIssued}, {kOpComplete, kAltModeSet},
      {kOpFlush, kAltFlushIssued}, {kOpComplete, kAltFlushCompleted}, {kOp10, kAltIdle}}},
    {kAlternateSequence, kAltOpened, {{kOp10, kAltIdle}}},
    // Alternate: operation 9 and its completion, twice, then the feed.
    {kAlternateSequence, kAltPageReady,
     {{kOp9, kAltOp9Issued}, {kOpComplete, kAltOp9Completed}, {kOp9, kAltOp9Issued}}},
    {kAlternateSequence, kAltOp9Completed, {{kOpFormFeed, kAltFormFeedIssued}}},
    // Alternate: operation 7 and its completion, twice, then the flush.
    {kAlternateSequence, kAltModeSet,
     {{kOp7, kAltOp7Issued}, {kOpComplete, kAltOp7Completed}, {kOp7, kAltOp7Issued}}},
    {kAlternateSequence, kAltOp7Completed, {{kOpFlush, kAltFlushIssued}}},
};

// (sequence, operation, from) -> to, as the paths walk them.
using MoveKey = std::tuple<int16_t, int16_t, int16_t>;
// Unrolls the paths: the state a step leads to is where the next step starts. The table test
// expects a refusal for each combination missing from this map, so a move left out of the paths
// fails there as soon as the module accepts it.
std::map<MoveKey, int16_t> documentedMoves() {
    std::map<MoveKey, int16_t> moves;
    for (const Path& path : kDocumentedPaths) {
        int16_t from = path.start;
        for (const Step& step : path.steps) {
            // insert keeps an entry that is already there, so a move walked twice with different
            // targets shows up as a mismatch and is not silently overwritten.
            const auto [at, added] = moves.insert({{path.sequence, step.operation, from}, step.to});
            EXPECT_EQ(at->second, step.to) << "the paths disagree on a move";
            from = step.to;
        }
    }
    return moves;
}

// Gives -1 for just two operations of the standard sequence. Its other operations, and those of
// the alternate sequence, get -256 when the state has no move for them.
int16_t documentedRefusal(Sequence sequence, int16_t operation) {
    const bool offered =
        sequence != kStandardSequence || (operation != kOpFormFeed && operation != kOp9);
    return offered ? kRefused : kNotOffered;
}

TEST(CallState, EveryOperationInEveryStateOfBothSequencesAsDocumented) {
    const std::map<MoveKey, int16_t> moves = documentedMoves();
    // The standard paths add 8 + 3 + 1 moves and the alternate ones 10 + 1 + 3 + 1 + 3 + 1. A move
    // listed twice would leave the map short of this sum.
    EXPECT_EQ(moves.size(), 12u + 19u) << "documented moves: 12 standard, 19 alternate";
    for (const Sequence sequence : {kStandardSequence, kAlternateSequence})
        for (int16_t operation = 0; operation < kOperationCount; ++operation)
            for (int16_t state = 0; state < kStateCount; ++state) {
                SCOPED_TRACE(::testing::Message() << "sequence " << sequence << ", operation "
                                                  << operation << ", state " << state);
                const auto move = moves.find({sequence, operation, state});
                CallState callState{state, sequence};
                if (move != moves.end()) {
                    // The check must leave the state as it is, or the commit that follows would
                    // look up its move from another state.
                    EXPECT_EQ(checkCall(&callState, operation), INKBAND_OK);
                    EXPECT_EQ(commitCall(&callState, operation), INKBAND_OK);
                    EXPECT_EQ(callState.state, move->second);
                } else {
                    EXPECT_EQ(checkCall(&callState, operation), documentedRefusal(sequence, operation));
                    // commitCall does not tell the two refusals apart: a missing move gets -1 here
                    // even where checkCall answers -256.
                    EXPECT_EQ(commitCall(&callState, operation), kNotOffered);
                    EXPECT_EQ(callState.state, state) << "a refusal changes nothing";
                }
            }
}

// A state number outside the tables has no move; any sequence but the
// standard one reads the alternate table.
TEST(CallState, StatesAndSequencesOutsideTheTables) {
    // kStateCount is one past the last state, so the lookup has to find no move for it. The feed
    // still answers -1, because the standard sequence does not offer it in whatever state.
    CallState outside{kStateCount, kStandardSequence};
    EXPECT_EQ(checkCall(&outside, kOpProduce), kRefused);
    EXPECT_EQ(checkCall(&outside, kOpFormFeed), kNotOffered);
    EXPECT_EQ(commitCall(&outside, kOpProduce), kNotOffered);
    EXPECT_EQ(outside.state, kStateCount);
    CallState otherSequence{kAltPageReady, 7};
    EXPECT_EQ(commitCall(&otherSequence, kOpFormFeed), INKBAND_OK);
    EXPECT_EQ(otherSequence.state, kAltFormFeedIssued);
    // Operation numbers below 0 or from kOperationCount up get -1 and not -256, although this
    // sequence reads the table that offers the feed and operation 9.
    EXPECT_EQ(checkCall(&otherSequence, -1), kNotOffered);
    EXPECT_EQ(checkCall(&otherSequence, kOperationCount), kNotOffered);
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
// The third argument asks for direct mode. OutputInitTwo with these parameters puts the session in
// the alternate sequence.
const PrintParams kDirect = test::paramsForRow(0, 64, 1);

// Ties each name to one call with fixed arguments, so that the cases can list paths and results as
// strings. Both init entries use the standard parameters; the walk along a direct path replaces
// them.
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
    // Needs an entry for each export, since only the names in this map are tried in the state.
    std::map<std::string, int16_t> results;
};

TEST(CallSequence, EveryExportInEveryReachableState) {
    // The results where the state has no move. InitTwo answers -1 when out of order although
    // checkCall gives -256 for that operation, so the code of the check does not reach the host
    // there. FormFeed answers -1 because the standard sequence does not offer it.
    const std::map<std::string, int16_t> standardRefusals{
        {"InitTwo", -1}, {"InitPart", -256}, {"Produce", -256}, {"Complete", -256},
        {"Flush", -256}, {"FormFeed", -1}};
    // Both maps are taken by value, so the base stays as it was and each case below spells out
    // only the calls its state accepts.
    auto with = [&](std::map<std::string, int16_t> base, std::map<std::string, int16_t> changes) {
        for (auto& [name, result] : changes) base[name] = result;
        return base;
    };
    // The alternate sequence does offer the feed, so out of order it gets -256 instead of -1.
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
            // Each export gets its own session walked to the state, because an accepted call would
            // move the state before the next one is tried.
            Session session;
            for (const std::string& step : c.path) {
                // Only the walk uses the direct parameters. The call under test comes from the
                // table, so in "10 AltModeSet" InitPart is tried with the standard parameters and
                // is still accepted.
                const int16_t result = step == "InitTwo" && c.direct
                                           ? session.initTwo(kDirect)
                                           : step == "InitPart" && c.direct ? session.initPart(kDirect)
                                                                            : exports().at(step)(session);
                // A failed step ends the test, because the session would not be in the state that
                // the expected result is about.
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
    // InitTwo picks the sequence and InitPart the mode of the page, so mixing the two parameter
    // sets gives the alternate sequence with directMode false.
    ASSERT_EQ(session.initTwo(kDirect), 0);
    ASSERT_EQ(session.initPart(kStandard), 0);
    EXPECT_FALSE(session.context()->directMode);
    // The feed is in order here, so it passes the sequence check and is refused afterwards with
    // -128 instead of -256. The state is still kAltPageReady, because a call refused at this point
    // does not commit its move.
    EXPECT_EQ(session.feed(64), INKBAND_REFUSED);
    EXPECT_EQ(session.context()->callState->state, kAltPageReady);
}

}  // namespace
}  // namespace inkband::detail
