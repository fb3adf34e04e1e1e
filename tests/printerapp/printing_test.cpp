// Documents printed through the printer application with ipptool: every job
// completes and its stream decodes to the expected pages and planes; PWG
// raster comes out exactly as the host library separates and halftones it.
#include <gtest/gtest.h>

#include <algorithm>

#include "appserver.h"
#include "documents.h"
#include "host/colour/separation.h"
#include "host/raster/halftone.h"
#include "host/raster/inkrow.h"
#include "ppdcatalog/catalog.h"
#include "printedpage.h"
#include "stream/stream.h"

namespace inkband::printerapp_test {
namespace {

constexpr const char* kPrinter = "inkjet";
// PwgPlanesEqualTheHostLibrarysHalftoning takes its expected mode from printer class 0, so that
// lookup and this driver have to change together.
constexpr const char* kDriver = "inkband_c0";

stream::DecodedStream decodeFile(const fs::path& file) {
    const std::vector<uint8_t> bytes = cups_test::readBytes(file);
    return stream::decodeStream(bytes);
}

bool planeInked(const stream::Page& page, uint8_t letter) {
    const stream::PlaneImage* plane = page.plane(letter);
    return plane && plane->inkedBytes > 0;
}

// One server for the suite: starting it is the slow part.
class PrinterApp : public ::testing::Test {
protected:
    // The tests share this one server, and a job's output is fetched by the job's name, so names
    // have to stay distinct across the suite.
    static void SetUpTestSuite() {
        server_ = new AppServer();
        server_->addPrinter(kPrinter, kDriver);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // The log is printed only after a failure and cut to its first 20000 characters. It covers the
    // whole suite so far, so a late job's lines may fall beyond the cut.
    void TearDown() override {
        if (HasFailure()) std::cerr << "server log:\n" << server_->log().substr(0, 20000);
    }
    static AppServer* server_;
};
AppServer* PrinterApp::server_ = nullptr;

// ---- Documents of every kind ---------------------------------------------------------

struct DocumentCase {
    const char* name;
    const char* format;
    std::function<void(const fs::path&)> make;
    // Picks the job's print-color-mode, whatever the document itself holds: jpeg_grey sends the
    // same drawing as jpeg_colour.
    bool grey;
    // Pages expected in the output once copies and ranges are applied: two pages in two copies
    // make 4, the range 2-2 of two pages makes 1.
    size_t pages;
    std::string extra = {};  // one more job attribute
};

const fs::path& docs(const AppServer& server) {
    static fs::path folder;
    folder = server.dir() / "docs";
    return folder;
}

// Gradients inside a box on white: every level of the halftoning is used.
PwgPage colourPage() {
    // The page is 600 by 400 pixels, 2 by 1.33 inches at the 300 dpi used below. Green runs from
    // 20 at y = 40 to 179 at y = 359, blue falls from 239 at x = 50 to 72 at x = 549. The white
    // around the box gives rows with nothing to print.
    return {600, 400, [](uint32_t x, uint32_t y, uint8_t* px) {
                const bool inside = x >= 50 && x < 550 && y >= 40 && y < 360;
                px[0] = inside ? uint8_t(x / 2) : 255;
                px[1] = inside ? uint8_t(y / 2) : 255;
                px[2] = inside ? uint8_t(255 - x / 3) : 255;
            }};
}

PwgPage greyPage() {
    // Grey climbs along the diagonal, from (30 + 20) / 4 = 12 at the box's top left to (569 + 299)
    // / 4 = 217 at its bottom right. One sample per pixel is written, to match sgray_8.
    return {600, 400, [](uint32_t x, uint32_t y, uint8_t* px) {
                const bool inside = x >= 30 && x < 570 && y >= 20 && y < 300;
                px[0] = inside ? uint8_t((x + y) / 4) : 255;
            }};
}

void colourPwg(const fs::path& out, int pages) { writePwg(out, "srgb_8", 300, std::vector(size_t(pages), colourPage())); }
void greyPwg(const fs::path& out, int pages) { writePwg(out, "sgray_8", 300, std::vector(size_t(pages), greyPage())); }

const std::vector<DocumentCase>& documentCases() {
    static const std::vector<DocumentCase> cases = {
        {"jpeg_colour", "image/jpeg", [](const fs::path& out) { drawSample("jpeg", out); }, false, 1},
        {"jpeg_grey", "image/jpeg", [](const fs::path& out) { drawSample("jpeg", out); }, true, 1},
        {"png_colour", "image/png", [](const fs::path& out) { drawSample("png16m", out); }, false, 1},
        {"png_grey", "image/png", [](const fs::path& out) { drawSample("pnggray", out); }, true, 1},
        {"tiff_colour", "image/tiff", [](const fs::path& out) { drawSample("tiff24nc", out); }, false, 1},
        {"tiff_grey", "image/tiff", [](const fs::path& out) { drawSample("tiffgray", out); }, true, 1},
        {"tiff_two_pages", "image/tiff", [](const fs::path& out) { drawSample("tiff24nc", out, 2); }, false, 2},
        {"tiff_two_copies", "image/tiff", [](const fs::path& out) { drawSample("tiffgray", out, 2); }, true, 4,
         "ATTR integer copies 2"},
        {"pwg_colour_one_page", "image/pwg-raster", [](const fs::path& out) { colourPwg(out, 1); }, false, 1},
        {"pwg_colour_two_pages", "image/pwg-raster", [](const fs::path& out) { colourPwg(out, 2); }, false, 2},
        {"pwg_grey_two_pages", "image/pwg-raster", [](const fs::path& out) { greyPwg(out, 2); }, true, 2},
        {"pdf_colour_two_pages", "application/pdf", [](const fs::path& out) { drawSample("pdfwrite", out, 2); }, false, 2},
        {"pdf_grey_two_pages", "application/pdf", [](const fs::path& out) { drawSample("pdfwrite", out, 2); }, true, 2},
        {"pdf_two_copies", "application/pdf", [](const fs::path& out) { drawSample("pdfwrite", out, 2); }, false, 4,
         "ATTR integer copies 2"},
        {"pdf_page_range", "application/pdf", [](const fs::path& out) { drawSample("pdfwrite", out, 2); }, false, 1,
         "ATTR rangeOfInteger page-ranges 2-2"},
    };
    return cases;
}

TEST_F(PrinterApp, EveryDocumentKindPrintsAndDecodes) {
    for (const DocumentCase& c : documentCases()) {
        SCOPED_TRACE(c.name);
        const fs::path document = docs(*server_) / c.name;
        c.make(document);
        JobAttributes attributes{std::string("ATTR keyword print-color-mode ") + (c.grey ? "monochrome" : "color")};
        if (!c.extra.empty()) attributes.push_back(c.extra);
        const JobEnd end = server_->print(kPrinter, document, c.format, c.name, attributes);
        // A failed assertion leaves the whole test, so the cases after it in the table do not run;
        // the trace above names the case.
        ASSERT_EQ(end.state, "completed") << end.output;
        const stream::DecodedStream decoded = decodeFile(server_->outputOf(c.name));
        ASSERT_TRUE(decoded.ok()) << decoded.error->describe();
        ASSERT_EQ(decoded.pages.size(), c.pages);
        for (const stream::Page& page : decoded.pages) {
            // Grey may come from K alone, while a colour page might be inked without K, so either
            // plane proves that the page is not blank.
            EXPECT_TRUE(planeInked(page, 'K') || planeInked(page, 'C'));
            for (const uint8_t colour : {'C', 'M', 'Y'}) EXPECT_EQ(planeInked(page, colour), !c.grey) << colour;
        }
    }
}

// Copies of a file of several images come collated, as a PDF's do: the
// pages of a two-image TIFF (a square top left, then bottom right) print
// 1, 2, 1, 2.
TEST_F(PrinterApp, CopiesOfSeveralImagesAreCollated) {
    const fs::path document = docs(*server_) / "two_squares.tiff", source = document.string() + ".ps";
    // PostScript counts from the bottom left, so 0 150 is the top-left square and 150 0 the
    // bottom-right one on the 200 point page.
    cups_test::writeFile(source, "<< /PageSize [200 200] >> setpagedevice\n"
                                 "0 setgray 0 150 50 50 rectfill showpage\n150 0 50 50 rectfill showpage\n");
    // Without a page number pattern in its name, the output file takes both pages, which makes one
    // TIFF of two images. At 50 dpi each is about 139 pixels square.
    const cups_test::RunResult drawn = cups_test::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffgray",
                                                       "-r50", "-sOutputFile=" + document.string(), source.string()});
    ASSERT_EQ(drawn.exitCode, 0) << cups_test::describe(drawn);
    const JobEnd end = server_->print(kPrinter, document, "image/tiff", "collated",
                                      {"ATTR keyword print-color-mode monochrome", "ATTR integer copies 2"});
    ASSERT_EQ(end.state, "completed") << end.output;
    const std::vector<uint8_t> bytes = cups_test::readBytes(server_->outputOf("collated"));
    const stream::DecodedStream decoded = stream::decodeStream(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error->describe();
    ASSERT_EQ(decoded.pages.size(), 4u);
    const auto pageBytes = [&](size_t page) {
        const stream::Page& p = decoded.pages[page];
        return std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(p.offset), bytes.begin() + std::ptrdiff_t(p.end));
    };
    // The two images have to differ first; if they were equal, the checks below would also pass
    // for the uncollated order 1, 1, 2, 2.
    EXPECT_NE(pageBytes(0), pageBytes(1));
    EXPECT_EQ(pageBytes(0), pageBytes(2));
    EXPECT_EQ(pageBytes(1), pageBytes(3));
}

// High quality on A4 asks for 1200 dpi, wider than the mode's 4-bit planes
// can carry: the picture prints at 600 dpi, and the job says so.
TEST_F(PrinterApp, HighQualityOnA4PrintsAtAResolutionThatFitsAndSaysSo) {
    const fs::path picture = docs(*server_) / "a4-area.png";
    drawPrintableArea(picture, kA4);
    const JobEnd end = server_->print(kPrinter, picture, "image/png", "high_on_a4",
                                      {"ATTR keyword media iso_a4_210x297mm", "ATTR enum print-quality 5"});
    ASSERT_EQ(end.state, "completed") << end.output;
    EXPECT_NE(end.message.find("printing at 600 dpi instead of 1200 dpi: iso_a4_210x297mm at 1200 dpi is too wide"),
              std::string::npos)
        << end.message;
    const stream::DecodedStream decoded = decodeFile(server_->outputOf("high_on_a4"));
    ASSERT_TRUE(decoded.ok()) << decoded.error->describe();
    ASSERT_EQ(decoded.pages.size(), 1u);
    const modeinfo::ModeInfo* mode = modeOfJob(server_->log(), end.id);
    ASSERT_NE(mode, nullptr);
    // The level code shows that High quality was kept and only the resolution gave way.
    EXPECT_EQ(mode->levelCode, ppd::findQuality("High")->levelCode) << mode->name();
    // The message alone would not prove the change: a page laid out for 1200 dpi would have about
    // twice as many rows and fail here.
    EXPECT_EQ(resolutionOfPage(decoded.pages[0], *mode, kA4), 600);
}

// A client may send 1-bit grey raster though the printer lists 8-bit types
// only: the page prints at its own resolution, as the 8-bit page of the same
// black and white picture does (the job asks for high quality, whose own
// 1200 dpi is not the page's 300).
TEST_F(PrinterApp, OneBitRasterPrintsAsTheSameEightBitPage) {
    const PwgPage boxes{600, 400, [](uint32_t x, uint32_t y, uint8_t* px) {
                            // A chessboard of 50 by 40 pixel boxes: (0, 0) is black, (50, 0) gives
                            // 1 + 0 and is white. Using just 0 and 255 lets one bit per pixel
                            // carry the picture without loss.
                            px[0] = ((x / 50 + y / 40) % 2 == 0) ? 0 : 255;
                        }};
    std::vector<std::vector<uint8_t>> outputs;
    for (const char* type : {"sgray_1", "sgray_8"}) {
        SCOPED_TRACE(type);
        const std::string name = std::string("depth_") + type;
        const fs::path document = docs(*server_) / name;
        writePwg(document, type, 300, {boxes});
        const JobEnd end = server_->print(kPrinter, document, "image/pwg-raster", name,
                                          {"ATTR keyword print-color-mode monochrome", "ATTR enum print-quality 5"});
        ASSERT_EQ(end.state, "completed") << end.output << end.message;
        outputs.push_back(cups_test::readBytes(server_->outputOf(name)));
        const stream::DecodedStream decoded = stream::decodeStream(outputs.back());
        ASSERT_TRUE(decoded.ok()) << decoded.error->describe();
        ASSERT_EQ(decoded.pages.size(), 1u);
        EXPECT_TRUE(planeInked(decoded.pages[0], 'K'));
    }
    // Whole output files are compared, byte for byte. EXPECT_TRUE keeps a failure to one short
    // message, where EXPECT_EQ would print bytes of both vectors.
    EXPECT_TRUE(outputs[0] == outputs[1]) << "the 1-bit page printed otherwise than the 8-bit one";
}

// A landscape picture sent without orientation-requested is turned onto the
// portrait paper: it fills the printable area (its corners reach the
// area's). Asked for portrait, it is not turned.
TEST_F(PrinterApp, LandscapeImagesAreTurnedToFitUnlessPortraitIsAsked) {
    const fs::path picture = docs(*server_) / "landscape.png";
    // Width and height are swapped, so the picture is (297 - 10) * 4 = 1148 by (210 - 10) * 4 =
    // 800 pixels, the printable area lying on its side.
    drawPrintableArea(picture, {"a4 turned", kA4.heightMm, kA4.widthMm});
    const std::pair<const char*, bool> cases[] = {{"", true}, {"ATTR enum orientation-requested 3", false}};
    for (const auto& [orientation, turned] : cases) {
        const std::string name = turned ? "landscape_auto" : "landscape_portrait";
        SCOPED_TRACE(name);
        JobAttributes attributes{"ATTR keyword media iso_a4_210x297mm"};
        if (*orientation) attributes.emplace_back(orientation);
        const JobEnd end = server_->print(kPrinter, picture, "image/png", name, attributes);
        ASSERT_EQ(end.state, "completed") << end.output;
        const stream::DecodedStream decoded = decodeFile(server_->outputOf(name));
        ASSERT_TRUE(decoded.ok() && decoded.pages.size() == 1u);
        const modeinfo::ModeInfo* mode = modeOfJob(server_->log(), end.id);
        ASSERT_NE(mode, nullptr);
        // Measured against upright A4, only a turned picture reaches both the bottom and the right
        // edge. Unturned and scaled to the 200 mm width it would be about 139 mm high, short of
        // the bottom, and the result is 0.
        EXPECT_EQ(resolutionOfPage(decoded.pages[0], *mode, kA4) > 0, turned) << decoded.pages[0].height();
    }
}

// The paper types the printer lists print as what they are (the job's log
// names the paper); another is ignored with
// successful-ok-ignored-or-substituted-attributes, not silently.
TEST_F(PrinterApp, PaperTypesArePrintedAsWhatTheyAreOrReported) {
    struct Case {
        const char* type;
        const char* status;
        const char* paper;  // in the job's log
    };
    const Case cases[] = {
        {"photographic-glossy", "successful-ok", "photographic-glossy"},
        {"photographic-matte", "successful-ok", "photographic-matte"},
        {"stationery", "successful-ok", "stationery"},
        {"transparency", "successful-ok-ignored-or-substituted-attributes", "stationery"},
    };
    const fs::path picture = docs(*server_) / "paper-type.jpg";
    drawSample("jpeg", picture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string name = std::string("paper_") + c.type;
        // The paper type travels in media-col together with the size, as members of one
        // collection.
        const JobEnd end = server_->print(kPrinter, picture, "image/jpeg", name,
                                          {std::string("ATTR collection media-col { MEMBER keyword media-type ") +
                                           c.type + " MEMBER keyword media-size-name iso_a4_210x297mm }"},
                                          std::chrono::seconds(60), c.status);
        ASSERT_TRUE(end.answered) << end.output;
        ASSERT_EQ(end.state, "completed") << end.output;
        const std::string log = server_->log();
        // The log still holds the earlier jobs, so the line is found by id; the bracket after the
        // number keeps job 1 from matching job 12.
        const size_t line = log.find("[Job " + std::to_string(end.id) + "] Print mode");
        ASSERT_NE(line, std::string::npos);
        // Only the text up to the line's end is searched, or a later line naming the same paper
        // could satisfy the check.
        EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(std::string("on ") + c.paper + " paper"),
                  std::string::npos)
            << log.substr(line, 300);
    }
}

// What the printer lists, each once: the types of document, and the loaded
// paper on the Media page.
TEST_F(PrinterApp, ListsNameEachValueOnce) {
    const std::string formats = server_->printerAttribute(kPrinter, "document-format-supported");
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    for (const char* format : {"image/pwg-raster", "image/jpeg", "image/png", "image/tiff"})
        EXPECT_EQ(count(formats, format), 1u) << format << " in " << formats;
    EXPECT_EQ(count(server_->printerAttribute(kPrinter, "media-type-supported"), "photographic-glossy"), 1u);
    const std::string media =
        cups_test::run({"curl", "-s", "http://127.0.0.1:" + std::to_string(server_->port()) + "/" + kPrinter + "/media"})
            .out;
    // Size names end in mm or in, so the two patterns together catch the selected option in either
    // unit; exactly one may be selected.
    EXPECT_EQ(count(media, "mm\" selected>") + count(media, "in\" selected>"), 1u) << media;
}

// PAPPL's web pages need a footer from the application: they are served.
TEST_F(PrinterApp, WebPagesAreServed) {
    for (const std::string page : {"/", "/inkjet", "/inkjet/media"}) {
        // curl throws the body away and writes just the status code to its output, which is what
        // got.out is compared with.
        const cups_test::RunResult got = cups_test::run(
            {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "http://127.0.0.1:" + std::to_string(server_->port()) + page});
        EXPECT_EQ(got.out, "200") << page << " " << cups_test::describe(got);
    }
    EXPECT_TRUE(server_->alive());
}

// ---- PWG raster pixel for pixel ------------------------------------------------------------

// What the host library makes of a raster page: per page row, the packed
// rows of every source plane (empty: the row is not sent).
std::vector<std::vector<std::vector<uint8_t>>> hostHalftoning(const modeinfo::ModeInfo& mode, const PwgPage& page,
                                                              int channels, host::Intent intent) {
    // The expected rows are built in the same steps for each page row: samples to 16-bit RGB, RGB
    // to ink coverage, coverage to levels, levels to packed bytes.
    const host::Separator separator(mode, host::SeparationSettings{intent});
    const auto width = int32_t(page.width);
    // One halftoner per source plane lives through the whole page. Error diffusion carries its
    // error from row to row, so rows must be fed from the top down and none left out.
    std::vector<host::Halftoner> halftoners;
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) {
        const host::PlaneTone& tone = separator.tones()[p];
        halftoners.emplace_back(host::Dither::ErrorDiffusion, tone.steps(), width, int(p), tone.levelOfStep());
    }
    host::InkRow ink(mode.sourcePlanes.size(), width);
    std::vector<uint8_t> samples(static_cast<size_t>(channels));
    std::vector<uint8_t> levels(page.width);
    std::vector<uint16_t> rgb(3 * size_t(width));
    std::vector<std::vector<std::vector<uint8_t>>> rows(page.height);
    for (uint32_t y = 0; y < page.height; ++y) {
        bool paper = true;
        for (uint32_t x = 0; x < page.width; ++x) {
            page.samples(x, y, samples.data());
            // The index c % channels repeats a grey sample into all three channels and passes
            // colour samples straight through. Multiplying by 257 stretches 8 bits to 16 exactly:
            // 0 stays 0 and 255 becomes 65535.
            for (int c = 0; c < 3; ++c) rgb[3 * x + size_t(c)] = uint16_t(samples[size_t(c % channels)] * 257);
            paper = paper && std::all_of(samples.begin(), samples.end(), [](uint8_t s) { return s == 255; });
        }
        // The ink row is reused, so it has to be cleared before the white test: a white row skips
        // the separation and would otherwise keep the coverage of the row above.
        ink.clear();
        if (!paper) separator.separateRow(rgb, 0, ink);
        std::vector<std::vector<uint8_t>> packed;
        bool any = false;
        for (size_t p = 0; p < halftoners.size(); ++p) {
            std::vector<uint8_t> bytes(host::packedBytes(width, mode.sourcePlanes[p].bits));
            if (!ink.written(p)) {
                // A plane without ink in this row still has to tell its halftoner that a row went
                // by, to keep its state in step with the page.
                halftoners[p].passBlankRow();
            } else {
                halftoners[p].halftone(int32_t(y), ink.coverage(p), levels);
                // packRow stands before the || so that it runs for each written plane; with any
                // first, the planes after the first inked one would be left unpacked.
                any = host::packRow(levels, mode.sourcePlanes[p].bits, bytes) || any;
            }
            // Unwritten planes are added as zero bytes too, so that index p in the row keeps
            // meaning source plane p.
            packed.push_back(std::move(bytes));
        }
        // A row where no plane packed any ink stays empty, and the comparison in the test reads
        // that as all zeros.
        if (any) rows[y] = std::move(packed);
    }
    return rows;
}

struct PwgCase {
    const char* name;
    const char* type;
    // Samples per pixel that the page writes; it has to agree with the type, 3 for srgb_8 and 1
    // for sgray_8.
    int channels;
    const char* colourMode;
    const char* ink;  // the class's ink choice the job prints with
    // Called once for the file and again for the expectation, so it has to give the same pixels on
    // each call.
    PwgPage (*page)();
    int pages;
    const char* intent = nullptr;  // print-rendering-intent, when the job names one
    // The intent the expected rows are made with. The unknown keyword vivid is paired with
    // Perceptual, the same as when the job names no intent.
    host::Intent separatedWith = host::Intent::Perceptual;
};

TEST_F(PrinterApp, PwgPlanesEqualTheHostLibrarysHalftoning) {
    const PwgCase cases[] = {
        {"exact_colour", "srgb_8", 3, "color", "CMYK", colourPage, 1},
        {"exact_grey", "sgray_8", 1, "monochrome", "Gray", greyPage, 2},
        {"relative_intent", "srgb_8", 3, "color", "CMYK", colourPage, 1, "relative", host::Intent::RelativeColorimetric},
        {"saturation_intent", "srgb_8", 3, "color", "CMYK", colourPage, 1, "saturation", host::Intent::Saturation},
        // A keyword the printer does not offer is ignored, as IPP has it.
        {"unknown_intent", "srgb_8", 3, "color", "CMYK", colourPage, 1, "vivid", host::Intent::Perceptual},
    };
    const ppd::PrinterClass& printer = *ppd::findPrinterClass(0);
    for (const PwgCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The jobs name no quality, so the expectation rests on Normal being what the printer then
        // picks.
        const modeinfo::ModeInfo& mode = *printer.mode(*ppd::findInk(c.ink), *ppd::findQuality("Normal"));
        const fs::path document = docs(*server_) / c.name;
        writePwg(document, c.type, 300, std::vector(size_t(c.pages), c.page()));
        JobAttributes attributes{std::string("ATTR keyword print-color-mode ") + c.colourMode};
        if (c.intent) attributes.push_back(std::string("ATTR keyword print-rendering-intent ") + c.intent);
        const JobEnd end = server_->print(kPrinter, document, "image/pwg-raster", c.name, attributes);
        ASSERT_EQ(end.state, "completed") << end.output;
        const stream::DecodedStream decoded = decodeFile(server_->outputOf(c.name));
        ASSERT_TRUE(decoded.ok()) << decoded.error->describe();
        ASSERT_EQ(decoded.pages.size(), size_t(c.pages));
        const PwgPage page = c.page();
        // One expectation serves all the pages: the grey case sends two equal pages, so the second
        // matches only if no halftoning error is carried over from the first.
        const auto expected = hostHalftoning(mode, page, c.channels, c.separatedWith);
        // The page tells the intents apart: equal planes show which one printed.
        if (c.separatedWith != host::Intent::Perceptual) {
            ASSERT_NE(expected, hostHalftoning(mode, page, c.channels, host::Intent::Perceptual));
        }
        for (const stream::Page& decodedPage : decoded.pages) {
            // Differences are summed over all planes, so that a failure reports one number instead
            // of a message for each byte.
            int64_t mismatches = 0;
            for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) {
                const stream::PlaneImage* plane = decodedPage.plane(mode.outputPlanes[p].letter);
                ASSERT_NE(plane, nullptr);
                for (uint32_t y = 0; y < page.height; ++y)
                    for (size_t i = 0; i < host::packedBytes(int32_t(page.width), mode.sourcePlanes[p].bits); ++i) {
                        // Rows that the host library leaves empty are expected to read back as
                        // zeros, so stray ink there counts as a mismatch.
                        const uint8_t want = expected[y].empty() ? 0 : expected[y][p][i];
                        mismatches += plane->at(int32_t(y), i) != want;
                    }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

}  // namespace
}  // namespace inkband::printerapp_test
