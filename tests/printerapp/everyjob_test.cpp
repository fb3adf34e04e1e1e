// Every job prints: on every printer class, a picture on every paper with
// every print-quality (none, draft, normal, high) and print-color-mode (none,
// color, monochrome) completes, and its decoded page spans the paper's
// printable area at a resolution the printer offers: the wanted one (the
// quality's, or the printer's default when the job names none), or a lower
// one that the job's message names. One server per class; the classes run
// side by side.
// Every option on A4; on the other papers the jobs a paper can fail (the
// printer's defaults, and high quality, the widest raster): the choice for
// every combination is checked in the unit tests, and a page takes a second
// or more to print and decode.
#include <gtest/gtest.h>

#include <cstdlib>

#include "appserver.h"
#include "documents.h"
#include "ppdcatalog/catalog.h"
#include "printedpage.h"

namespace inkband::printerapp_test {
namespace {

constexpr PaperCase kPapers[] = {kA4,
                                 {"iso_a3_297x420mm", 297, 420},
                                 {"na_letter_8.5x11in", 215.9, 279.4},
                                 {"na_legal_8.5x14in", 215.9, 355.6},
                                 {"iso_a5_148x210mm", 148, 210},
                                 {"na_index-4x6_4x6in", 101.6, 152.4}};

struct QualityCase {
    const char* keyword;  // nullptr: the job names none
    int value;            // print-quality's
    int dpi;              // the resolution it asks for; 0: the printer's default
};
constexpr QualityCase kQualities[] = {{nullptr, 0, 0}, {"draft", 3, 300}, {"normal", 4, 600}, {"high", 5, 1200}};
constexpr const char* kColourModes[] = {nullptr, "color", "monochrome"};

bool worthPrinting(const PaperCase& paper, const QualityCase& quality, const char* colour) {
    const bool widestOrDefault = !quality.keyword || quality.value == 5;
    return &paper == &kPapers[0] || (!colour && widestOrDefault);
}

class EveryJobPrints : public ::testing::TestWithParam<int> {};

TEST_P(EveryJobPrints, OnEveryPaperQualityAndColourMode) {
    const std::string printer = "c" + std::to_string(GetParam());
    AppServer server;
    server.addPrinter(printer, "inkband_c" + std::to_string(GetParam()));
    const std::string defaultResolution = server.printerAttribute(printer, "printer-resolution-default");
    const int defaultDpi = std::atoi(defaultResolution.c_str());
    ASSERT_GT(defaultDpi, 0) << defaultResolution;
    for (const PaperCase& paper : kPapers) {
        const fs::path picture = server.dir() / "docs" / (std::string(paper.pwg) + ".png");
        drawPrintableArea(picture, paper);
        for (const QualityCase& quality : kQualities)
            for (const char* colour : kColourModes) {
                if (!worthPrinting(paper, quality, colour)) continue;
                const std::string name = std::string(paper.pwg) + "-" + (quality.keyword ? quality.keyword : "none") +
                                         "-" + (colour ? colour : "none");
                SCOPED_TRACE(printer + " " + name);
                JobAttributes attributes{std::string("ATTR keyword media ") + paper.pwg};
                if (quality.keyword) attributes.push_back("ATTR enum print-quality " + std::to_string(quality.value));
                if (colour) attributes.push_back(std::string("ATTR keyword print-color-mode ") + colour);
                const JobEnd end = server.print(printer, picture, "image/png", name, attributes);
                ASSERT_EQ(end.state, "completed") << end.output << server.log().substr(0, 20000);
                const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(name)));
                ASSERT_TRUE(decoded.ok()) << decoded.error->describe();
                ASSERT_EQ(decoded.pages.size(), 1u);
                const modeinfo::ModeInfo* mode = modeOfJob(server.log(), end.id);
                ASSERT_NE(mode, nullptr) << end.id;
                const int dpi = resolutionOfPage(decoded.pages[0], *mode, paper);
                const int wanted = quality.dpi ? quality.dpi : defaultDpi;
                ASSERT_GT(dpi, 0) << "the page is not " << paper.pwg << " at any resolution; height "
                                  << decoded.pages[0].height();
                EXPECT_LE(dpi, wanted);
                if (dpi == wanted) {
                    EXPECT_EQ(end.message.find(" dpi instead of "), std::string::npos) << end.message;
                } else {
                    EXPECT_NE(end.message.find("printing at " + std::to_string(dpi) + " dpi instead of " +
                                               std::to_string(wanted) + " dpi"),
                              std::string::npos)
                        << end.message;
                }
            }
    }
}

std::vector<int> classCodes() {
    std::vector<int> codes;
    for (const ppd::PrinterClass& printer : ppd::printerClasses()) codes.push_back(printer.classCode());
    return codes;
}

INSTANTIATE_TEST_SUITE_P(Classes, EveryJobPrints, ::testing::ValuesIn(classCodes()),
                         [](const ::testing::TestParamInfo<int>& param) { return "c" + std::to_string(param.param); });

}  // namespace
}  // namespace inkband::printerapp_test
