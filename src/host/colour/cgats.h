// CGATS.17 text as profiling tools and instruments' reading programs write
// it (.ti1, .ti2, .ti3): keywords, then one table of named fields. Only the
// first table is read (tools may append others, such as calibration curves).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inkband::host {

struct CgatsTable {
    std::map<std::string, std::string> keywords;  // values without their quotes
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;  // one value per field

    std::optional<size_t> field(std::string_view name) const;
    // The number in row `row` of field `field`; throws std::runtime_error
    // when it is not one.
    double number(size_t row, size_t field) const;
};

// Throws std::runtime_error saying what is wrong (and on which line).
CgatsTable readCgats(std::string_view text);
// readCgats of a file; errors name the file.
CgatsTable readCgatsFile(const std::string& path);

}  // namespace inkband::host
