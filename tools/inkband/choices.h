// Choices several subcommands share.
#pragma once

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"

namespace inkband::cli {

// The mode a --mode option names; the default mode when it names none.
inline modeinfo::ModeInfo chosenMode(const std::string& name) {
    if (name.empty()) return modeinfo::defaultMode();
    const std::optional<modeinfo::ModeInfo> mode = modeinfo::parseMode(name);
    if (!mode) throw std::runtime_error("unknown mode '" + name + "' (see `inkband modes`)");
    return *mode;
}

// The ink model an --ink-model option names, its warnings told; the
// built-in model when it names none.
inline modeinfo::InkModel chosenInkModel(const std::string& path) {
    if (path.empty()) return modeinfo::InkModel::builtIn();
    modeinfo::InkModel model = modeinfo::InkModel::fromFile(path);
    for (const std::string& warning : model.warnings())
        std::fprintf(stderr, "inkband: warning: ink model '%s': %s\n", path.c_str(), warning.c_str());
    return model;
}

}  // namespace inkband::cli
