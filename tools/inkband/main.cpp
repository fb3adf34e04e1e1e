// inkband: prints images through the output module and inspects the streams
// it produces. Conventions: results on stdout or in the files named, one-line
// diagnostics on stderr as "inkband: error: ...", exit 0 on success.
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "command.h"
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

int main(int argc, char** argv) {
    using namespace inkband::cli;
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
        return app.exit(e);
    }
    try {
        for (CLI::App* sub : app.get_subcommands()) return actions.at(sub)();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "inkband: error: %s\n", e.what());
        return 1;
    }
    return 1;
}
