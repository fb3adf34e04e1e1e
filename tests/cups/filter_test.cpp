// The filter on crafted CUPS raster: bad input ends with one ERROR: line and
// exit 1, good input gives a stream whose decoded pages show what the raster
// held, where it held it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "raster.h"
#include "rasterfilter/layout.h"
#include "rasterfilter/options.h"

namespace inkband::cups_test {
namespace {

using Pixel = std::vector<uint32_t>;

// Returns the lines that begin with the prefix, in their order, without their newline. Passing
// position 0 to rfind allows a match at the start of the line alone, so a prefix in the middle of
// a message does not count. The tests rely on the size of the result to assert exactly one ERROR:
// or WARNING: line.
std::vector<std::string> linesWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

// Deterministic noise for pixel patterns.
uint32_t noise(uint32_t x, uint32_t y, uint32_t salt) {
    // The products wrap modulo 2^32, which is defined for unsigned values, so the same coordinates
    // give the same number on every machine. Each factor is tied to one input, so x, y and salt do
    // not simply swap roles.
    uint32_t h = x * 73856093u ^ y * 19349663u ^ salt * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    // The caller takes the remainder by a power of two, which keeps just the lowest bits. The
    // right shifts fold higher bits down into them, so that neighbouring pixels differ even at one
    // bit per sample.
    return h ^ (h >> 15);
}

// A page of pure white, for tests where the size or the number of pages matters and no ink is
// wanted. The filter counts 0 rows with ink on such a page but still reports it as a page.
RasterPage rgbPage(uint32_t width, uint32_t height) {
    return paintedPage(pageHeader(width, height, CUPS_CSPACE_RGB, 8), [](uint32_t, uint32_t) {
        return Pixel{255, 255, 255};
    });
}

// Base of the tests that start the filter program. It puts crafted input on disk and hands back
// the path, which runFilter then takes.
class FilterTest : public ::testing::Test {
protected:
    // Returns the path so that the call can stand directly inside runFilter. Tests that loop reuse
    // the default name, so one run has to be over before the next write.
    fs::path write(const std::string& bytes, const std::string& name = "in.ras") {
        const fs::path file = dir_ / name;
        writeFile(file, bytes);
        return file;
    }
    // gtest builds a new fixture object for each test, so each test and each parameter has a
    // folder of its own.
    TempDir dir_;
};

// ---- Bad input -------------------------------------------------------------------

struct BadCase {
    // Serves as the gtest name too, so it must stay distinct once every character other than a
    // letter or digit has become an underscore. The word "page" in it has a meaning for
    // EndsWithOneErrorLine.
    std::string name;
    // A function rather than a string, so the raster is built when the test runs and not while the
    // static table is initialised.
    std::function<std::string()> input;
    // Matched as a substring, so a case can leave out the parts of the message that it does not
    // care about.
    std::string error;  // expected in the ERROR: line
    std::string options = "";
};

// Makes a one-page stream from a valid header with one change. The change comes after pageHeader
// has filled in everything, so dependent fields do not follow: a case that alters the width must
// also set cupsBytesPerLine if the two are to agree. The amount of pixel data is independent of
// the header, and 0 leaves the header alone in the stream.
std::string withHeader(const std::function<void(cups_page_header2_t&)>& change, size_t pixelBytes = 0) {
    // The starting point is 100 pixels of 3 bytes, 300 bytes per line, and 16 rows, 4800 bytes in
    // all. The byte counts in the table are worked out from these numbers.
    cups_page_header2_t header = pageHeader(100, 16, CUPS_CSPACE_RGB, 8);
    change(header);
    return rasterStream({{header, std::string(pixelBytes, '\xff')}});
}

// Each row aims at one check, so its other fields agree with each other wherever an earlier check
// could answer first. In "truncated pixels", 300 * 9 + 100 bytes are nine whole rows and a third
// of the tenth, hence "ends at row 9". "short lines" and "long lines" carry 16 rows of their
// claimed length, 16 * 150 = 2400 and 16 * 303 = 4848 bytes, so the data does not run out.
const BadCase kBadCases[] = {
    {"empty", [] { return std::string(); }, "the input is not CUPS raster"},
    {"text", [] { return std::string("%!PS-Adobe-3.0\nshowpage\n"); }, "the input is not CUPS raster"},
    {"sync word only", [] { return rasterStream({}); }, "no pages"},
    {"truncated header", [] { return rasterStream({rgbPage(100, 16)}).substr(0, 200); }, "no pages"},
    {"no pixel data", [] { return withHeader([](cups_page_header2_t&) {}); }, "raster data of page 1 ends at row 0 of 16"},
    {"truncated pixels", [] { return withHeader([](cups_page_header2_t&) {}, 300 * 9 + 100); },
     "raster data of page 1 ends at row 9 of 16"},
    {"absurd width", [] { return withHeader([](cups_page_header2_t& h) { h.cupsWidth = 4'000'000'000u; }, 4800); },
     "page 1: the page is 4000000000 pixels wide; at most 32767"},
    {"wide page, consistent sizes",
     [] {
         // 40000 pixels of 3 bytes are 120000 bytes, so width and line length agree and the
         // refusal must come from the width limit itself.
         return withHeader([](cups_page_header2_t& h) {
             h.cupsWidth = 40000;
             h.cupsBytesPerLine = 120000;
         });
     },
     "the page is 40000 pixels wide"},
    {"short lines", [] { return withHeader([](cups_page_header2_t& h) { h.cupsBytesPerLine = 150; }, 2400); },
     "150 bytes per line do not match 100 pixels of 24 bits (300 bytes)"},
    {"long lines", [] { return withHeader([](cups_page_header2_t& h) { h.cupsBytesPerLine = 303; }, 4848); },
     "303 bytes per line do not match"},
    {"bits per pixel",
     [] {
         // 100 pixels of 32 bits are 400 bytes, so the line length fits. What remains wrong is 32
         // bits for 3 colours of 8 bits, which make 24.
         return withHeader([](cups_page_header2_t& h) {
             h.cupsBitsPerPixel = 32;
             h.cupsBytesPerLine = 400;
         });
     },
     "32 bits per pixel do not match 3 colours of 8 bits"},
    {"12-bit RGB",
     [] {
         // All three fields agree, 3 * 12 = 36 bits per pixel and 100 * 36 / 8 = 450 bytes, which
         // leaves the depth as the one thing to refuse.
         return withHeader([](cups_page_header2_t& h) {
             h.cupsBitsPerColor = 12;
             h.cupsBitsPerPixel = 36;
             h.cupsBytesPerLine = 450;
         });
     },
     "12 bits per colour are not supported in RGB (8 or 16)"},
    {"1-bit RGB",
     [] {
         // 100 pixels of 3 bits are 300 bits, or 37.5 bytes, rounded up to 38 whole bytes per
         // line.
         return withHeader([](cups_page_header2_t& h) {
             h.cupsBitsPerColor = 1;
             h.cupsBitsPerPixel = 3;
             h.cupsBytesPerLine = 38;
         });
     },
     "1 bits per colour are not supported in RGB"},
    {"Lab", [] { return withHeader([](cups_page_header2_t& h) { h.cupsColorSpace = CUPS_CSPACE_CIELab; }); },
     "colour space 16 is not supported"},
    {"banded CMYK",
     [] {
         // Built by hand because withHeader starts from RGB. The page has no pixel data, yet the
         // error expected is about the colour order, so the header has to be judged before the
         // first row is read.
         cups_page_header2_t header = pageHeader(100, 16, CUPS_CSPACE_CMYK, 8);
         header.cupsColorOrder = CUPS_ORDER_BANDED;
         return rasterStream({{header, {}}});
     },
     "colour order 1 is not supported"},
    {"zero height", [] { return withHeader([](cups_page_header2_t& h) { h.cupsHeight = 0; }); }, "no pages"},
    {"tall page", [] { return withHeader([](cups_page_header2_t& h) { h.cupsHeight = 2'000'000; }); },
     "the page is 2000000 rows high"},
    {"no resolution", [] { return withHeader([](cups_page_header2_t& h) { h.HWResolution[1] = 0; }); },
     "resolution 72 x 0 dpi is outside 1 to 9600"},
    {"bad second page",
     [] {
         // One byte per pixel in K makes 40000 * 2 = 80000 bytes, so the second page's data is
         // complete. The first page is good, which shows that a later page is checked as well and
         // that the message carries its number.
         cups_page_header2_t wide = pageHeader(40000, 2, CUPS_CSPACE_K, 8);
         return rasterStream({rgbPage(100, 16), {wide, std::string(80000, '\0')}});
     },
     "page 2: the page is 40000 pixels wide"},
    {"garbage after the last page", [] { return rasterStream({rgbPage(100, 16)}) + "garbage"; },
     "unreadable page header after page 1"},
};

// gtest picks this up by its name and prints the case's name in messages. Without it, a failure
// would show the raw bytes of the structure.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// FilterTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class BadInput : public FilterTest, public ::testing::WithParamInterface<BadCase> {};

// Runs the filter once per row of kBadCases and checks the exit code, the number of error lines
// and the text of the error.
TEST_P(BadInput, EndsWithOneErrorLine) {
    const BadCase& c = GetParam();
    const RunResult result = runFilter(write(c.input()), c.options);
    EXPECT_EQ(result.exitCode, 1) << describe(result);
    const std::vector<std::string> errors = linesWith(result.err, "ERROR: ");
    // An assertion that ends the test, because the next line reads errors[0] and needs it to
    // exist.
    ASSERT_EQ(errors.size(), 1u) << result.err;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    // Input refused on its first page must not report a printed page. Cases with "page" in their
    // name are let off, since "bad second page" and "garbage after the last page" hold a good page
    // before the fault. A new case with a good first page needs the word in its name too.
    EXPECT_TRUE(linesWith(result.err, "PAGE: ").empty() || c.name.find("page") != std::string::npos) << result.err;
}

// Copies made by the filter (the PPDs leave them to it) as the raster asks
// for them: each page again right after it, or the whole job again when the
// raster asks for collated copies. Pages are told apart by the height of their ink.
TEST_F(FilterTest, MakesTheCopiesItself) {
    // Every raster page is 64 rows high and differs in how many of its top rows are solid black,
    // 255 being full ink in K. The copy count and the collate flag go into each page's header, so
    // all pages of one raster ask for the same thing.
    const auto pageInkedTo = [](uint32_t rows, bool collate, unsigned copies) {
        cups_page_header2_t header = pageHeader(16, 64, CUPS_CSPACE_K, 8);
        header.Collate = collate ? CUPS_TRUE : CUPS_FALSE;
        header.NumCopies = copies;
        return paintedPage(header, [rows](uint32_t, uint32_t y) { return std::vector<uint32_t>{y < rows ? 255u : 0u}; });
    };
    struct Case {
        bool collate;
        int copies;
        // The decoded height follows the ink and not the 64 rows of the raster, so the list shows
        // which page came out at each position.
        std::vector<int32_t> heights;  // of the stream's pages
    };
    // Uncollated, two copies repeat each page in place: 16, 16, 32 and so on. Collated, the
    // sequence 16, 32, 48 runs twice. The single copy shows that nothing is repeated without a
    // request.
    const Case cases[] = {
        {false, 1, {16, 32, 48}},
        {false, 2, {16, 16, 32, 32, 48, 48}},
        {true, 2, {16, 32, 48, 16, 32, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.copies) + (c.collate ? " collated" : ""));
        const unsigned n = unsigned(c.copies);
        const std::string raster = rasterStream(
            {pageInkedTo(16, c.collate, n), pageInkedTo(32, c.collate, n), pageInkedTo(48, c.collate, n)});
        // The fourth argument counts copies a renderer may have made already.
        const RunResult result = runFilter(write(raster), "", std::nullopt, 3);
        // Stops here on a failed run, since decoding its output would add only misleading
        // failures.
        ASSERT_EQ(result.exitCode, 0) << describe(result);
        const stream::DecodedStream decoded = decode(result.out);
        ASSERT_TRUE(decoded.ok());
        std::vector<int32_t> heights;
        for (const stream::Page& page : decoded.pages) heights.push_back(page.height());
        EXPECT_EQ(heights, c.heights);
        // The last number of a PAGE: line is a count of copies. Adding these up gives 6 for three
        // pages in two copies, whether the filter reports a page once with 2 or twice with 1.
        size_t printed = 0;
        // The substring starts at the last space, and std::stoi skips leading white space, so the
        // number after it is read.
        for (const std::string& line : linesWith(result.err, "PAGE: ")) printed += size_t(std::stoi(line.substr(line.rfind(' '))));
        EXPECT_EQ(printed, c.heights.size()) << result.err;
    }
}

// Options the class cannot print fall back to the nearest mode with one
// WARNING: line each, and the job prints.
TEST_F(FilterTest, UnprintableOptionsFallBackWithAWarning) {
    struct Case {
        std::string options;
        std::string ppd;  // a class's PPD file, or none
        std::string warning;
        std::string mode;  // that prints
    };
    // Where both choices exist but not as a pair, the colour stays and the quality gives way, as
    // in the first row. A colour the class lacks moves to one it has. With the class 51 PPD the
    // job names no colour, so the warning quotes the one the PPD's default led to. Unknown words
    // fall back to the default.
    const Case cases[] = {
        {"ColorModel=CMYLightBlack cupsPrintQuality=Draft", "",
         "inkband class 0 has no print mode for ColorModel=CMYLightBlack with cupsPrintQuality=Draft: printing with "
         "ColorModel=CMYLightBlack and cupsPrintQuality=Normal",
         "c0-a0-b1-d0-l10"},
        {"ColorModel=CMYLightBlackH", "", "printing with ColorModel=CMYK and cupsPrintQuality=Normal", "c0-a0-b0-d0-l10"},
        {"cupsPrintQuality=Draft", "inkband-c51.ppd", "printing with ColorModel=CMYLightBlackH and cupsPrintQuality=Normal",
         "c51-a0-b0-d0-l10"},
        {"ColorModel=Purple", "", "unknown ColorModel 'Purple': printing with CMYK", "c0-a0-b0-d0-l10"},
        {"cupsPrintQuality=Superb", "", "unknown cupsPrintQuality 'Superb': printing with Normal", "c0-a0-b0-d0-l10"},
        {"inkband-mode=c9-a9", "", "unknown inkband-mode 'c9-a9'", "c0-a0-b0-d0-l10"},
        {"inkband-dither=blue", "", "unknown inkband-dither 'blue' (fs or ordered): printing with fs", "c0-a0-b0-d0-l10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // No PPD is passed for an empty name; the modes expected for those rows are all of class
        // 0.
        const std::optional<fs::path> ppd =
            c.ppd.empty() ? std::nullopt : std::optional<fs::path>(fs::path(INKBAND_PPD_DIR) / c.ppd);
        const RunResult result = runFilter(write(rasterStream({rgbPage(8, 8)})), c.options, ppd);
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        const std::vector<std::string> warnings = linesWith(result.err, "WARNING: ");
        // Exactly one line: a fallback must not be announced again for each value it changes, and
        // it must not pass in silence.
        ASSERT_EQ(warnings.size(), 1u) << result.err;
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        EXPECT_NE(result.err.find("INFO: Print mode " + c.mode), std::string::npos) << result.err;
        EXPECT_FALSE(result.out.empty());
    }
}

// Pages whose rows a raster block cannot promise to carry: refused before the
// first byte of the stream, with what would work.
TEST_F(FilterTest, RefusesPagesTooWideForTheModeBeforeAnyByte) {
    struct Case {
        const char* mode;
        uint32_t width;
        bool fits;
    };
    // What counts is the bytes of a row in one plane. At 4 bits, 9920 pixels take 4960 bytes and
    // 8120 take 4060; at 2 bits, 16248 pixels take 4062 bytes and 9920 take 2480. The same width
    // of 9920 is therefore refused in one mode and printed in the other.
    const Case cases[] = {
        {"c51-a0-b0-d0-l0", 9920, false},  // A4 at 1200 dpi in 4-bit planes
        {"c51-a0-b0-d0-l0", 8120, true},
        {"c0-a0-b0-d0-l10", 16248, false},  // 2-bit planes
        {"c0-a0-b0-d0-l10", 9920, true},
    };
    for (const Case& c : cases) {
        // The page is white throughout, as 0xff is in RGB, so the refusal depends on what a row of
        // this width might need and not on the ink it holds.
        const RasterPage page{pageHeader(c.width, 16, CUPS_CSPACE_RGB, 8, 1200),
                              std::string(size_t(c.width) * 3 * 16, '\xff')};
        const RunResult result = runFilter(write(rasterStream({page})), std::string("inkband-mode=") + c.mode);
        EXPECT_EQ(result.exitCode, c.fits ? 0 : 1) << c.mode << " " << c.width << ": " << describe(result);
        if (c.fits) continue;
        // A refusal after the first bytes would leave the printer with the start of a job, so
        // standard output must be empty here and not just short.
        EXPECT_TRUE(result.out.empty()) << c.mode << ": " << result.out.size() << " bytes written";
        const std::vector<std::string> errors = linesWith(result.err, "ERROR: ");
        ASSERT_EQ(errors.size(), 1u) << result.err;
        EXPECT_NE(errors[0].find("too wide for mode " + std::string(c.mode)), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("Use at most"), std::string::npos) << errors[0];
    }
}

// gtest accepts only letters, digits and underscores in a parameter's name, so "12-bit RGB"
// becomes "12_bit_RGB". Two names that end up equal would make gtest reject the suite.
INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(kBadCases), [](const auto& param) {
    std::string name = param.param.name;
    // The copy is changed in place. The cast below is needed because std::isalnum is undefined for
    // a negative char.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// Neither call reaches any raster. The first passes four arguments, one short of the options,
// which the usage line lists as required.
TEST_F(FilterTest, RefusesBadArgumentsAndMissingFiles) {
    RunResult result = run({filterPath(), "1", "user", "title", "1"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesWith(result.err, "ERROR: usage: rastertoinkband job-id user title copies options [file]").size(), 1u)
        << result.err;
    // The test's own folder has no file of this name, so opening it has to fail, and the message
    // must give the full path.
    result = runFilter(dir_ / "missing.ras", "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(linesWith(result.err, "ERROR: cannot open " + (dir_ / "missing.ras").string()).size(), 1u) << result.err;
}

// ---- Header checks alone ---------------------------------------------------------

TEST(HeaderCheck, PlacesTheRasterOnItsPage) {
    // checkHeader is called directly, without a process or pixels, so every field of the resulting
    // layout can be compared.
    struct Case {
        std::string name;
        uint32_t width, height;
        // Points are counted from the bottom left corner, while rows are counted from the top. The
        // expected top and bottom are therefore measured from the page height of 100.
        float bbox[4];  // points: left, bottom, right, top
        rasterfilter::PageLayout expect;
    };
    // A page of 200 x 100 points at 144 dpi: 400 x 200 pixels.
    const auto layout = [](int32_t pageWidth, int32_t x, int32_t y, int32_t l, int32_t r, int32_t t, int32_t b) {
        // The live limits are in pixels of the raster and not of the page; right and bottom are
        // one past the last live pixel. The offsets say where the raster's first pixel lies on the
        // page.
        rasterfilter::PageLayout page;
        page.pageWidth = pageWidth;
        page.xOffset = x;
        page.yOffset = y;
        page.liveLeft = l;
        page.liveRight = r;
        page.liveTop = t;
        page.liveBottom = b;
        return page;
    };
    // At 144 dpi a point is 2 pixels. The area 10, 20, 190, 95 gives left 20, right 380, top (100
    // - 95) * 2 = 10 and bottom (100 - 20) * 2 = 160. A raster of 360 x 150 is exactly that area,
    // so it is all live and moves by 20 and 10. A raster matching neither size stays at the origin
    // with its own width. An area reaching past the page, 290 of 200 points, is ignored as a
    // whole, left edge included.
    const Case cases[] = {
        {"whole page, no area", 400, 200, {0, 0, 0, 0}, layout(400, 0, 0, 0, 400, 0, 200)},
        {"whole page with area", 400, 200, {10, 20, 190, 95}, layout(400, 0, 0, 20, 380, 10, 160)},
        {"imageable area only", 360, 150, {10, 20, 190, 95}, layout(400, 20, 10, 0, 360, 0, 150)},
        {"neither", 123, 50, {10, 20, 190, 95}, layout(123, 0, 0, 0, 123, 0, 50)},
        {"area beyond the page", 400, 200, {10, 20, 290, 95}, layout(400, 0, 0, 0, 400, 0, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header holds the page size twice, as integers in PageSize and as floats in
        // cupsPageSize. Both are set to the same values, so the result does not depend on which
        // one is read.
        cups_page_header2_t header = pageHeader(c.width, c.height, CUPS_CSPACE_RGB, 8, 144);
        header.PageSize[0] = 200;
        header.PageSize[1] = 100;
        header.cupsPageSize[0] = 200;
        header.cupsPageSize[1] = 100;
        std::memcpy(header.cupsImagingBBox, c.bbox, sizeof c.bbox);
        const rasterfilter::LayoutResult result = rasterfilter::checkHeader(header);
        // The layout is optional, and the next line dereferences it, so a refusal has to end the
        // test here with its message.
        ASSERT_TRUE(result.layout) << result.error;
        const rasterfilter::PageLayout& page = *result.layout;
        EXPECT_EQ(page.pageWidth, c.expect.pageWidth);
        EXPECT_EQ(page.xOffset, c.expect.xOffset);
        EXPECT_EQ(page.yOffset, c.expect.yOffset);
        EXPECT_EQ(page.liveLeft, c.expect.liveLeft);
        EXPECT_EQ(page.liveRight, c.expect.liveRight);
        EXPECT_EQ(page.liveTop, c.expect.liveTop);
        EXPECT_EQ(page.liveBottom, c.expect.liveBottom);
    }
}

// The raster alone stays below the limit of 32767 pixels. It is the margins that take it over: 20
// points at 600 dpi are about 167 pixels on each side, which makes about 33033.
TEST(HeaderCheck, ImageableAreaPlacedBeyondTheRowLimitIsRefused) {
    // 32,700 pixels of imageable area with 20-point margins at 600 dpi.
    cups_page_header2_t header = pageHeader(32700, 10, CUPS_CSPACE_K, 1, 600);
    // 32700 pixels at 600 dpi are 3924 points, and both margins add 40. The box below runs from 20
    // to the page width less 20, again 3924 points, so the raster is recognised as the imageable
    // area and gets placed inside the page.
    header.cupsPageSize[0] = 32700 * 72 / 600.0f + 40;
    header.cupsPageSize[1] = 100;
    const float bbox[4] = {20, 0, header.cupsPageSize[0] - 20, 100};
    std::memcpy(header.cupsImagingBBox, bbox, sizeof bbox);
    const rasterfilter::LayoutResult result = rasterfilter::checkHeader(header);
    EXPECT_FALSE(result.layout);
    EXPECT_NE(result.error.find("pixels wide with its margins"), std::string::npos) << result.error;
}

// ---- Options ---------------------------------------------------------------------

TEST(JobOptions, ChooseTheModeFromChoicesOrByName) {
    struct Case {
        std::string options;
        std::optional<int> printerClass;
        std::string mode;
    };
    // Choices match in any letter case, as "gray" and "draft" show. A mode given by name wins over
    // both ColorModel and the printer class: "row:627" with Gray still gives a colour mode, and c7
    // prints although the class is 51.
    const Case cases[] = {
        {"", std::nullopt, "c0-a0-b0-d0-l10"},
        {"ColorModel=Gray", std::nullopt, "c0-a0-b0-d1-l10"},
        {"ColorModel=gray cupsPrintQuality=draft", std::nullopt, "c0-a0-b0-d1-l15"},
        {"ColorModel=CMYKLightBlack cupsPrintQuality=High", std::nullopt, "c0-a1-b0-d0-l5"},
        {"", 51, "c51-a0-b0-d0-l10"},
        {"ColorModel=CMYLightBlackH10 cupsPrintQuality=Best", 51, "c51-a0-b0-d0-l0"},
        {"ColorModel=GrayLightBlackH10", 42, "c42-a0-b0-d1-l10"},
        // The ten-plane colour choice prints in colour at the quality it
        // has, never in the grey ten-plane modes of the asked quality.
        {"ColorModel=CMYLightBlackH10", 51, "c51-a0-b0-d0-l0"},
        {"print-color-mode=monochrome", 51, "c51-a0-b0-d1-l10"},
        {"inkband-mode=row:627 ColorModel=Gray", std::nullopt, "c51-a0-b0-d0-l0"},
        // The IPP attributes where the job names no choice.
        {"print-color-mode=monochrome", std::nullopt, "c0-a0-b0-d1-l10"},
        {"print-color-mode=monochrome ColorModel=CMYK", std::nullopt, "c0-a0-b0-d0-l10"},
        {"print-color-mode=monochrome", 28, "c28-a0-b0-d0-l10"},  // no grey choice
        {"print-color-mode=color", 7, "c7-a0-b1-d0-l10"},        // class 7 defaults to grey
        {"print-quality=3", std::nullopt, "c0-a0-b0-d0-l15"},
        // (print-quality and cupsPrintQuality together never arrive: libcups's
        // option parser keeps the last of the two.)
        {"print-quality=5 print-color-mode=bi-level", std::nullopt, "c0-a0-b0-d1-l5"},
        {"inkband-mode=c7-a2-b0-d1-l5", 51, "c7-a2-b0-d1-l5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        rasterfilter::JobOptions options;
        // The null pointer stands for no PPD. The function returns an optional error, so false
        // means that the options were read.
        EXPECT_FALSE(rasterfilter::readJobOptions(c.options.c_str(), nullptr, options));
        // Set by hand after reading, in place of the class a PPD would give. The rows without a
        // class and without a mode by name expect class 0.
        options.printerClass = c.printerClass;
        const rasterfilter::SettingsResult result = rasterfilter::resolveSettings(options);
        ASSERT_TRUE(result.settings) << result.error;
        EXPECT_EQ(result.settings->mode.name(), c.mode);
    }
}

// print-rendering-intent picks the separation's intent; perceptual when the
// job names none; an unknown one is refused with a message.
TEST(JobOptions, RenderingIntentFromTheJob) {
    // An empty intent marks a value that must be refused. "relative" and "relative-bpc" are
    // expected to give the same intent.
    const struct {
        const char* options;
        std::optional<inkband::host::Intent> intent;
    } cases[] = {
        {"", inkband::host::Intent::Perceptual},
        {"print-rendering-intent=auto", inkband::host::Intent::Perceptual},
        {"print-rendering-intent=relative", inkband::host::Intent::RelativeColorimetric},
        {"print-rendering-intent=relative-bpc", inkband::host::Intent::RelativeColorimetric},
        {"print-rendering-intent=saturation", inkband::host::Intent::Saturation},
        {"print-rendering-intent=absolute", inkband::host::Intent::AbsoluteColorimetric},
        {"print-rendering-intent=vivid", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        rasterfilter::JobOptions options;
        // Reading succeeds even for "vivid". An unknown intent is kept at this stage and refused
        // by resolveSettings, which is where the message is looked for.
        EXPECT_FALSE(rasterfilter::readJobOptions(c.options, nullptr, options));
        const rasterfilter::SettingsResult result = rasterfilter::resolveSettings(options);
        if (!c.intent) {
            EXPECT_FALSE(result.settings);
            EXPECT_NE(result.error.find("print-rendering-intent"), std::string::npos) << result.error;
            continue;
        }
        ASSERT_TRUE(result.settings) << result.error;
        EXPECT_EQ(result.settings->intent, *c.intent);
    }
}

// The PPD gives the printer class and the defaults (lpadmin -o
// ColorModel-default=... rewrites them in the queue's copy); the job's own
// choices win.
TEST(JobOptions, ComeFromThePpdWhereTheJobNamesNone) {
    const TempDir dir;
    // Starts from the class 0 PPD and changes a single default, so that any difference in the
    // result comes from that line.
    std::string text = readFile(fs::path(INKBAND_PPD_DIR) / "inkband-c0.ppd");
    const std::string from = "*DefaultColorModel: CMYK", to = "*DefaultColorModel: Gray";
    // Guards the replacement: if the PPD's default were worded differently, find would return npos
    // and replace would throw std::out_of_range instead of giving a clear failure.
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), to);
    writeFile(dir / "grey.ppd", text);
    struct Case {
        fs::path ppd;
        std::string options, mode;
    };
    // The edited PPD moves the default to grey, d1 in the mode's name. Both ColorModel=CMYK and
    // print-color-mode=color bring back d0, so an IPP attribute of the job also ranks above a PPD
    // default.
    const Case cases[] = {
        {fs::path(INKBAND_PPD_DIR) / "inkband-c51.ppd", "", "c51-a0-b0-d0-l10"},
        {fs::path(INKBAND_PPD_DIR) / "inkband-c7.ppd", "cupsPrintQuality=High", "c7-a0-b1-d0-l5"},  // colour by default,
        {dir / "grey.ppd", "", "c0-a0-b0-d1-l10"},
        {dir / "grey.ppd", "ColorModel=CMYK cupsPrintQuality=Draft", "c0-a0-b0-d0-l15"},
        {dir / "grey.ppd", "print-color-mode=color", "c0-a0-b0-d0-l10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ppd.filename().string() + " " + c.options);
        rasterfilter::JobOptions options;
        EXPECT_FALSE(rasterfilter::readJobOptions(c.options.c_str(), c.ppd.c_str(), options));
        const rasterfilter::SettingsResult result = rasterfilter::resolveSettings(options);
        ASSERT_TRUE(result.settings) << result.error;
        EXPECT_EQ(result.settings->mode.name(), c.mode);
    }
    rasterfilter::JobOptions options;
    // An unreadable PPD is reported by readJobOptions itself, before any mode is chosen, instead
    // of falling back to class 0.
    const std::optional<std::string> error = rasterfilter::readJobOptions("", (dir / "none.ppd").c_str(), options);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("cannot read the PPD file"), std::string::npos) << *error;
}

// ---- Good input ------------------------------------------------------------------

struct NativeCase {
    // The options choose a mode whose planes have the same depth as the raster, which is the
    // condition for the pixels to pass through unchanged.
    std::string options;
    cups_cspace_t space;
    // Bits per colour of the raster: 1, 2 or 4 in the cases below, and the largest sample follows
    // from it.
    unsigned bits;
    std::string mode;
};

void PrintTo(const NativeCase& c, std::ostream* os) { *os << c.mode; }

// Joins the folder and write() of FilterTest with a NativeCase per test.
class NativeRaster : public FilterTest, public ::testing::WithParamInterface<NativeCase> {};

// CMYK or K at the planes' own depth: every pixel arrives as the renderer
// halftoned it (levels scaled when they do not fill the bits).
TEST_P(NativeRaster, GoesThroughPixelForPixel) {
    const NativeCase& c = GetParam();
    const auto mode = modeinfo::parseMode(c.mode);
    ASSERT_TRUE(mode);
    // The largest sample, 1, 3 or 15 for 1, 2 or 4 bits. A width of 75 is no multiple of 8, so at
    // one bit per sample a row ends inside a byte, and an error in the padding would show.
    const uint32_t width = 75, height = 40, top = (1u << c.bits) - 1;
    const int channels = c.space == CUPS_CSPACE_CMYK ? 4 : 1;
    // The value depends on the position and channel alone, so the same function paints the page
    // and later supplies the expected pixels without a stored copy. Using the channel as salt
    // gives each ink its own pattern, and swapped planes would be noticed.
    const auto sample = [&](uint32_t x, uint32_t y, int channel) -> uint32_t {
        // Rows 10 to 29 are left blank, 20 of the 40, which is where the count "20 of 40 rows had
        // ink" below comes from.
        if (y >= 10 && y < 30) return 0;  // a blank band
        return noise(x, y, uint32_t(channel)) % (top + 1);
    };
    const RasterPage page = paintedPage(pageHeader(width, height, c.space, c.bits), [&](uint32_t x, uint32_t y) {
        Pixel pixel;
        for (int ch = 0; ch < channels; ++ch) pixel.push_back(sample(x, y, ch));
        return pixel;
    });
    // The renderer's halftone needs no colour table: with no table file and
    // an empty cache, none is read, built (with a warning) or cached.
    const fs::path noTables = dir_ / "no-tables";
    // The folder must exist and be empty before the run, so that anything found in it afterwards
    // was put there by the filter.
    fs::create_directories(noTables);
    const RunResult result = runFilter(write(rasterStream({page})), c.options, {}, 1,
                                       {{"INKBAND_DATA_DIR", noTables}, {"XDG_CACHE_HOME", noTables}});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_NE(result.err.find("INFO: Print mode " + c.mode), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("the renderer's halftone"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("colour table"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_empty(noTables));
    EXPECT_NE(result.err.find("Page 1: 20 of 40 rows had ink"), std::string::npos) << result.err;

    const stream::DecodedStream decoded = decode(result.out);
    ASSERT_TRUE(decoded.ok()) << decoded.error->describe();
    ASSERT_EQ(decoded.pages.size(), 1u);
    for (int ch = 0; ch < channels; ++ch) {
        // Plane ch of the mode is matched with channel ch of the raster: cyan, magenta, yellow and
        // black for CMYK, and the single black plane for K.
        const modeinfo::OutputPlane& out = mode->outputPlanes[size_t(ch)];
        const stream::PlaneImage* plane = decoded.pages[0].plane(out.letter);
        ASSERT_NE(plane, nullptr) << out.name;
        const uint32_t levels = uint32_t(mode->sourcePlanes[size_t(ch)].levels);
        // Counted and checked once per plane, so a shifted plane gives one failure with a number
        // instead of up to 3000 messages.
        int mismatches = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                // Scales 0..top to 0..levels - 1, rounding to the nearest. With 2 bits and 3
                // levels, for example, the samples 0, 1, 2, 3 become 0, 1, 1, 2: the last is (3 *
                // 2 + 1) / 3 = 2. When the levels fill the bits, the value comes out unchanged.
                const uint32_t expected = (sample(x, y, ch) * (levels - 1) + top / 2) / top;
                mismatches += pixelAt(*plane, out.bits, int32_t(x), int32_t(y)) != int(expected);
            }
        EXPECT_EQ(mismatches, 0) << out.name;
    }
}

// The bits of each row match the depth of its mode's planes. No name function is given, so gtest
// numbers the cases, and PrintTo adds the mode to the messages.
INSTANTIATE_TEST_SUITE_P(Modes, NativeRaster,
                         ::testing::Values(NativeCase{"cupsPrintQuality=Draft", CUPS_CSPACE_CMYK, 1, "c0-a0-b0-d0-l15"},
                                           NativeCase{"cupsPrintQuality=Draft ColorModel=Gray", CUPS_CSPACE_K, 1,
                                                      "c0-a0-b0-d1-l15"},
                                           NativeCase{"inkband-mode=c0-a0-b0-d0-l10", CUPS_CSPACE_CMYK, 2,
                                                      "c0-a0-b0-d0-l10"},
                                           NativeCase{"inkband-mode=c0-a0-b0-d0-l5", CUPS_CSPACE_CMYK, 4,
                                                      "c0-a0-b0-d0-l5"},
                                           NativeCase{"inkband-mode=c0-a0-b0-d1-l5", CUPS_CSPACE_K, 4,
                                                      "c0-a0-b0-d1-l5"}));

struct SolidCase {
    std::string name;
    cups_cspace_t space;
    unsigned bits;
    // Sample values in the raster's own space and width: black is 0 in W, where high values are
    // light, and 255 in K, where they are ink.
    Pixel white, cyan, black;  // cyan empty: the space has no colour
};

void PrintTo(const SolidCase& c, std::ostream* os) { *os << c.name; }

class SolidColours : public FilterTest, public ::testing::WithParamInterface<SolidCase> {};

// Solid cyan and solid black through separation and halftoning: cyan is
// printed in its patch, mostly with cyan (sRGB's cyan lies outside the
// inks' gamut: neighbouring inks may join it there), nothing outside it, and
// black goes to the black ink alone, solid.
TEST_P(SolidColours, LandOnTheirInksAndNowhereElse) {
    const SolidCase& c = GetParam();
    // A square of 16 x 16 pixels with its corner at x0, y0. The two patches, 8..23 by 4..19 and
    // 40..55 by 24..39, share no row and no column, so ink in the wrong patch always widens a
    // plane's box.
    const auto inside = [](uint32_t x, uint32_t y, uint32_t x0, uint32_t y0) {
        return x >= x0 && x < x0 + 16 && y >= y0 && y < y0 + 16;
    };
    const RasterPage page = paintedPage(pageHeader(64, 48, c.space, c.bits), [&](uint32_t x, uint32_t y) {
        if (!c.cyan.empty() && inside(x, y, 8, 4)) return c.cyan;
        if (inside(x, y, 40, 24)) return c.black;
        return c.white;
    });
    const RunResult result = runFilter(write(rasterStream({page})), "");
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    const modeinfo::ModeInfo& mode = modeinfo::defaultMode();  // CMYK, 2-bit planes
    const stream::DecodedStream decoded = decode(result.out);
    ASSERT_TRUE(decoded.ok() && decoded.pages.size() == 1);
    const stream::Page& out = decoded.pages[0];
    // The corners of an InkBox are inclusive, so 16 pixels from x end at x + 15.
    const auto box = [](int32_t x, int32_t y) { return InkBox{x, y, x + 15, y + 15}; };
    // Without a box, the plane must hold no ink at all. With a box that is required, the ink must
    // reach all four of its edges; otherwise it has to stay inside.
    struct Expect {
        uint8_t letter;
        std::optional<InkBox> ink;
        bool required;  // false: ink allowed in the box, none needed
    };
    // A raster in W or K has no cyan patch, so the three colour planes must then be empty and the
    // black must not be mixed from them.
    const std::optional<InkBox> cyanBox = c.cyan.empty() ? std::nullopt : std::optional(box(8, 4));
    const Expect expects[] = {
        {'C', cyanBox, true},
        {'M', cyanBox, false},
        {'Y', cyanBox, false},
        {'K', box(40, 24), true},
    };
    // Comparing boxes also proves that the black patch uses black ink alone: any cyan, magenta or
    // yellow in it would lie outside the cyan box.
    for (const Expect& e : expects) {
        SCOPED_TRACE(std::string(1, char(e.letter)));
        const stream::PlaneImage* plane = out.plane(e.letter);
        if (!plane) {  // a plane without ink need not be sent at all
            EXPECT_FALSE(e.ink);
            continue;
        }
        const int bits = planeBits(mode, e.letter);
        const InkBox found = inkBox(*plane, bits);
        if (!e.ink) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        if (!e.required) {
            EXPECT_TRUE(found.empty() || (found.left >= e.ink->left && found.top >= e.ink->top &&
                                          found.right <= e.ink->right && found.bottom <= e.ink->bottom));
            continue;
        }
        EXPECT_EQ(found.left, e.ink->left);
        EXPECT_EQ(found.top, e.ink->top);
        EXPECT_EQ(found.right, e.ink->right);
        EXPECT_EQ(found.bottom, e.ink->bottom);
        if (e.letter != 'K') continue;  // black is solid
        // Finds the plane by the place of its letter in the order CMYK, 3 for K. The darkest code
        // is the number of levels less one, which need not be the largest value the bits can hold.
        const int topLevel = mode.sourcePlanes[size_t(std::string("CMYK").find(char(e.letter)))].levels - 1;
        // An assertion, so the first pixel that is not solid ends the test, instead of up to 256
        // failures for one patch.
        for (int32_t y = e.ink->top; y <= e.ink->bottom; ++y)
            for (int32_t x = e.ink->left; x <= e.ink->right; ++x)
                ASSERT_EQ(pixelAt(*plane, bits, x, y), topLevel) << x << "," << y;
    }
}

// Black is given in each space's own way. "CMYK8_rich_black" has full cyan, magenta and yellow
// with no black at all, and must still come out on the black plane alone.
INSTANTIATE_TEST_SUITE_P(
    Spaces, SolidColours,
    ::testing::Values(SolidCase{"RGB8", CUPS_CSPACE_RGB, 8, {255, 255, 255}, {0, 255, 255}, {0, 0, 0}},
                      SolidCase{"RGB16", CUPS_CSPACE_RGB, 16, {65535, 65535, 65535}, {0, 65535, 65535}, {0, 0, 0}},
                      SolidCase{"CMYK8", CUPS_CSPACE_CMYK, 8, {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 255}},
                      SolidCase{"CMYK8_rich_black", CUPS_CSPACE_CMYK, 8, {0, 0, 0, 0}, {255, 0, 0, 0},
                                {255, 255, 255, 0}},
                      SolidCase{"W8", CUPS_CSPACE_W, 8, {255}, {}, {0}},
                      SolidCase{"K8", CUPS_CSPACE_K, 8, {0}, {}, {255}}),
    [](const auto& param) { return param.param.name; });

// One mode per ink set: a grey and a red patch print inside their patches,
// with the mode's planes in the stream.
TEST_F(FilterTest, EveryInkSetPrintsInsideThePatches) {
    // Grey covers 10..39 by 5..29 and red 50..89 by 35..59. Together they give the outer limits
    // 10, 5, 89 and 59 that are checked below.
    const RasterPage page = paintedPage(pageHeader(96, 64, CUPS_CSPACE_RGB, 8), [](uint32_t x, uint32_t y) {
        if (x >= 10 && x < 40 && y >= 5 && y < 30) return Pixel{128, 128, 128};
        if (x >= 50 && x < 90 && y >= 35 && y < 60) return Pixel{255, 0, 0};
        return Pixel{255, 255, 255};
    });
    // Written once and read by every mode, since the raster does not depend on the mode.
    const fs::path input = write(rasterStream({page}));
    for (const char* name : {"c0-a0-b0-d0-l10", "c0-a0-b0-d1-l10", "c28-a0-b0-d0-l10", "c0-a1-b0-d0-l10",
                             "c42-a0-b0-d0-l10", "c51-a0-b0-d0-l0"}) {
        SCOPED_TRACE(name);
        const modeinfo::ModeInfo mode = *modeinfo::parseMode(name);
        const RunResult result = runFilter(input, std::string("inkband-mode=") + name);
        ASSERT_EQ(result.exitCode, 0) << describe(result);
        const stream::DecodedStream decoded = decode(result.out);
        ASSERT_TRUE(decoded.ok());
        ASSERT_EQ(decoded.pages.size(), 1u);
        const stream::Page& out = decoded.pages[0];
        // A plane the picture has no use for must be present all the same, so the count is
        // compared with the mode and not with the colours on the page.
        EXPECT_EQ(out.planes.size(), mode.outputPlanes.size());
        const InkBox ink = inkBox(out, mode);
        ASSERT_FALSE(ink.empty());
        // Limits rather than exact edges, because halftoning may leave the outermost pixels of a
        // tinted patch without ink.
        EXPECT_GE(ink.left, 10);
        EXPECT_GE(ink.top, 5);
        EXPECT_LE(ink.right, 89);
        EXPECT_LE(ink.bottom, 59);
        // Nothing between the patches (x 40..49 on every row).
        for (const stream::PlaneImage& plane : out.planes)
            EXPECT_EQ(inkedPixels(plane, planeBits(mode, plane.letter), InkBox{40, 0, 49, 63}), 0)
                << stream::planeLabel(plane.letter);
    }
}

// A whole-page raster prints only its imageable area; a raster of the
// imageable area alone (what CUPS renderers make) lands at the same place.
TEST_F(FilterTest, InkStaysInsideTheImageableArea) {
    struct Case {
        std::string name;
        uint32_t width, height;
    };
    // The second raster is 190 - 10 = 180 by 90 - 10 = 80 pixels, the area itself. Both cases
    // share the checks below, which is how the equal placement is shown.
    for (const Case& c : {Case{"whole page", 200, 100}, Case{"imageable area", 180, 80}}) {
        SCOPED_TRACE(c.name);
        // At 72 dpi a point is one pixel, so the area's numbers can be compared with pixel
        // positions directly.
        cups_page_header2_t header = pageHeader(c.width, c.height, CUPS_CSPACE_K, 8, 72);
        header.PageSize[0] = 200;
        header.PageSize[1] = 100;
        // This test sets the integer box of the header, while PlacesTheRasterOnItsPage sets the
        // float one, so both ways of naming the area are exercised.
        const unsigned area[4] = {10, 10, 190, 90};
        std::memcpy(header.ImagingBoundingBox, area, sizeof area);
        // Ink on every pixel, margins included, so whatever is missing from the result was cut off
        // by the filter.
        const RasterPage page = paintedPage(header, [](uint32_t, uint32_t) { return Pixel{255}; });
        const RunResult result = runFilter(write(rasterStream({page})), "");
        ASSERT_EQ(result.exitCode, 0) << describe(result);
        const stream::DecodedStream decoded = decode(result.out);
        ASSERT_TRUE(decoded.ok() && decoded.pages.size() == 1);
        const InkBox ink = inkBox(decoded.pages[0], modeinfo::defaultMode());
        // The area ends at 190 and 90, exclusive, so the last inked pixels are 189 and 89. The
        // margin is 10 on all sides, which makes the top come out as 10 too.
        EXPECT_EQ(ink.left, 10);
        EXPECT_EQ(ink.top, 10);
        EXPECT_EQ(ink.right, 189);
        EXPECT_EQ(ink.bottom, 89);
        const stream::PlaneImage* black = decoded.pages[0].plane('K');
        ASSERT_NE(black, nullptr);
        // The box alone would not notice holes, so the pixels are counted as well: all 180 * 80 =
        // 14400 must be inked. The 2 is the depth of the default mode's black plane.
        EXPECT_EQ(inkedPixels(*black, 2, ink), 180 * 80);
    }
}

// Pages of different sizes in one job, a blank page among them; only rows
// with ink reach the module, blank blocks become skips.
TEST_F(FilterTest, PagesOfOneJobKeepTheirOwnSizesAndBlankRowsAreNotSent) {
    // Puts ink in the last 8 columns of rows 0 to 3 and of four rows from firstRow. Ink at the
    // right edge shows that each page uses its own width: 56..63 for 64 pixels and 504..511 for
    // 512.
    const auto band = [](uint32_t width, uint32_t height, uint32_t firstRow) {
        return paintedPage(pageHeader(width, height, CUPS_CSPACE_RGB, 8), [=](uint32_t x, uint32_t y) {
            const bool inked = (y < 4 || (y >= firstRow && y < firstRow + 4)) && x >= width - 8;
            return inked ? Pixel{0, 0, 0} : Pixel{255, 255, 255};
        });
    };
    // The blank page stands between two inked ones of different widths, so the filter has to
    // change size across a page that sends no raster.
    const RunResult result = runFilter(write(rasterStream({band(64, 200, 150), rgbPage(32, 32), band(512, 40, 20)})), "");
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_NE(result.err.find("Page 1: 8 of 200 rows had ink"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Page 2: 0 of 32 rows had ink"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Page 3: 8 of 40 rows had ink"), std::string::npos) << result.err;
    // The blank page is reported like the others, so the scheduler's count includes it.
    EXPECT_EQ(linesWith(result.err, "PAGE: "), (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1", "PAGE: 3 1"}));

    const stream::DecodedStream decoded = decode(result.out);
    ASSERT_TRUE(decoded.ok()) << decoded.error->describe();
    // A page without raster adds its header only (the decoder joins it to the next page).
    EXPECT_EQ(decoded.commands[size_t(stream::CommandKind::PageHeader)].count, 3u);
    ASSERT_EQ(decoded.pages.size(), 2u);
    // A block holds 16 rows, so rows 150 to 153 fall into block 9 (150 / 16 = 9), and the eight
    // blocks between it and block 0 are skipped.
    EXPECT_EQ(decoded.pages[0].blockSets, 2u);      // blocks 0 and 9
    EXPECT_EQ(decoded.pages[0].blocksSkipped, 8u);  // blocks 1 to 8
    const InkBox first = inkBox(decoded.pages[0], modeinfo::defaultMode());
    EXPECT_EQ(first.left, 56);
    EXPECT_EQ(first.right, 63);
    EXPECT_EQ(first.bottom, 153);
    const InkBox last = inkBox(decoded.pages[1], modeinfo::defaultMode());
    EXPECT_EQ(last.left, 504);
    EXPECT_EQ(last.right, 511);
    EXPECT_EQ(last.top, 0);
    // The second band of the last page starts at row 20 and has four rows, so it ends at 23.
    EXPECT_EQ(last.bottom, 23);
}

// Raster as libcups writes it, plain, compressed and as PWG raster (sRGB):
// every page arrives and the stream ends cleanly. The pages together are
// larger than what the filter reads at once, so that rows and headers come
// in pieces.
TEST_F(FilterTest, ReadsTheRasterFlavoursLibcupsWrites) {
    struct Flavour {
        std::string name;
        cups_mode_t mode;
        cups_cspace_t space;
    };
    for (const Flavour& f : {Flavour{"plain", CUPS_RASTER_WRITE, CUPS_CSPACE_RGB},
                             Flavour{"compressed", CUPS_RASTER_WRITE_COMPRESSED, CUPS_CSPACE_RGB},
                             Flavour{"PWG", CUPS_RASTER_WRITE_PWG, CUPS_CSPACE_SRGB}}) {
        SCOPED_TRACE(f.name);
        const fs::path file = dir_ / (f.name + ".ras");
        {
            // The inner block ends with the raster and the descriptor closed, so the file is
            // complete before the filter opens it.
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            cups_raster_t* raster = cupsRasterOpen(fd, f.mode);
            ASSERT_NE(raster, nullptr);
            for (uint32_t page = 0; page < 2; ++page) {
                // Page 0 has its black column at x = 10 and page 1 at x = 11, so rows that slip
                // from one page into the other would widen a box. Each page holds 1000 * 3 * 100 =
                // 300000 bytes.
                RasterPage painted = paintedPage(pageHeader(1000, 100, CUPS_CSPACE_RGB, 8), [&](uint32_t x, uint32_t y) {
                    return x == 10 + page && y >= 8 ? Pixel{0, 0, 0} : Pixel{255, 255, 255};
                });
                // Changed after painting. This is possible because RGB and sRGB here have the same
                // layout of three 8-bit samples, so the pixels stay valid.
                painted.header.cupsColorSpace = f.space;
                ASSERT_TRUE(cupsRasterWriteHeader2(raster, &painted.header));
                // libcups returns the number of bytes it took, and anything short of the whole
                // page counts as a failure.
                ASSERT_EQ(cupsRasterWritePixels(raster, reinterpret_cast<unsigned char*>(painted.pixels.data()),
                                                static_cast<unsigned>(painted.pixels.size())),
                          painted.pixels.size());
            }
            // cupsRasterClose does not close the descriptor it was given, so close has to follow,
            // in this order.
            cupsRasterClose(raster);
            close(fd);
        }
        const RunResult result = runFilter(file, "");
        ASSERT_EQ(result.exitCode, 0) << describe(result);
        EXPECT_EQ(linesWith(result.err, "PAGE: "), (std::vector<std::string>{"PAGE: 1 1", "PAGE: 2 1"}));
        const stream::DecodedStream decoded = decode(result.out);
        ASSERT_TRUE(decoded.ok() && decoded.pages.size() == 2);
        for (size_t page = 0; page < 2; ++page) {
            const InkBox ink = inkBox(decoded.pages[page], modeinfo::defaultMode());
            EXPECT_EQ(ink.left, int32_t(10 + page));
            EXPECT_EQ(ink.right, int32_t(10 + page));
            EXPECT_EQ(ink.top, 8);
            EXPECT_EQ(ink.bottom, 99);
        }
    }
}

TEST_F(FilterTest, TellsTheSchedulerAboutEveryPage) {
    const RunResult result = runFilter(write(rasterStream({rgbPage(16, 50), rgbPage(16, 7)})), "");
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_TRUE(linesWith(result.err, "ERROR:").empty());
    // Steps of 10 %, reported when a row reaches them: 7 rows go 14, 28, 42 ... %.
    std::vector<std::string> expected;
    // With 50 rows, each row is 2 %, so every step of 10 is met exactly. The 0 is reported before
    // the first row.
    for (const int percent : {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100})
        expected.push_back("ATTR: job-media-progress=" + std::to_string(percent));
    expected.push_back("PAGE: 1 1");
    // The seven rows reach 14, 28, 42, 57, 71, 85 and 100 %, which are reported as 10, 20, 40, 50,
    // 70, 80 and 100. No row ends in the thirties, sixties or nineties, so those steps are
    // missing.
    for (const int percent : {0, 10, 20, 40, 50, 70, 80, 100})
        expected.push_back("ATTR: job-media-progress=" + std::to_string(percent));
    expected.push_back("PAGE: 2 1");
    // Both kinds of line are gathered into one list in their order, so the comparison also proves
    // that a page is reported after its 100 % and before the next page's 0 %.
    std::vector<std::string> seen;
    std::istringstream in(result.err);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("ATTR: ") || line.starts_with("PAGE: ")) seen.push_back(line);
    EXPECT_EQ(seen, expected) << result.err;
}

// SIGTERM while the filter waits for raster: it ends the page it is in, so
// the stream stays whole, and exits at once, even with the input still open.
TEST_F(FilterTest, SigtermCancelsTheJobAtTheNextRow) {
    const fs::path fifo = dir_ / "raster.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const RasterPage page = paintedPage(pageHeader(64, 400, CUPS_CSPACE_RGB, 8), [](uint32_t x, uint32_t) {
        return x < 32 ? Pixel{0, 0, 0} : Pixel{255, 255, 255};
    });
    const std::string raster = rasterStream({page});
    // The sync word of 4 bytes, one header and 100 of the 400 rows, so the page is a quarter there
    // when the writer stops.
    const size_t firstRows = 4 + sizeof(cups_page_header2_t) + 100 * page.header.cupsBytesPerLine;

    RunOptions options;
    options.stdinFile = fifo;
    // A PPD named in the environment of the test run could change the mode, and the output is
    // later decoded with the default one.
    options.unsetEnv.push_back("PPD");
    // Must start before the fifo is opened for writing, because that open blocks until there is a
    // reader. Without a file argument, the filter takes its raster from standard input.
    Process filter({filterPath(), "9", "tester", "cancel", "1", ""}, options);
    const int writer = open(fifo.c_str(), O_WRONLY);  // the filter opens the other end
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, raster.data(), firstRows), static_cast<ssize_t>(firstRows));
    // 20 % is row 80, within the 100 rows sent, while 30 % would need row 120. The message thus
    // proves that the filter is inside the page before the signal is sent; an earlier signal could
    // arrive before there is any page to end.
    ASSERT_TRUE(waitFor([&] { return filter.errorSoFar().find("job-media-progress=20") != std::string::npos; },
                        std::chrono::seconds(120)))
        << filter.errorSoFar();
    // The writer stays open until the filter has ended, so the filter sees no end of input, and it
    // must be the signal that stops it.
    kill(filter.pid(), SIGTERM);
    // Ends at once; the limit is only for a hang on a busy machine.
    const RunResult result = filter.wait(std::chrono::seconds(60));
    close(writer);
    EXPECT_FALSE(result.timedOut);
    // Cancelling is a normal end, so the exit code is 0 and not that of a failed job.
    EXPECT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_NE(result.err.find("INFO: Job canceled after 0 complete pages"), std::string::npos) << result.err;
    // The page was cut short, so it must not be counted as printed, although its rows are in the
    // stream.
    EXPECT_TRUE(linesWith(result.err, "PAGE: ").empty());
    const stream::DecodedStream decoded = decode(result.out);
    ASSERT_TRUE(decoded.ok()) << decoded.error->describe();
    ASSERT_EQ(decoded.pages.size(), 1u);
    const InkBox ink = inkBox(decoded.pages[0], modeinfo::defaultMode());
    EXPECT_EQ(ink.top, 0);
    EXPECT_EQ(ink.bottom, 99);  // the rows that came before the signal
    EXPECT_EQ(ink.right, 31);
}

}  // namespace
}  // namespace inkband::cups_test
