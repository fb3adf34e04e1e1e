// Colour tables on disk: the file the build writes for the built-in ink
// model (installed under share/inkband) and the files of the user's table
// cache share one small format, read whole and checked before any use.
//
// A table is found by its key: a text naming everything its content depends
// on (the ink model, the separation settings, each plane's ink and steps)
// and the amounts the separation gives for a few probe colours, so a table
// written by a program that separates differently no longer matches.
//
// Layout, little-endian:
//   magic "inkbtab\n", u32 format version, u32 grid size, u32 keys, u32 tables
//   per key:   u32 key length, the key's bytes, u32 table index
//   per table: u32 planes, u64 offset of its amounts, u64 checksum of them
//   u64 checksum of everything above
//   the tables' amounts (u16 each, planes interleaved, red slowest)
// Keys whose tables are equal share one table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/colour/colourtoink.h"

namespace inkband::host {

// The key of a mode's table (see above).
std::string tableKey(const InkSolver& solver, const modeinfo::InkModel& model, const SeparationSettings& settings);

// FNV-1a, 64 bits: the files' checksum and the cache's file names.
uint64_t fnv1a(std::span<const uint8_t> bytes, uint64_t seed = 14695981039346656037ull);

struct StoredTable {
    size_t planes = 0;
    std::vector<uint16_t> entries;
};

struct KeyedTable {
    std::string key;
    StoredTable table;
};

// The file's bytes for the tables; equal tables are written once.
std::vector<uint8_t> encodeTables(std::span<const KeyedTable> tables);

// The table of `key` in a file's bytes. Throws std::runtime_error with the
// reason when the file is damaged or of another version; nullopt when the
// file is sound but has no such key.
std::optional<StoredTable> findTable(std::span<const uint8_t> file, std::string_view key);

// The keys a sound file holds (throws as findTable does).
std::vector<std::string> tableKeys(std::span<const uint8_t> file);

}  // namespace inkband::host
