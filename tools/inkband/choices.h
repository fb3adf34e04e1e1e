// Choices several subcommands share.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "modeinfo/modeinfo.h"

namespace inkband::cli {

// The mode a --mode option names; the default mode when it names none.
inline modeinfo::ModeInfo chosenMode(const std::string& name) {
    if (name.empty()) return modeinfo::defaultMode();
    const std::optional<modeinfo::ModeInfo> mode = modeinfo::parseMode(name);
    if (!mode) throw std::runtime_error("unknown mode '" + name + "' (see `inkband modes`)");
    return *mode;
}

}  // namespace inkband::cli
