// Adding a printer where no DNS-SD daemon runs (as in the tests): listing
// devices says that network printers were not searched and lists the
// others; neither the `devices` subcommand nor the web page's Add Printer
// stops the program. Without a server, the subcommands say so and start
// none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// While it lives, this process adopts the orphans of the programs it starts,
// so a server that outlives its command is found among its children.
class OrphanAdopter {
public:
    OrphanAdopter() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~OrphanAdopter() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    OrphanAdopter(const OrphanAdopter&) = delete;
    OrphanAdopter& operator=(const OrphanAdopter&) = delete;

    // The children of this process, each stopped and reaped.
    std::vector<pid_t> stopChildren() const {
        std::vector<pid_t> found;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (parentOf(entry.path()) != getpid()) continue;
            const auto pid = static_cast<pid_t>(std::stoi(name));
            found.push_back(pid);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return found;
    }

private:
    // /proc/PID/stat: "pid (comm) state ppid ...", comm may hold spaces.
    static pid_t parentOf(const fs::path& proc) {
        std::ifstream in(proc / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return -1;
        char state = 0;
        int parent = -1;
        std::istringstream(stat.substr(close + 1)) >> state >> parent;
        return parent;
    }
};

TEST(PrinterAppCommands, WithoutAServerTheySaySoAndStartNone) {
    const cups_test::TempDir dir;
    cups_test::RunOptions options;
    options.env = appEnvironment(dir.path());
    options.timeout = std::chrono::seconds(60);
    const std::vector<std::vector<std::string>> commands = {
        {"printers"},
        {"add", "-d", "nowhere", "-m", "inkband_c0", "-v", "file:///dev/null"},
        {"submit", "-d", "nowhere", "/dev/null"},
    };
    const OrphanAdopter adopter;
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front());
        std::vector<std::string> argv{appPath()};
        argv.insert(argv.end(), command.begin(), command.end());
        const cups_test::RunResult result = cups_test::run(argv, options);
        EXPECT_EQ(result.exitCode, 1) << cups_test::describe(result);
        EXPECT_NE(result.err.find("No server is running"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(" server\""), std::string::npos) << "no word of how to start one: " << result.err;
        EXPECT_EQ(adopter.stopChildren(), std::vector<pid_t>{}) << "a process outlived the command";
    }
}

}  // namespace
}  // namespace inkband::printerapp_test
