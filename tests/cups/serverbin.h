// A CUPS server folder for the tests: every program of the system's server
// folder (filters, backends, helpers) linked in, and the built filter with
// the module's shared library copied into filter/, all owned by the user and
// writable by no one else, as CUPS demands of the programs it runs.
#pragma once

#include "support.h"

namespace inkband::cups_test {

// Builds the folder at `path` (which must not exist) and returns it.
fs::path makeServerBin(const fs::path& path);

// The system's server folder, from the build (cups-config --serverbin).
fs::path systemServerBin();

}  // namespace inkband::cups_test
