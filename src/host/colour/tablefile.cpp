/*
 * Packs colour tables and the text keys that identify them into one block of little-endian bytes,
 * and finds a table in such a block by its key. encodeTables writes a header, the keys with their
 * table numbers, an entry per distinct table and a checksum of all that, then the table data;
 * readIndex reads the same fields in the same order, so the two must change together. A bad index
 * or table is reported by an exception, a key that is not there by an empty result.
 */
#include "host/colour/tablefile.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

namespace inkband::host {
namespace {

// The array has no terminating null, so its length is always passed along.
constexpr char kMagic[8] = {'i', 'n', 'k', 'b', 't', 'a', 'b', '\n'};
// Raised whenever the layout changes.
constexpr uint32_t kFormatVersion = 1;
// A key is a few hundred bytes; anything far longer is damage.
constexpr uint32_t kMaxKeyLength = 1u << 16;

// Colours (linear sRGB) whose amounts go into the key: a light, a mid and a
// dark neutral, the darkest, a near-neutral, mid-tone colours and colours
// outside every ink set's gamut, so black generation, the neutral inks,
// the black point and gamut mapping all show.
constexpr Triple kProbes[] = {
    {0.8, 0.8, 0.8}, {0.2, 0.2, 0.2}, {0.02, 0.02, 0.02}, {0.001, 0.001, 0.001}, {0.25, 0.22, 0.2},
    {0.5, 0.2, 0.1}, {0.1, 0.4, 0.7}, {0, 0, 1},         {0, 1, 0},          {0.9, 0.9, 0},
};

// Seventeen significant digits tell any two different finite doubles apart, so the slightest
// change of a value changes the key. The longest such text has 24 characters and fits the buffer.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

class Writer {
public:
    void u32(uint32_t value) { little(value, 4); }
    void u64(uint64_t value) { little(value, 8); }
    void text(std::string_view value) { bytes_.insert(bytes_.end(), value.begin(), value.end()); }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    void little(uint64_t value, int count) {
        // Lowest byte first whatever the host's order: 0x0102 as a u32 becomes 02 01 00 00.
        for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    std::vector<uint8_t> bytes_;
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint32_t u32() { return static_cast<uint32_t>(little(4)); }
    uint64_t u64() { return little(8); }
    std::string_view text(size_t length) {
        need(length);
        // A view into the file's bytes, not a copy.
        const std::string_view value(reinterpret_cast<const char*>(bytes_.data() + at_), length);
        at_ += length;
        return value;
    }
    size_t position() const { return at_; }

private:
    void need(size_t count) const {
        // at_ never passes the end, so the subtraction cannot wrap, while at_ + count could for a
        // huge count.
        if (count > bytes_.size() - at_) throw std::runtime_error("the file is truncated");
    }
    uint64_t little(int count) {
        need(size_t(count));
        uint64_t value = 0;
        // Widened before the shift, as a promoted byte is an int and cannot be shifted by up to 56
        // bits.
        for (int i = 0; i < count; ++i) value |= uint64_t{bytes_[at_ + size_t(i)]} << (8 * i);
        at_ += size_t(count);
        return value;
    }
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// The amounts as the file holds them.
std::vector<uint8_t> littleEndian(std::span<const uint16_t> entries) {
    std::vector<uint8_t> bytes;
    bytes.reserve(entries.size_bytes());
    for (uint16_t entry : entries) {
        bytes.push_back(static_cast<uint8_t>(entry));
        bytes.push_back(static_cast<uint8_t>(entry >> 8));
    }
    return bytes;
}

// The offset counts from the start of the file. An entry takes 20 bytes there but may be padded in
// memory, so it is read field by field.
struct TableEntry {
    uint32_t planes;
    uint64_t offset, checksum;
};

// The keys point into the file's bytes, which must outlive the index.
struct Index {
    std::vector<std::pair<std::string_view, uint32_t>> keys;  // key, table
    std::vector<TableEntry> tables;
};

Index readIndex(std::span<const uint8_t> file) {
    Reader reader(file);
    if (reader.text(sizeof kMagic) != std::string_view(kMagic, sizeof kMagic))
        throw std::runtime_error("not a colour table file");
    if (const uint32_t version = reader.u32(); version != kFormatVersion)
        throw std::runtime_error("format version " + std::to_string(version) + ", this program reads version " +
                                 std::to_string(kFormatVersion));
    if (reader.u32() != ColourTable::kGrid) throw std::runtime_error("another grid size");
    const uint32_t keyCount = reader.u32(), tableCount = reader.u32();
    Index index;
    // Nothing is reserved from the stored count: an absurd one soon runs out of bytes and the
    // reader throws.
    for (uint32_t k = 0; k < keyCount; ++k) {
        const uint32_t length = reader.u32();
        if (length > kMaxKeyLength) throw std::runtime_error("a key of impossible length");
        const std::string_view key = reader.text(length);
        const uint32_t table = reader.u32();
        if (table >= tableCount) throw std::runtime_error("a key names a table the file lacks");
        index.keys.emplace_back(key, table);
    }
    for (uint32_t t = 0; t < tableCount; ++t) {
        // Braces evaluate their elements from left to right, which keeps the reads in file order.
        TableEntry entry{reader.u32(), reader.u64(), reader.u64()};
        if (entry.planes < 1 || entry.planes > kMaxInkPlanes) throw std::runtime_error("a table of impossible planes");
        const size_t size = ColourTable::entryCount(entry.planes) * sizeof(uint16_t);
        // Compared in two steps because offset + size could wrap. In a file of 1000 bytes, a table
        // of 200 at offset 900 is refused, as only 100 remain.
        if (entry.offset > file.size() || size > file.size() - entry.offset)
            throw std::runtime_error("a table lies outside the file");
        index.tables.push_back(entry);
    }
    // Hashed before the stored checksum is read, since that read moves the position past the bytes
    // it covers.
    const uint64_t expected = fnv1a(file.first(reader.position()));
    if (reader.u64() != expected) throw std::runtime_error("the index's checksum does not match");
    return index;
}

}  // namespace

uint64_t fnv1a(std::span<const uint8_t> bytes, uint64_t seed) {
    constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t hash = seed;
    // Passing an earlier result as the seed continues that hash over further bytes; empty input
    // returns the seed.
    for (uint8_t byte : bytes) hash = (hash ^ byte) * kPrime;
    return hash;
}

// Besides the settings, the key holds each step's filter and the solver's amounts for the probe
// colours. A change in the solver that shows in a probe therefore gives a new key even if its
// version number stays the same.
std::string tableKey(const InkSolver& solver, const modeinfo::InkModel& model, const SeparationSettings& settings) {
    std::string key = "solver " + std::to_string(InkSolver::kVersion) + "\nmodel " + model.fingerprint() +
                      "\nintent " + std::string(intentName(settings.intent)) +
                      "\nblack " + number(settings.blackGeneration) + "\nlimit " + number(settings.inkLimit);
    for (const PlaneTone& tone : solver.tones()) {
        key += "\nplane " + modeinfo::inkLabel(tone.letter());
        for (int s = 0; s < tone.steps(); ++s)
            for (double channel : tone.filterAtPosition(s)) key += " " + number(channel);
    }
    key += "\nprobes";
    for (const Triple& probe : kProbes) {
        const InkAmounts amounts = solver.separate(probe);
        for (size_t p = 0; p < solver.planes(); ++p) key += " " + number(amounts[p]);
    }
    return key;
}

std::vector<uint8_t> encodeTables(std::span<const KeyedTable> tables) {
    // Each distinct table once, in order of first use.
    std::map<std::pair<size_t, std::vector<uint16_t>>, uint32_t> distinct;
    std::vector<const StoredTable*> unique;
    std::vector<uint32_t> tableOfKey;
    for (const KeyedTable& keyed : tables) {
        // The file stores no table size: readers derive it from the plane count, so a mismatch
        // would shift every later table.
        if (keyed.table.entries.size() != ColourTable::entryCount(keyed.table.planes))
            throw std::invalid_argument("a colour table of the wrong size");
        // The number is used only if the table is new. Keys with tables T, U, T get numbers 0, 1,
        // 0, and two tables are written.
        const auto [at, added] =
            distinct.try_emplace({keyed.table.planes, keyed.table.entries}, static_cast<uint32_t>(unique.size()));
        if (added) unique.push_back(&keyed.table);
        tableOfKey.push_back(at->second);
    }
    Writer writer;
    writer.text(std::string_view(kMagic, sizeof kMagic));
    writer.u32(kFormatVersion);
    writer.u32(ColourTable::kGrid);
    writer.u32(static_cast<uint32_t>(tables.size()));
    writer.u32(static_cast<uint32_t>(unique.size()));
    for (size_t k = 0; k < tables.size(); ++k) {
        writer.u32(static_cast<uint32_t>(tables[k].key.size()));
        writer.text(tables[k].key);
        writer.u32(tableOfKey[k]);
    }
    constexpr size_t kEntrySize = 4 + 8 + 8;
    // Table data starts after the entries and the 8-byte index checksum. With 300 bytes written so
    // far and two tables, the first lies at 300 + 40 + 8 = 348.
    uint64_t offset = writer.size() + unique.size() * kEntrySize + 8;
    for (const StoredTable* table : unique) {
        writer.u32(static_cast<uint32_t>(table->planes));
        writer.u64(offset);
        writer.u64(fnv1a(littleEndian(table->entries)));
        offset += table->entries.size() * sizeof(uint16_t);
    }
    writer.u64(fnv1a(writer.bytes()));
    // Same order as the offsets were given out above.
    for (const StoredTable* table : unique) {
        const std::vector<uint8_t> bytes = littleEndian(table->entries);
        writer.bytes().insert(writer.bytes().end(), bytes.begin(), bytes.end());
    }
    return std::move(writer.bytes());
}

std::optional<StoredTable> findTable(std::span<const uint8_t> file, std::string_view key) {
    const Index index = readIndex(file);
    for (const auto& [storedKey, table] : index.keys) {
        if (storedKey != key) continue;
        const TableEntry& entry = index.tables[table];
        StoredTable found{entry.planes, std::vector<uint16_t>(ColourTable::entryCount(entry.planes))};
        const std::span<const uint8_t> stored = file.subspan(entry.offset, found.entries.size() * sizeof(uint16_t));
        // Only the table asked for is checked, so damage to another does not stop this one from
        // being used.
        if (fnv1a(stored) != entry.checksum) throw std::runtime_error("a table's checksum does not match");
        for (size_t i = 0; i < found.entries.size(); ++i)
            found.entries[i] = static_cast<uint16_t>(stored[2 * i] | (stored[2 * i + 1] << 8));
        return found;
    }
    return std::nullopt;
}

std::vector<std::string> tableKeys(std::span<const uint8_t> file) {
    std::vector<std::string> keys;
    // The temporary index lives until the loop ends, and each key is copied out of the file's
    // bytes.
    for (const auto& entry : readIndex(file).keys) keys.emplace_back(entry.first);
    return keys;
}

}  // namespace inkband::host
