// The ink model: what it reads from JSON, and its ten-plane level tables
// against what the module actually sends for every source level.
#include "modeinfo/inkmodel.h"

#include <gtest/gtest.h>

#include <string>

#include "host.h"
#include "stream/render.h"
#include "stream/stream.h"

namespace inkband::test {
namespace {

using modeinfo::InkModel;

TEST(inkModel, JsonReplacesTheInksItNames) {
    const InkModel& builtIn = InkModel::builtIn();
    const InkModel model = InkModel::fromJson(R"({"inks": {"C": [60, -10, -25], "lM": [80, 30, -10]}, "fullCodes": {"Y": 15}})");
    EXPECT_NEAR(model.labOf('C')[0], 60, 0.05);
    EXPECT_NEAR(model.labOf('C')[2], -25, 0.5);
    EXPECT_NEAR(model.labOf('M' | modeinfo::kLightBit)[1], 30, 0.5);
    EXPECT_EQ(model.filterOf('K'), builtIn.filterOf('K'));
    EXPECT_DOUBLE_EQ(model.coverageOfCode('Y', 8, 16), 8.0 / 15);
    EXPECT_DOUBLE_EQ(builtIn.coverageOfCode('Y', 8, 16), 1.0);
    EXPECT_DOUBLE_EQ(builtIn.coverageOfCode('Y', 2, 3), 1.0);  // outside the ten-plane set: code / top
    EXPECT_NE(model.fingerprint(), builtIn.fingerprint());
    // The built-in model written out reads back as itself.
    const InkModel again = InkModel::fromJson(builtIn.toJson());
    for (uint8_t letter : {'C', 'M', 'Y', 'K', 'k', 'H'})
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(again.filterOf(letter)[c], builtIn.filterOf(letter)[c], 1e-3);
}

TEST(inkModel, BadJsonIsRefusedWithAReason) {
    const struct {
        const char* json;
        const char* says;
    } cases[] = {
        {"{", "not JSON"},
        {"[1, 2]", "expected an object"},
        {R"({"paper": [101, 0, 0]})", "paper"},
        {R"({"inks": {"Q": [50, 0, 0]}})", "unknown ink \"Q\""},
        {R"({"inks": {"C": [50, 0]}})", "ink C: expected [L, a, b]"},
        {R"({"inks": {"C": "cyan"}})", "ink C"},
        {R"({"inks": []})", "\"inks\" must be an object"},
        {R"({"fullCodes": {"C": 16}})", "fullCodes"},
    };
    for (const auto& c : cases) {
        try {
            InkModel::fromJson(c.json);
            ADD_FAILURE() << c.json << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(InkModel::fromFile("/nonexistent/inks.json"), std::runtime_error);
}

// One row of every source level (0 .. 15) through the module's exports: the
// codes of both output planes of each source plane are the model's.
TEST(inkModel, TenPlaneCodesAreTheModulesCodes) {
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes()) {
        if (mode.inkSet != 6) continue;
        SCOPED_TRACE(mode.name());
        TestPage page;
        page.lineWidth = 16;
        SourceRow row;
        for (size_t p = 0; p < mode.sourcePlanes.size(); ++p)
            row.planes.push_back(PlaneRow{{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 16, 0, 0});
        page.rows.push_back(row);
        JobRun run;
        runJob(mode, {page}, Sequence::Standard, run);
        ASSERT_FALSE(HasFatalFailure());
        const stream::DecodedStream decoded = stream::decodeStream(run.stream, {});
        ASSERT_TRUE(decoded.ok());
        for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) {
            const uint8_t letter = mode.outputPlanes[p].letter;
            const stream::PlaneImage* ink = decoded.pages[0].plane(letter);
            const stream::PlaneImage* light = decoded.pages[0].plane(letter | modeinfo::kLightBit);
            for (int level = 0; level < 16; ++level) {
                const modeinfo::SplitCodes codes = modeinfo::splitCodes(mode.levelTableSet, p, level);
                auto codeIn = [&](const stream::PlaneImage* plane) {
                    if (!plane || !plane->rows.count(0)) return 0;
                    return int(stream::pixelValue(plane->rows.at(0), size_t(level), 4));
                };
                EXPECT_EQ(codeIn(ink), codes.ink) << "plane " << p << " level " << level;
                EXPECT_EQ(codeIn(light), codes.light) << "plane " << p << " level " << level;
            }
        }
    }
}

}  // namespace
}  // namespace inkband::test
