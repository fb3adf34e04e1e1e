// Many jobs at once: clients in parallel submitting JPEG and streamed PWG
// jobs and cancelling jobs while they print. Bounded in jobs and time. At the
// end the server is alive, no job is left unfinished and every stream on the
// device decodes whole, with the pages its document has.
#include <gtest/gtest.h>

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

    // Every file on the device is one job's stream: whole, with its one page
    // (a cancelled job's page is ended, or the job never started).
    int streams = 0;
    for (const auto& entry : fs::directory_iterator(server.outputDir())) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::vector<uint8_t> bytes = cups_test::readBytes(entry.path());
        const stream::DecodedStream decoded = stream::decodeStream(bytes);
        EXPECT_TRUE(decoded.ok()) << decoded.error->describe();
        if (bytes.empty()) continue;  // opened for a job cancelled before its first page
        EXPECT_EQ(decoded.pages.size(), 1u);
        ++streams;
    }
    EXPECT_GE(streams, kRounds * kClients * 2);
}

}  // namespace
}  // namespace inkband::printerapp_test
