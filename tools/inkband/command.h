// Subcommands of the `inkband` tool register themselves here.
#pragma once

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

namespace inkband::cli {

// Declares the subcommand's options on `sub` and returns what runs it; the
// action returns the process exit code.
using Setup = std::function<std::function<int()>(CLI::App& sub)>;

// Call from a namespace-scope initialiser:
//   static const bool registered = registerCommand("name", "summary", setup);
bool registerCommand(std::string name, std::string summary, Setup setup);

}  // namespace inkband::cli
