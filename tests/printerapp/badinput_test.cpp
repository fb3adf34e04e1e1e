// Documents and paper the printer cannot print: each job ends aborted with a
// reason, or is refused when it is made, and the server and the next job are
// unharmed.
#include <gtest/gtest.h>

#include "appserver.h"
#include "documents.h"
#include "stream/stream.h"

namespace inkband::printerapp_test {
namespace {

constexpr const char* kPrinter = "careful";

// The first `keep` bytes of `in`, then `garbage` bytes of 0x5A.
void damage(const fs::path& in, const fs::path& out, size_t keep, size_t garbage) {
    std::string bytes = cups_test::readFile(in).substr(0, keep);
    bytes.append(garbage, '\x5A');
    cups_test::writeFile(out, bytes);
}

const char* const kAbsurdMedia =
    "ATTR collection media-col { MEMBER collection media-size { MEMBER integer x-dimension 1000000 "
    "MEMBER integer y-dimension 1000000 } }";
const char* const kUnknownMedia = "ATTR keyword media x_absurd_1000x1000in";

// A colour page whose rows do not compress much: a cut through its data falls
// inside the page.
void busyPwg(const fs::path& out) {
    writePwg(out, "srgb_8", 300, {{600, 400, [](uint32_t x, uint32_t y, uint8_t* px) {
                                       px[0] = uint8_t(x * 7 + y * 13);
                                       px[1] = uint8_t(x * y);
                                       px[2] = uint8_t(x ^ y);
                                   }}});
}

// busyPwg cut three fifths into its page.
void truncatedPwg(const fs::path& docs, const fs::path& out) {
    busyPwg(docs / "busy.pwg");
    damage(docs / "busy.pwg", out, fs::file_size(docs / "busy.pwg") * 3 / 5, 0);
}

// Prints a good JPEG, which must come out whole; its job's id.
int expectTheNextJobPrints(AppServer& server, const fs::path& jpeg, const std::string& name) {
    const JobEnd good = server.print(kPrinter, jpeg, "image/jpeg", name);
    EXPECT_EQ(good.state, "completed") << good.output;
    const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(name)));
    EXPECT_TRUE(decoded.ok() && decoded.pages.size() == 1);
    return good.id;
}

struct BadCase {
    const char* name;
    const char* format;
    std::function<void(const fs::path& docs, const fs::path& out)> make;
    JobAttributes attributes;
    const char* status;  // of Print-Job
    const char* state;   // the job's end; "" when no job is made
    const char* reason;  // in job-state-reasons
    bool nothingPrinted = false;  // refused before the first byte of its stream
    std::vector<std::string> ipptoolOptions = {};
};

TEST(PrinterAppBadInput, BadDocumentsEndTheirJobOnlyWithAReason) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c0");
    const fs::path docs = server.dir() / "docs";
    drawSample("jpeg", docs / "good.jpg");
    drawSample("pdfwrite", docs / "good.pdf", 2);
    const BadCase cases[] = {
        {"corrupt_jpeg", "image/jpeg",
         [](const fs::path& d, const fs::path& out) { damage(d / "good.jpg", out, 300, 4000); }, {},
         "successful-ok", "aborted", "document-format-error"},
        {"pwg_lying_header", "image/pwg-raster", [](const fs::path&, const fs::path& out) { writeLyingPwg(out); }, {},
         "successful-ok", "aborted", "document-format-error"},
        {"pwg_wider_than_a_row", "image/pwg-raster",
         [](const fs::path&, const fs::path& out) {
             writePwg(out, "srgb_8", 300, {{40000, 4, [](uint32_t, uint32_t, uint8_t* px) { px[0] = px[1] = px[2] = 0; }}});
         },
         {}, "successful-ok", "aborted", "document-format-error"},
        {"truncated_pdf", "application/pdf",
         // Cut before the pages' content: nothing for Ghostscript to recover.
         [](const fs::path& d, const fs::path& out) { damage(d / "good.pdf", out, fs::file_size(d / "good.pdf") / 5, 0); },
         {}, "successful-ok", "aborted", "document-format-error"},
        // The client finishes its request with the page cut short: the job
        // ends at once, not when the client gives up waiting for the answer
        // (which fails Print-Job here). ipptool sends a document in chunks;
        // -L sends it with a Content-Length.
        {"pwg_truncated_mid_page", "image/pwg-raster", truncatedPwg, {}, "successful-ok", "aborted",
         "document-format-error"},
        {"pwg_truncated_mid_page_with_length", "image/pwg-raster", truncatedPwg, {}, "successful-ok", "aborted",
         "document-format-error", false, {"-L"}},
        // Raster as wide as A4 at 1200 dpi is wider than the High quality's
        // 4-bit planes can carry in a raster block (a document the app
        // renders itself prints at a resolution that fits instead).
        {"raster_too_wide_for_the_mode", "image/pwg-raster",
         [](const fs::path&, const fs::path& out) {
             writePwg(out, "srgb_8", 1200, {{9921, 4, [](uint32_t, uint32_t, uint8_t* px) { px[0] = px[1] = px[2] = 0; }}});
         },
         {"ATTR enum print-quality 5"}, "successful-ok", "aborted", "document-unprintable-error", true},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path document = docs / c.name;
        c.make(docs, document);
        const JobEnd bad = server.print(kPrinter, document, c.format, c.name, c.attributes, std::chrono::seconds(60),
                                        c.status, c.ipptoolOptions);
        ASSERT_TRUE(bad.answered) << bad.output;
        EXPECT_EQ(bad.state, c.state) << bad.output;
        EXPECT_NE(bad.reasons.find(c.reason), std::string::npos) << bad.output << server.log();
        ASSERT_TRUE(server.alive());
        // Not even an empty file is left behind.
        if (c.nothingPrinted) {
            EXPECT_FALSE(fs::exists(server.outputOf(c.name)));
        }
        // Whatever reached the device is a whole stream.
        if (fs::exists(server.outputOf(c.name)) && fs::file_size(server.outputOf(c.name)) > 0) {
            const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(c.name)));
            EXPECT_TRUE(decoded.ok()) << decoded.error->describe();
        }

        expectTheNextJobPrints(server, docs / "good.jpg", std::string(c.name) + "_next");
    }
}

// Paper the printer does not have (a size no paper of it has, an unknown
// name) is refused by every job operation, named as unsupported, and no job
// is made: printed on the default paper instead, the job would be wasted.
TEST(PrinterAppBadInput, PaperThePrinterHasNotIsRefused) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c0");
    const fs::path docs = server.dir() / "docs";
    drawSample("jpeg", docs / "good.jpg");
    struct MediaCase {
        const char* name;
        const char* attribute;
        const char* unsupported;  // the attribute named in the answer
    };
    const MediaCase cases[] = {{"absurd_size", kAbsurdMedia, "media-col"},
                               {"unknown_name", kUnknownMedia, "media"},
                               {"unknown_size_name", "ATTR collection media-col { MEMBER keyword media-size-name x_absurd_1000x1000in }",
                                "media-col"}};
    int goodJobs = 0;
    for (const MediaCase& c : cases) {
        for (const std::string operation : {"Validate-Job", "Create-Job", "Print-Job"}) {
            SCOPED_TRACE(std::string(c.name) + " " + operation);
            const std::string document = operation == "Print-Job" ? "  FILE " + (docs / "good.jpg").string() + "\n" : "";
            const fs::path test = docs / (std::string(c.name) + "-" + operation + ".test");
            cups_test::writeFile(test, ippRequest(operation, operation,
                                                  "  ATTR mimeMediaType document-format image/jpeg\n"
                                                  "  GROUP job-attributes-tag\n  " +
                                                      std::string(c.attribute) + "\n" + document +
                                                      "  STATUS client-error-attributes-or-values-not-supported\n"
                                                      "  EXPECT " +
                                                      c.unsupported + " IN-GROUP unsupported-attributes-tag\n"
                                                      "  EXPECT !job-id\n"));
            const cups_test::RunResult refused = server.ipptool(kPrinter, {}, test);
            EXPECT_EQ(refused.exitCode, 0) << cups_test::describe(refused) << refused.out;
            ASSERT_TRUE(server.alive());
        }
        // No refused request made a job: the good ones are numbered 1, 2, ...
        EXPECT_EQ(expectTheNextJobPrints(server, docs / "good.jpg", std::string(c.name) + "_next"), ++goodJobs);
    }
}

}  // namespace
}  // namespace inkband::printerapp_test
