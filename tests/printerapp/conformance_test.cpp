// CUPS's IPP conformance files (ipptool's ipp-1.1.test, ipp-2.0.test and
// ipp-everywhere.test, each including the one before) against the printer
// application, with documents the test makes. No failure outside the
// allow-list below, and the server is alive at the end.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "appserver.h"
#include "documents.h"

namespace inkband::printerapp_test {
namespace {

using namespace std::chrono_literals;

const fs::path kIpptoolFiles = "/usr/share/cups/ipptool";
const std::vector<std::string> kTestFiles = {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"};

// Expectations the printer does not meet, by test and attribute, each with
// its reason. Everything else must pass.
struct AllowedGap {
    // Compared character by character with the name in ipptool's report.
    const char* test;
    const char* attribute;
    const char* reason;
};
constexpr AllowedGap kAllowedGaps[] = {
    {"Print-Job with job-hold-until", "job-state-reasons",
     "PAPPL 1.3 sends no job-state-reasons in the Print-Job response of a held job"},
    {"PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes", "overrides-supported",
     "PAPPL 1.3 does not implement page overrides"},
    {"PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes", "identify-actions-default",
     "the printer stream has no command that makes the printer show itself"},
    {"PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes", "identify-actions-supported",
     "the printer stream has no command that makes the printer show itself"},
    {"PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes", "printer-supply",
     "the printer reports no ink levels back"},
    {"PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes", "printer-supply-description",
     "the printer reports no ink levels back"},
};

// Both parts must match, so an attribute excused in one test still fails in another.
bool allowed(const std::string& test, const std::string& attribute) {
    for (const AllowedGap& gap : kAllowedGaps)
        if (test == gap.test && attribute == gap.attribute) return true;
    return false;
}

// Skipped tests count in neither member.
struct Outcome {
    int passed = 0;
    std::vector<std::string> unexpected;  // "test: what failed"
};

// Reads ipptool's -t report: "name [PASS]" lines, and after "name [FAIL]"
// the expectations that failed ("EXPECTED: attribute ...").
// "    name   [PASS]" -> {"name", "PASS"}; empty for other lines.
std::pair<std::string, std::string> resultLine(const std::string& line) {
    // Eleven is the shortest result line: four spaces, a name of one character and "[PASS]". A
    // space in the fifth place marks a more deeply indented detail line.
    if (line.size() < 11 || line.compare(0, 4, "    ") != 0 || line[4] == ' ' || line.back() != ']') return {};
    // The last bracket is the one wanted, since a test's name may contain brackets itself.
    const size_t open = line.rfind('[');
    const std::string verdict = line.substr(open + 1, line.size() - open - 2);
    if (verdict != "PASS" && verdict != "FAIL" && verdict != "SKIP") return {};
    // The name runs from 4 to `last`, which is last - 3 characters: "name" ends at 7 and gives 4.
    const size_t last = line.find_last_not_of(' ', open - 1);
    return {line.substr(4, last - 3), verdict};
}

// "        EXPECTED: attribute ..." -> "attribute"; empty for other lines.
std::string expectedAttribute(const std::string& line) {
    const std::string prefix = "        EXPECTED: ";
    if (line.compare(0, prefix.size(), prefix) != 0) return "";
    // Without a space after the attribute, the count is larger than what remains and substr takes
    // the rest of the line.
    return line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
}

// Works as a small state machine: `failing` holds the name of the last failed test, and the detail
// lines that follow belong to it until the next result line.
Outcome readReport(const std::string& report) {
    Outcome outcome;
    std::istringstream lines(report);
    std::string failing;
    bool failingHasDetail = false;
    const auto closeFailing = [&] {
        // A failure that explained itself with no EXPECTED line is reported by name alone, so it
        // cannot vanish.
        if (!failing.empty() && !failingHasDetail) outcome.unexpected.push_back(failing + ": failed");
        failing.clear();
    };
    for (std::string line; std::getline(lines, line);) {
        const auto [name, verdict] = resultLine(line);
        if (!verdict.empty()) {
            closeFailing();
            if (verdict == "PASS") ++outcome.passed;
            if (verdict == "FAIL") {
                failing = name;
                failingHasDetail = false;
            }
        } else if (!failing.empty() && !expectedAttribute(line).empty()) {
            // Set for allowed expectations too; otherwise a test that failed only on those would
            // be reported by closeFailing.
            failingHasDetail = true;
            if (!allowed(failing, expectedAttribute(line))) outcome.unexpected.push_back(failing + ": " + line);
        } else if (!failing.empty() && line.find("status-code") != std::string::npos &&
                   line.find("successful-ok") == std::string::npos) {
            outcome.unexpected.push_back(failing + ": " + line);
        }
    }
    // The last test has no result line after it to close it.
    closeFailing();
    return outcome;
}

TEST(PrinterAppConformance, CupsIppTestFilesPassOutsideTheAllowList) {
    for (const std::string& file : kTestFiles)
        if (!fs::exists(kIpptoolFiles / file)) GTEST_SKIP() << "cups-ipp-utils is not installed";
    AppServer server;
    server.addPrinter("conformance", "inkband_c0");
    const fs::path dir = server.dir() / "conformance";
    fs::create_directories(dir);
    // The test files name each other and their documents relative to their own folder, so all of
    // them go into one. The copies must be there before the documents are written, because that
    // step reads them for FILE lines.
    for (const std::string& file : kTestFiles) fs::copy_file(kIpptoolFiles / file, dir / file);
    writeConformanceDocuments(dir, kTestFiles, {300, 600}, {"sgray-8", "srgb-8"});

    for (const std::string& file : kTestFiles) {
        SCOPED_TRACE(file);
        const cups_test::RunResult run =
            server.ipptool("conformance", {"-f", (dir / "document-a4.pdf").string()}, dir / file, 240s);
        // A report cut short by the timeout could look like a pass, as could one whose documents
        // were not found; both stop the test before the report is read.
        ASSERT_FALSE(run.timedOut) << run.out;
        ASSERT_EQ(run.err.find("cannot be read"), std::string::npos) << run.err;
        const Outcome outcome = readReport(run.out);
        // An empty or unrecognised report has no failures either, so at least one pass is
        // required.
        EXPECT_GT(outcome.passed, 0) << run.out << run.err;
        for (const std::string& failure : outcome.unexpected) ADD_FAILURE() << failure;
        // Stops here, since the remaining files would only repeat the failure against a dead
        // server.
        ASSERT_TRUE(server.alive()) << server.log();
    }
}

}  // namespace
}  // namespace inkband::printerapp_test
