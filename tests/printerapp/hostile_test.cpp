// Whatever a client sends: documents that lie about their type, mutated
// documents (header fields smashed, bytes flipped, cut short), page headers
// beyond any paper, Cancel-Job on every route and the job time limit. Every
// job ends by itself with a reason, the server stays up, its log stays
// small, and a good document prints afterwards.
#include <gtest/gtest.h>

#include <cups/raster.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <random>
#include <sstream>
#include <thread>

#include "appserver.h"
#include "documents.h"
#include "stream/stream.h"
#include "support/seed.h"

namespace inkband::printerapp_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPrinter = "hostile";
// What a job may write to the server's log at most, on average: PAPPL's
// lines about the job and ours (a handful), never a line per row or per read.
// The lines about each IPP request are the client's doing, not the job's.
constexpr size_t kLogBytesPerJob = 3000;

// The log's lines about jobs.
std::string jobLines(const std::string& log) {
    std::istringstream lines(log);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.find("] [Job ") != std::string::npos) kept += line + "\n";
    return kept;
}
// A job ends this soon after Cancel-Job was answered (a tenth of a second of
// reading or a row of printing, on a machine shared with other work).
constexpr auto kCancelBound = 2s;


bool ended(const std::string& state) { return state == "completed" || state == "aborted" || state == "canceled"; }

// Prints a good JPEG, which must come out whole.
void expectAGoodJobPrints(AppServer& server, const fs::path& jpeg, const std::string& name) {
    const JobEnd good = server.print(kPrinter, jpeg, "image/jpeg", name);
    EXPECT_EQ(good.state, "completed") << good.output << server.log();
    const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(name)));
    EXPECT_TRUE(decoded.ok() && decoded.pages.size() == 1);
}

PwgPage bandsPage(uint32_t width, uint32_t height) {
    return {width, height, [](uint32_t x, uint32_t y, uint8_t* px) {
                px[0] = uint8_t(x * 7 + y * 13);
                px[1] = uint8_t(x ^ y);
                px[2] = uint8_t(x * y);
            }};
}

// The documents the tests start from, each small and correct.
struct Originals {
    fs::path jpeg, png, pdf, pwg, urf;
};

Originals makeOriginals(const fs::path& docs) {
    Originals o{docs / "good.jpg", docs / "good.png", docs / "good.pdf", docs / "good.pwg", docs / "good.urf"};
    drawSample("jpeg", o.jpeg);
    drawSample("png16m", o.png);
    drawSample("pdfwrite", o.pdf);
    writePwg(o.pwg, "srgb_8", 300, {bandsPage(600, 120)});
    writeAppleRaster(o.urf, "srgb_8", 300, {bandsPage(600, 120)});
    return o;
}

// ---- Documents that lie about their type ------------------------------------

struct LyingCase {
    const char* name;
    fs::path Originals::*document;
    const char* sentAs;
};

// The reproduced fault: a JPEG sent as image/png made PAPPL's PNG filter log
// "PNG: Read Error" without end, the job never ended and every later job
// waited. It prints as the JPEG it is.
TEST(PrinterAppHostile, JpegSentAsPngPrintsAsJpeg) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c0");
    const Originals originals = makeOriginals(server.dir() / "docs");
    const JobEnd job = server.print(kPrinter, originals.jpeg, "image/png", "jpeg_as_png", {}, 60s);
    ASSERT_TRUE(job.answered) << job.output;
    EXPECT_EQ(job.state, "completed") << job.output << server.log();
    const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf("jpeg_as_png")));
    EXPECT_TRUE(decoded.ok() && decoded.pages.size() == 1);
    EXPECT_NE(server.log().find("sent as image/png is a JPEG image"), std::string::npos) << server.log();
    EXPECT_EQ(server.log().find("Read Error"), std::string::npos);
    EXPECT_LT(jobLines(server.log()).size(), 2 * kLogBytesPerJob) << server.log();
    expectAGoodJobPrints(server, originals.jpeg, "next");
    expectNoSanitizerReport(server);
}

TEST(PrinterAppHostile, DocumentsSentAsAnotherTypePrintAsWhatTheyAre) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c0");
    const Originals originals = makeOriginals(server.dir() / "docs");
    const LyingCase cases[] = {
        {"png_as_jpeg", &Originals::png, "image/jpeg"},
        {"pdf_as_png", &Originals::pdf, "image/png"},
        {"pwg_as_jpeg", &Originals::pwg, "image/jpeg"},
        {"urf_as_png", &Originals::urf, "image/png"},
        // Sent as raster, these were streamed into the raster reader.
        {"jpeg_as_pwg", &Originals::jpeg, "image/pwg-raster"},
        {"pdf_as_urf", &Originals::pdf, "image/urf"},
        {"png_as_urf", &Originals::png, "image/urf"},
        {"pwg_as_urf", &Originals::pwg, "image/urf"},
    };
    for (const LyingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const JobEnd job = server.print(kPrinter, originals.*c.document, c.sentAs, c.name);
        ASSERT_TRUE(job.answered) << job.output;
        EXPECT_EQ(job.state, "completed") << job.output << server.log();
        const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(c.name)));
        EXPECT_TRUE(decoded.ok() && decoded.pages.size() == 1) << server.log();
        ASSERT_TRUE(server.alive());
    }
    expectNoSanitizerReport(server);
}

// What the printer cannot print is refused with a message naming it.
TEST(PrinterAppHostile, UnprintableDocumentsAreNamedInTheirJobsMessage) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c0");
    const fs::path docs = server.dir() / "docs";
    const Originals originals = makeOriginals(docs);
    cups_test::writeFile(docs / "page.ps", "%!PS\n0 0 moveto 100 100 lineto stroke showpage\n");
    cups_test::writeFile(docs / "noise.bin", std::string("\x13\x37\xC0\xDE unknown bytes"));
    struct Refused {
        const char* name;
        fs::path document;
        const char* sentAs;
        const char* named;  // in the job's message
    };
    const Refused cases[] = {
        {"postscript_as_png", docs / "page.ps", "image/png", "PostScript"},
        {"noise_as_jpeg", docs / "noise.bin", "image/jpeg", "unknown kind (its first bytes: 13 37 C0 DE"},
        {"noise_as_pwg", docs / "noise.bin", "image/pwg-raster", "unknown kind"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        const JobEnd job = server.print(kPrinter, c.document, c.sentAs, c.name);
        ASSERT_TRUE(job.answered) << job.output;
        EXPECT_EQ(job.state, "aborted") << job.output;
        EXPECT_NE(job.reasons.find("document-format-error"), std::string::npos) << job.output;
        EXPECT_NE(job.message.find(c.named), std::string::npos) << job.output;
        ASSERT_TRUE(server.alive());
    }
    expectAGoodJobPrints(server, originals.jpeg, "next");
    expectNoSanitizerReport(server);
}

// ---- Page headers beyond any paper ------------------------------------------

// A PWG page whose header claims `rows` rows (PWG raster is big-endian).
void claimRows(const fs::path& pwg, uint32_t rows) {
    std::string bytes = cups_test::readFile(pwg);
    const size_t at = 4 + offsetof(cups_page_header2_t, cupsHeight);
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(rows >> (24 - 8 * i));
    cups_test::writeFile(pwg, bytes);
}

TEST(PrinterAppHostile, RasterHeadersBeyondAnyPaperAreRefusedUpFront) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c0");
    const fs::path docs = server.dir() / "docs";
    const Originals originals = makeOriginals(docs);
    for (const uint32_t rows : {7000u, 4'000'000u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(rows);
        const std::string name = "rows_" + std::to_string(rows);
        fs::copy_file(originals.pwg, docs / name);
        claimRows(docs / name, rows);
        const JobEnd job = server.print(kPrinter, docs / name, "image/pwg-raster", name);
        ASSERT_TRUE(job.answered) << job.output;
        EXPECT_EQ(job.state, "aborted") << job.output;
        EXPECT_NE(job.reasons.find("document-format-error"), std::string::npos) << job.output;
        // The message states the limit: the longest paper's rows, or the
        // most rows any raster page may have.
        EXPECT_TRUE(job.message.find("more than the limit of") != std::string::npos ||
                    job.message.find("at most") != std::string::npos)
            << job.output << server.log();
        ASSERT_TRUE(server.alive());
    }
    expectAGoodJobPrints(server, originals.jpeg, "next");
    expectNoSanitizerReport(server);
}

// ---- Mutated documents --------------------------------------------------------

constexpr int kMutatedDocuments = 40;
// Pages of A5, to keep the run short.
constexpr const char* kSmallPaper = "ATTR keyword media iso_a5_148x210mm";
constexpr uint32_t kMutationSeed = 21;

// The types a client may name.
constexpr const char* kTypes[] = {"image/jpeg", "image/png", "application/pdf", "image/pwg-raster", "image/urf",
                                  "application/octet-stream"};

struct Mutated {
    std::string bytes;
    std::string type;
    std::string how;
};

std::string typeOf(const fs::path& document) {
    const std::string ext = document.extension().string();
    return ext == ".jpg" ? "image/jpeg" : ext == ".png" ? "image/png" : ext == ".pdf" ? "application/pdf"
           : ext == ".urf" ? "image/urf" : "image/pwg-raster";
}

// Header fields: every 4-byte field of a raster page header, the first bytes
// (image headers, PDF header and first objects) of the others.
Mutated mutate(const fs::path& original, std::mt19937& rng) {
    std::string bytes = cups_test::readFile(original);
    const auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    Mutated m{bytes, typeOf(original), original.filename().string()};
    switch (pick(4)) {
        case 0: {  // cut short
            const size_t keep = pick(bytes.size());
            m.bytes.resize(keep);
            m.how += " cut at " + std::to_string(keep);
            break;
        }
        case 1: {  // bytes flipped anywhere
            const size_t flips = 1 + pick(8);
            for (size_t i = 0; i < flips; ++i) m.bytes[pick(bytes.size())] ^= char(1 << pick(8));
            m.how += " " + std::to_string(flips) + " bits flipped";
            break;
        }
        case 2: {  // a header field smashed
            static constexpr uint32_t kExtremes[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x10000, 0xFFFF};
            const bool raster = m.type == "image/pwg-raster" || m.type == "image/urf";
            const size_t span = std::min(bytes.size() - 4, raster ? size_t(1800) : size_t(320));
            const size_t at = raster ? 4 * pick(span / 4) : pick(span);
            const uint32_t value = pick(3) ? kExtremes[pick(std::size(kExtremes))] : uint32_t(rng());
            for (int i = 0; i < 4; ++i) m.bytes[at + size_t(i)] = char(value >> (24 - 8 * i));
            m.how += " field at " + std::to_string(at) + " = " + std::to_string(value);
            break;
        }
        default:  // whole, sent as another type
            m.type = kTypes[pick(std::size(kTypes))];
            break;
    }
    m.how += " sent as " + m.type;
    return m;
}

TEST(PrinterAppHostile, MutatedDocumentsEndTheirJobsAndTheNextJobPrints) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c0");
    const fs::path docs = server.dir() / "docs";
    const Originals originals = makeOriginals(docs);
    const fs::path bases[] = {originals.jpeg, originals.png, originals.pdf, originals.pwg, originals.urf};
    std::mt19937 rng(test::seed(kMutationSeed));
    int jobs = 0;
    for (int i = 0; i < kMutatedDocuments; ++i) {
        const Mutated m = mutate(bases[size_t(i) % std::size(bases)], rng);
        const std::string name = "mutated_" + std::to_string(i);
        SCOPED_TRACE(name + ": " + m.how);
        cups_test::writeFile(docs / name, m.bytes);
        // A document the server cannot type from application/octet-stream is
        // refused when it is sent: no job.
        const JobEnd job = server.print(kPrinter, docs / name, m.type, name, {kSmallPaper}, 90s,
                                        "successful-ok\n  STATUS client-error-document-format-not-supported");
        ASSERT_TRUE(job.answered) << job.output;
        if (job.id != 0) {
            ++jobs;
            EXPECT_TRUE(job.state == "completed" || job.state == "aborted") << job.output << server.log();
            if (job.state == "aborted") {
                EXPECT_FALSE(job.reasons.empty() || job.reasons == "none") << job.output;
            }
        }
        // Whatever reached the device is a whole stream.
        if (fs::exists(server.outputOf(name)) && fs::file_size(server.outputOf(name)) > 0) {
            const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(name)));
            EXPECT_TRUE(decoded.ok()) << decoded.error->describe();
        }
        ASSERT_TRUE(server.alive()) << server.errors();
    }
    expectAGoodJobPrints(server, originals.jpeg, "next");
    EXPECT_LT(jobLines(server.log()).size(), kLogBytesPerJob * size_t(jobs + 1)) << jobLines(server.log());
    expectNoSanitizerReport(server);
}

// ---- Cancel-Job and the time limit -------------------------------------------

// Documents that print for many seconds, one for each route.
struct SlowRoute {
    const char* name;
    const char* type;
    std::function<void(const fs::path& out)> make;
    JobAttributes attributes;
};

PwgPage flatPage(uint32_t width, uint32_t height) {
    return {width, height, [](uint32_t x, uint32_t, uint8_t* px) { px[0] = px[1] = px[2] = uint8_t(x / 64 * 40); }};
}

// A5 at 300 dpi is 1748 x 2480 pixels; flat bands compress to little.
constexpr uint32_t kA5Width = 1748, kA5Height = 2480;
constexpr int kSlowPages = 40;

std::vector<SlowRoute> slowRoutes() {
    return {
        {"pdf", "application/pdf", [](const fs::path& out) { drawSample("pdfwrite", out, kSlowPages); }, {}},
        {"jpeg", "image/jpeg", [](const fs::path& out) { drawSample("jpeg", out, 1, 100); },
         {"ATTR resolution printer-resolution 600dpi", "ATTR integer copies 20"}},
        {"pwg", "image/pwg-raster",
         [](const fs::path& out) {
             writePwg(out, "srgb_8", 300, std::vector<PwgPage>(kSlowPages, flatPage(kA5Width, kA5Height)));
         },
         {}},
        {"urf", "image/urf",
         [](const fs::path& out) {
             writeAppleRaster(out, "srgb_8", 300, std::vector<PwgPage>(kSlowPages, flatPage(kA5Width, kA5Height)));
         },
         {}},
    };
}

// Waits until job `id` is processing (false when it ended before).
bool waitUntilProcessing(AppServer& server, int id) {
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
        const std::string state = server.jobState(kPrinter, id);
        if (state == "processing") return true;
        if (ended(state)) return false;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// How long after `since` the job was seen ended (at most `limit` + a poll).
Clock::duration timeToEnd(AppServer& server, int id, Clock::time_point since, std::chrono::seconds limit,
                          std::string& state) {
    do {
        state = server.jobState(kPrinter, id);
        if (ended(state)) break;
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() - since < limit);
    return Clock::now() - since;
}

TEST(PrinterAppHostile, CancelJobStopsEveryRouteAtOnce) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c0");
    const fs::path docs = server.dir() / "docs";
    const Originals originals = makeOriginals(docs);
    const fs::path printerAttributesTest = docs / "attributes.test";
    cups_test::writeFile(printerAttributesTest,
                         ippRequest("Printer attributes", "Get-Printer-Attributes",
                                    "  STATUS successful-ok\n  EXPECT printer-state\n  EXPECT document-format-supported\n"));
    int id = 0;
    for (const SlowRoute& route : slowRoutes()) {
        SCOPED_TRACE(route.name);
        const fs::path document = docs / (std::string("slow_") + route.name);
        route.make(document);
        // The client sends the job (a streamed one answers once it ends).
        JobEnd sent;
        std::thread client([&] { sent = server.print(kPrinter, document, route.type, route.name, route.attributes, 120s); });
        ASSERT_TRUE(waitUntilProcessing(server, ++id)) << server.log();
        std::this_thread::sleep_for(500ms);  // well into its pages
        // The printer answers while it prints.
        const cups_test::RunResult attributes = server.ipptool(kPrinter, {}, printerAttributesTest, 30s);
        EXPECT_EQ(attributes.exitCode, 0) << cups_test::describe(attributes) << attributes.out;
        ASSERT_TRUE(server.cancel(kPrinter, id));
        const Clock::time_point cancelled = Clock::now();
        std::string state;
        const auto took = timeToEnd(server, id, cancelled, 30s, state);
        client.join();
        EXPECT_EQ(state, "canceled") << sent.output << server.log();
        EXPECT_LT(took, kCancelBound) << std::chrono::duration<double>(took).count() << " s\n" << jobLines(server.log());
        std::printf("[ cancel   ] %s ended %.2f s after Cancel-Job\n", route.name,
                    std::chrono::duration<double>(took).count());
        ASSERT_TRUE(server.alive());
    }
    // No Ghostscript is left behind.
    EXPECT_FALSE(fs::exists(server.dir() / "run") &&
                 std::ranges::any_of(fs::directory_iterator(server.dir() / "run"), [](const auto& entry) {
                     return entry.path().filename().string().rfind("inkband-gs-", 0) == 0;
                 }));
    expectAGoodJobPrints(server, originals.jpeg, "next");
    expectNoSanitizerReport(server);
}

TEST(PrinterAppHostile, JobTimeLimitEndsASlowJobWithAMessage) {
    // Whole seconds (the limit counts from the second the job started), long
    // enough for a small job under the sanitizers on a busy machine.
    constexpr int kLimitSeconds = 4;
    AppServer server({"job-time-limit=" + std::to_string(kLimitSeconds)});
    server.addPrinter(kPrinter, "inkband_c0");
    const fs::path docs = server.dir() / "docs";
    const Originals originals = makeOriginals(docs);
    for (const SlowRoute& route : slowRoutes()) {
        if (route.name != std::string("pdf") && route.name != std::string("jpeg")) continue;
        SCOPED_TRACE(route.name);
        const fs::path document = docs / (std::string("slow_") + route.name);
        route.make(document);
        const Clock::time_point sent = Clock::now();
        const JobEnd job = server.print(kPrinter, document, route.type, route.name, route.attributes, 120s);
        const double took = std::chrono::duration<double>(Clock::now() - sent).count();
        ASSERT_TRUE(job.answered) << job.output;
        EXPECT_EQ(job.state, "aborted") << job.output << server.log();
        EXPECT_NE(job.reasons.find("aborted-by-system"), std::string::npos) << job.output;
        EXPECT_NE(job.message.find("time limit of " + std::to_string(kLimitSeconds) + " s"), std::string::npos)
            << job.output;
        EXPECT_LT(took, kLimitSeconds + 10.0);
        std::printf("[ limit    ] %s ended after %.2f s (limit %d s)\n", route.name, took, kLimitSeconds);
        ASSERT_TRUE(server.alive());
    }
    // A small job prints well within the limit.
    const JobEnd good = server.print(kPrinter, originals.pwg, "image/pwg-raster", "next");
    EXPECT_EQ(good.state, "completed") << good.output << server.log();
    expectNoSanitizerReport(server);
}

}  // namespace
}  // namespace inkband::printerapp_test
