// The filter's printer profile and ink model: named per mode, or per
// ColorModel, MediaType and Resolution as CUPS qualifies profiles, by the
// PPD's cupsICCProfile and inkbandInkModel lines, found only in the profile
// folder ($CUPS_DATADIR/profiles), and checked against the mode before
// anything is written.
#include <gtest/gtest.h>

#include <cstdio>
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

    // The filter with `lines` in class 0's PPD, a grey page on `mediaType`
    // (the raster's) and the job's ColorModel CMYK with `moreOptions`.
    RunResult printQualified(const std::vector<std::string>& lines, const std::string& mediaType,
                             const std::string& moreOptions = "") {
        std::string ppd = readFile(fs::path(INKBAND_PPD_DIR) / "inkband-c0.ppd");
        for (const std::string& line : lines) ppd += line + "\n";
        writeFile(dir_ / "printer.ppd", ppd);
        cups_page_header2_t header = pageHeader(64, 64, CUPS_CSPACE_RGB, 8);
        std::snprintf(header.MediaType, sizeof header.MediaType, "%s", mediaType.c_str());
        writeFile(dir_ / "typed.ras", rasterStream({paintedPage(header, [](uint32_t, uint32_t) {
                                          return std::vector<uint32_t>{90, 90, 90};
                                      })}));
        RunOptions options;
        options.env["PPD"] = (dir_ / "printer.ppd").string();
        options.env["CUPS_DATADIR"] = (dir_ / "data").string();
        return run({filterPath(), "7", "tester", "test job", "1", "ColorModel=CMYK " + moreOptions,
                    (dir_ / "typed.ras").string()},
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

// Lines qualified by ColorModel.MediaType.Resolution ("-" for any), for a
// grey page of CMYK on photographic-glossy paper at 72 dpi: the line naming
// the job most closely is used, a line naming another value is not.
struct QualifiedCase {
    const char* name;
    std::vector<std::string> lines;
    const char* mediaType;
    bool black;           // the grey prints with black ink (not the no-black profile)
    const char* colour;   // the filter's word on where colour came from; "" none
    const char* options = "";  // the job's, beside ColorModel
};

TEST_F(FilterProfile, QualifiedLinesChooseByColorModelMediaTypeAndResolution) {
    writeProfile("data/profiles/noblack.icc", noBlackProfile());
    writeProfile("data/profiles/grey.icc", greyProfile());
    writeFile(dir_ / "data" / "profiles" / "pale.json", R"({"illuminant": "D50", "inks": {"K": [60, 0, 0]}})");
    const QualifiedCase cases[] = {
        {"media-type", {"*cupsICCProfile CMYK.photographic-glossy.-/Glossy: \"noblack.icc\""}, "photographic-glossy",
         false, "profile for CMYK.photographic-glossy.72dpi"},
        {"other-media-type", {"*cupsICCProfile CMYK.photographic-glossy.-/Glossy: \"noblack.icc\""}, "stationery",
         true, ""},
        // A raster that names no paper type: the job's MediaType choice.
        {"job-media-type", {"*cupsICCProfile CMYK.photographic-glossy.-/Glossy: \"noblack.icc\""}, "", false,
         "profile for CMYK.photographic-glossy.72dpi", "MediaType=photographic-glossy"},
        {"page-media-type-first", {"*cupsICCProfile CMYK.photographic-glossy.-/Glossy: \"noblack.icc\""},
         "stationery", true, "", "MediaType=photographic-glossy"},
        // Neither: the PPD's default MediaType, plain paper.
        {"default-media-type", {"*cupsICCProfile CMYK.stationery.-/Plain: \"noblack.icc\""}, "", false,
         "profile for CMYK.stationery.72dpi"},
        {"resolution-only", {"*cupsICCProfile -.-.72dpi/Any: \"noblack.icc\""}, "stationery", false, "profile"},
        {"other-colour-model", {"*cupsICCProfile Gray.-.-/Grey: \"grey.icc\""}, "photographic-glossy", true, ""},
        // The closer line wins over the first (whose profile would fail the job).
        {"closest", {"*cupsICCProfile -.-.-/Any: \"grey.icc\"",
                     "*cupsICCProfile CMYK.photographic-glossy.72dpi/Glossy: \"noblack.icc\""},
         "photographic-glossy", false, "profile"},
        {"model", {"*inkbandInkModel CMYK.-.-/Fitted: \"pale.json\""}, "stationery", true,
         "ink model for CMYK.stationery.72dpi"},
        // A job naming its mode keeps the calibration of the mode's inks.
        {"mode-named", {"*cupsICCProfile CMYK.photographic-glossy.-/Glossy: \"noblack.icc\""}, "photographic-glossy",
         false, "profile for CMYK.photographic-glossy.72dpi", "inkband-mode=c0-a0-b0-d0-l10"},
        {"mode-named-grey", {"*cupsICCProfile CMYK.-.-/Any: \"noblack.icc\""}, "stationery", true, "",
         "inkband-mode=c0-a0-b0-d1-l10"},
    };
    for (const QualifiedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = printQualified(c.lines, c.mediaType, c.options);
        ASSERT_EQ(result.exitCode, 0) << describe(result);
        EXPECT_EQ(printsBlack(result), c.black);
        const size_t said = result.err.find("Colour from the PPD's ");
        if (*c.colour) EXPECT_NE(result.err.find(c.colour, said), std::string::npos) << result.err;
        else EXPECT_EQ(said, std::string::npos) << result.err;
    }
    // The model changes what prints: a paler black prints more of it.
    EXPECT_NE(printQualified({"*inkbandInkModel -.-.-/Fitted: \"pale.json\""}, "stationery").out,
              printQualified({}, "stationery").out);
    const RunResult outside = printQualified({"*inkbandInkModel -.-.-/Fitted: \"../pale.json\""}, "stationery");
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_NE(outside.err.find("profiles are named relative to"), std::string::npos) << outside.err;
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
