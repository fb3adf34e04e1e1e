// The filter's printer profile: named per mode by the PPD's cupsICCProfile
// lines, found only in the profile folder ($CUPS_DATADIR/profiles), and
// checked against the mode before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/colour/iccprofiles.h"
#include "raster.h"

namespace inkband::cups_test {
namespace {

constexpr const char* kMode = "c0-a0-b0-d0-l10";  // CMYK

class FilterProfile : public ::testing::Test {
protected:
    // Each test writes the profiles it uses: one without black generation
    // builds its tables (seconds, many more under the sanitizers).
    FilterProfile() {
        fs::create_directories(dir_ / "data" / "profiles");
        const auto page = paintedPage(pageHeader(64, 64, CUPS_CSPACE_RGB, 8),
                                      [](uint32_t, uint32_t) { return std::vector<uint32_t>{90, 90, 90}; });
        writeFile(dir_ / "grey.ras", rasterStream({page}));
    }

    void writeProfile(const std::string& name, const std::vector<uint8_t>& bytes) {
        writeFile(dir_ / name, std::string(bytes.begin(), bytes.end()));
    }

    // Without black generation: greys print with C, M and Y alone.
    static std::vector<uint8_t> noBlackProfile() {
        host::SeparationSettings noBlack;
        noBlack.blackGeneration = 0;
        return host::modeProfile(*modeinfo::parseMode(kMode), modeinfo::InkModel::builtIn(), noBlack);
    }
    // A K-only mode's profile: quick to build, and of the wrong channels for kMode.
    static std::vector<uint8_t> greyProfile() {
        return host::modeProfile(*modeinfo::parseMode("c0-a0-b0-d1-l10"), modeinfo::InkModel::builtIn(), {});
    }

    // The filter with a PPD of class 0 that names `profile` for the mode.
    RunResult print(const std::string& profile) {
        std::string ppd = readFile(fs::path(INKBAND_PPD_DIR) / "inkband-c0.ppd");
        if (!profile.empty()) ppd += "*cupsICCProfile " + std::string(kMode) + "/Measured: \"" + profile + "\"\n";
        writeFile(dir_ / "printer.ppd", ppd);
        RunOptions options;
        options.env["PPD"] = (dir_ / "printer.ppd").string();
        options.env["CUPS_DATADIR"] = (dir_ / "data").string();
        return run({filterPath(), "7", "tester", "test job", "1", std::string("inkband-mode=") + kMode,
                    (dir_ / "grey.ras").string()},
                   options);
    }

    static bool printsBlack(const RunResult& result) {
        const stream::DecodedStream decoded = decode(result.out);
        const modeinfo::ModeInfo mode = *modeinfo::parseMode(kMode);
        const stream::PlaneImage* black = decoded.pages.at(0).plane('K');
        return black && !inkBox(*black, planeBits(mode, 'K')).empty();
    }

    TempDir dir_;
};

TEST_F(FilterProfile, TheProfileThePpdNamesSeparates) {
    writeProfile("data/profiles/noblack.icc", noBlackProfile());
    const RunResult builtIn = print("");
    ASSERT_EQ(builtIn.exitCode, 0) << describe(builtIn);
    EXPECT_TRUE(printsBlack(builtIn));
    const RunResult profiled = print("noblack.icc");
    ASSERT_EQ(profiled.exitCode, 0) << describe(profiled);
    EXPECT_FALSE(printsBlack(profiled));
}

TEST_F(FilterProfile, ProfilesOutsideTheFolderOrNotForTheModeAreRefused) {
    // Outside the folder a readable profile is refused for where it is.
    writeProfile("data/profiles/grey.icc", greyProfile());
    writeProfile("outside.icc", greyProfile());
    const struct {
        std::string profile, error;
    } cases[] = {
        {"../../outside.icc", "profiles are named relative to " + (dir_ / "data" / "profiles").string() + ", without .."},
        {(dir_ / "outside.icc").string(), "without .."},
        {"missing.icc", "cannot read profile"},
        {"grey.icc", "has 1 channel (grey) but mode c0-a0-b0-d0-l10 prints 4 planes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        const RunResult result = print(c.profile);
        EXPECT_EQ(result.exitCode, 1) << describe(result);
        EXPECT_NE(result.err.find("ERROR: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

}  // namespace
}  // namespace inkband::cups_test
