// inkband: prints images through the output module and inspects the streams
// it produces. Conventions: results on stdout or in the files named, one-line
// diagnostics on stderr as "inkband: error: ...", exit 0 on success, 1 on a
// failure, 2 on a usage error, 128 + N when ended by signal N (SIGINT,
// SIGTERM).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "command.h"
#include "host/output/interrupt.h"
#include "inkband/output.h"

namespace inkband::cli {
namespace {

struct Registered {
    std::string name;
    std::string summary;
    Setup setup;
};

std::vector<Registered>& registry() {
    static std::vector<Registered> commands;
    return commands;
}

}  // namespace

bool registerCommand(std::string name, std::string summary, Setup setup) {
    registry().push_back({std::move(name), std::move(summary), std::move(setup)});
    return true;
}

}  // namespace inkband::cli

namespace {

constexpr int kUsageError = 2;

// One line for a usage error; help and version go out as CLI11 writes them.
int reportParseError(const CLI::App& app, const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
    std::fprintf(stderr, "inkband: error: %s (see --help)\n", error.what());
    return kUsageError;
}

// Results on standard output that did not all arrive (a full disk, a closed
// reader) fail the command.
int checkedStdout(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "inkband: error: cannot write to standard output: %s\n", std::strerror(errno));
    return status == 0 ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace inkband::cli;
    inkband::host::installInterruptHandlers();
    CLI::App app{"inkband: raster output for inkjet printers"};
    app.set_version_flag("--version", "inkband " INKBAND_VERSION_STRING);
    app.require_subcommand(1);
    std::map<CLI::App*, std::function<int()>> actions;
    for (const Registered& command : registry()) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        actions[sub] = command.setup(*sub);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return reportParseError(app, e);
    }
    try {
        for (CLI::App* sub : app.get_subcommands()) return checkedStdout(actions.at(sub)());
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "inkband: error: %s\n", e.what());
        return 1;
    }
    return 1;
}
