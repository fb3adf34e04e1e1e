// Many jobs at once: clients in parallel submitting JPEG and streamed PWG
// jobs and cancelling jobs while they print. Bounded in jobs and time. At the
// end the server is alive, no job is left unfinished, PAPPL lists each job
// once, every completed job's stream decodes whole with the pages its
// document has, and so does every other stream on the device.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <thread>

#include "appserver.h"
#include "documents.h"
#include "stream/stream.h"

namespace inkband::printerapp_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPrinter = "stress";
constexpr int kClients = 4;
constexpr int kRounds = 3;

// One client's round: two JPEG jobs, the second cancelled at once (pending or
// already printing), a streamed PWG job (refused with server-error-busy while
// another job prints) and a PNG job.
std::string clientTest() {
    const auto print = [](const char* name, const char* format, const char* job, const char* file,
                          const char* statuses) {
        return ippRequest(name, "Print-Job",
                          std::string("  ATTR mimeMediaType document-format ") + format +
                              "\n  ATTR name job-name \"${prefix}" + job + "\"\n  FILE $" + file + "\n" + statuses);
    };
    return print("JPEG", "image/jpeg", "jpeg", "jpeg", "  STATUS successful-ok\n") +
           print("JPEG to cancel", "image/jpeg", "cancel", "jpeg", "  STATUS successful-ok\n") +
           ippRequest("Cancel", "Cancel-Job",
                      "  ATTR integer job-id $job-id\n  STATUS successful-ok\n  STATUS client-error-not-possible\n") +
           print("PWG", "image/pwg-raster", "pwg", "pwg", "  STATUS successful-ok\n  STATUS server-error-busy\n") +
           print("PNG", "image/png", "png", "png", "  STATUS successful-ok\n");
}

// A job as Get-Jobs lists it.
struct ListedJob {
    int id = 0;
    std::string name;
    std::string state;
};

// Every job of the printer, in PAPPL's order (ipptool's CSV table).
std::vector<ListedJob> listJobs(AppServer& server, const fs::path& testFile) {
    cups_test::writeFile(testFile, ippRequest("Every job", "Get-Jobs",
                                              "  ATTR keyword which-jobs all\n"
                                              "  ATTR keyword requested-attributes job-id,job-name,job-state\n"
                                              "  STATUS successful-ok\n"
                                              "  DISPLAY job-id\n  DISPLAY job-name\n  DISPLAY job-state\n"));
    const cups_test::RunResult result =
        cups_test::run({"ipptool", "-c", "-T", "30", server.printerUri(kPrinter), testFile.string()});
    EXPECT_EQ(result.exitCode, 0) << cups_test::describe(result) << result.out;
    std::vector<ListedJob> jobs;
    std::istringstream table(result.out);
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        ListedJob job;
        std::istringstream row(line);
        std::string id;
        if (std::getline(row, id, ',') && std::getline(row, job.name, ',') && std::getline(row, job.state) &&
            !id.empty() && std::isdigit(static_cast<unsigned char>(id[0]))) {
            job.id = std::stoi(id);
            jobs.push_back(job);
        }
    }
    return jobs;
}

std::string tail(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }

PwgPage stressPage() {
    return {400, 300, [](uint32_t x, uint32_t y, uint8_t* px) {
                px[0] = uint8_t(x);
                px[1] = uint8_t(y);
                px[2] = uint8_t(x ^ y);
            }};
}

TEST(PrinterAppStress, ParallelClientsAndCancelsLeaveEveryStreamWhole) {
    AppServer server;
    server.addPrinter(kPrinter, "inkband_c0");
    const fs::path docs = server.dir() / "docs";
    drawSample("jpeg", docs / "sample.jpg", 1, 100);
    drawSample("png16m", docs / "sample.png", 1, 100);
    writePwg(docs / "sample.pwg", "srgb_8", 300, {stressPage()});
    cups_test::writeFile(docs / "client.test", clientTest());

    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> clients;
        for (int client = 0; client < kClients; ++client)
            clients.emplace_back([&, round, client] {
                const std::string prefix = "r" + std::to_string(round) + "c" + std::to_string(client) + "-";
                server.ipptool(kPrinter,
                               {"-d", "prefix=" + prefix, "-d", "jpeg=" + (docs / "sample.jpg").string(), "-d",
                                "png=" + (docs / "sample.png").string(), "-d",
                                "pwg=" + (docs / "sample.pwg").string()},
                               docs / "client.test", 120s);
            });
        for (std::thread& client : clients) client.join();
        ASSERT_TRUE(server.alive()) << "round " << round << "\n" << tail(server.log());
    }
    ASSERT_TRUE(server.waitUntilIdle(kPrinter, 180s)) << tail(server.log());
    ASSERT_TRUE(server.alive());

    // A job listed twice was started twice: PAPPL added it twice to its
    // completed jobs. Each completed job has its own whole stream.
    const std::vector<ListedJob> jobs = listJobs(server, docs / "jobs.test");
    std::set<int> ids;
    int completed = 0;
    for (const ListedJob& job : jobs) {
        SCOPED_TRACE(job.name + " (job " + std::to_string(job.id) + ", " + job.state + ")");
        EXPECT_TRUE(ids.insert(job.id).second) << "listed twice";
        if (job.state != "completed") continue;
        const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(job.name)));
        EXPECT_TRUE(decoded.ok()) << decoded.error->describe();
        EXPECT_EQ(decoded.pages.size(), 1u);
        ++completed;
    }
    EXPECT_GE(completed, kRounds * kClients * 2);

    // Every file on the device is one job's stream: whole, with its one page
    // (a cancelled job's page is ended, or the job never started).
    for (const auto& entry : fs::directory_iterator(server.outputDir())) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> bytes = cups_test::readBytes(entry.path());
        const stream::DecodedStream decoded = stream::decodeStream(bytes);
        EXPECT_TRUE(decoded.ok()) << decoded.error->describe();
        if (!bytes.empty()) {  // empty: cancelled before its first page
            EXPECT_EQ(decoded.pages.size(), 1u);
        }
    }
}

}  // namespace
}  // namespace inkband::printerapp_test
