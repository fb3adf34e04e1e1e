// Adding a printer where no DNS-SD daemon runs (as in the tests): listing
// devices says that network printers were not searched and lists the
// others; neither the `devices` subcommand nor the web page's Add Printer
// stops the program.
#include <gtest/gtest.h>

#include "appserver.h"

namespace inkband::printerapp_test {
namespace {

constexpr const char* kNotSearched = "Network printers (DNS-SD) not searched";

TEST(PrinterAppDevices, ListingWithoutAvahiSaysWhatWasNotSearched) {
    AppServer server;
    const cups_test::RunResult listed = server.app({"devices"});
    EXPECT_EQ(listed.exitCode, 0) << cups_test::describe(listed);
    EXPECT_NE(listed.out.find(kNotSearched), std::string::npos) << listed.out;

    const cups_test::RunResult page =
        cups_test::run({"curl", "-s", "-w", "\n%{http_code}", "http://127.0.0.1:" + std::to_string(server.port()) +
                                                                  "/addprinter"});
    EXPECT_EQ(page.out.substr(page.out.rfind('\n') + 1), "200") << page.out;
    // The reason stands in the device list, and the page is whole.
    EXPECT_NE(page.out.find(std::string("<option value=\"\" disabled>") + kNotSearched), std::string::npos)
        << page.out;
    EXPECT_NE(page.out.find("</html>"), std::string::npos);
    EXPECT_TRUE(server.alive()) << server.errors();
}

}  // namespace
}  // namespace inkband::printerapp_test
