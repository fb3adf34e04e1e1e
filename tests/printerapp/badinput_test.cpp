// Documents the printer cannot print: each job ends aborted with a reason, or
// is refused when it is made, and the server and the next job are unharmed.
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

struct BadCase {
    const char* name;
    const char* format;
    std::function<void(const fs::path& docs, const fs::path& out)> make;
    JobAttributes attributes;
    const char* status;  // of Print-Job
    const char* state;   // the job's end; "" when no job is made
    const char* reason;  // in job-state-reasons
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
        // A size the printer has no paper for: PAPPL prints on the default
        // paper and says so in the response (PAPPL 1.3 does so even when the
        // client asks for ipp-attribute-fidelity).
        {"absurd_media", "image/jpeg", [](const fs::path& d, const fs::path& out) { fs::copy_file(d / "good.jpg", out); },
         {kAbsurdMedia}, "successful-ok-ignored-or-substituted-attributes", "completed", "job-completed-successfully"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path document = docs / c.name;
        c.make(docs, document);
        const JobEnd bad = server.print(kPrinter, document, c.format, c.name, c.attributes, std::chrono::seconds(60),
                                        c.status);
        ASSERT_TRUE(bad.answered) << bad.output;
        EXPECT_EQ(bad.state, c.state) << bad.output;
        EXPECT_NE(bad.reasons.find(c.reason), std::string::npos) << bad.output << server.log();
        ASSERT_TRUE(server.alive());
        // Whatever reached the device is a whole stream.
        if (fs::exists(server.outputOf(c.name))) {
            const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(c.name)));
            EXPECT_TRUE(decoded.ok()) << decoded.error->describe();
        }

        const std::string next = std::string(c.name) + "_next";
        const JobEnd good = server.print(kPrinter, docs / "good.jpg", "image/jpeg", next);
        EXPECT_EQ(good.state, "completed") << good.output;
        const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(next)));
        EXPECT_TRUE(decoded.ok() && decoded.pages.size() == 1);
    }
}

}  // namespace
}  // namespace inkband::printerapp_test
