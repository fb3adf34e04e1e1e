// inkband-tablegen OUTPUT: builds the colour table of every print mode and
// rendering intent of the built-in ink model and writes them into one table
// file (tablefile.h). Run by the build, so that the installed tables always
// come from the separation that was built with them.
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>

#include "host/colour/tablefile.h"

namespace {

using namespace inkband;

constexpr host::Intent kIntents[] = {host::Intent::Perceptual, host::Intent::RelativeColorimetric,
                                     host::Intent::Saturation, host::Intent::AbsoluteColorimetric};

int run(const std::string& output) {
    const auto start = std::chrono::steady_clock::now();
    const modeinfo::InkModel& model = modeinfo::InkModel::builtIn();
    // Modes with the same inks and steps share a key, and so one table.
    struct Source {
        const modeinfo::ModeInfo* mode;
        host::SeparationSettings settings;
    };
    std::map<std::string, Source> keys;
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes())
        for (host::Intent intent : kIntents) {
            const host::SeparationSettings settings{.intent = intent};
            keys.try_emplace(host::tableKey(host::InkSolver(mode, model, settings), model, settings), Source{&mode, settings});
        }
    std::vector<host::KeyedTable> tables;
    for (const auto& [key, source] : keys) {
        const host::ColourTable table(host::InkSolver(*source.mode, model, source.settings));
        tables.push_back({key, {table.planes(), {table.entries().begin(), table.entries().end()}}});
    }
    const std::vector<uint8_t> bytes = host::encodeTables(tables);
    // Written aside and renamed: an interrupted build leaves no half file.
    const std::string partial = output + ".partial";
    std::ofstream out(partial, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + partial);
    std::filesystem::rename(partial, output);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("inkband-tablegen: %zu modes x %zu intents, %zu tables built, %zu bytes, %.1f s\n",
                modeinfo::usableModes().size(), std::size(kIntents), keys.size(), bytes.size(), seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: inkband-tablegen OUTPUT\n");
        return 2;
    }
    try {
        return run(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "inkband-tablegen: %s\n", error.what());
        return 1;
    }
}
