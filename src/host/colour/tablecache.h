// Where a mode's colour table comes from, cheapest first:
//   1. memory: tables already used by this process (a bounded number kept;
//      one being built keeps waiting only the callers that need that table);
//   2. the built-in ink model's tables, built when the project is built and
//      installed under share/inkband (tablefile.h);
//   3. the user's table cache, for other ink models and settings, under
//      $XDG_CACHE_HOME/inkband/tables (or ~/.cache/inkband/tables): one file
//      per key, written under a temporary name and renamed, bounded in size
//      by removing the least recently used;
//   4. built from the ink model (a second or more), and stored as above.
// A table file that is damaged, stale or of another version is never used:
// the table is built instead, with one warning per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/colour/colourtoink.h"

namespace inkband::host {

// The built-in tables' file in a data folder.
inline constexpr const char* kTableFileName = "colour-tables.ibt";

// Folders searched for the built-in tables: $INKBAND_DATA_DIR alone when it
// is set; otherwise the installed folder and, for a program run from the
// build tree it was built in, the build's own.
std::vector<std::string> tableDataFolders();
// The user's table cache, or empty when there is no home to put it in.
std::string userTableCacheFolder();

// Whether the build writes the table of these settings of the built-in
// model: the default black generation and ink limit, every intent.
bool builtAtBuildTime(const modeinfo::InkModel& model, const SeparationSettings& settings);

class TableCache {
public:
    struct Config {
        explicit Config(std::vector<std::string> folders = {}, std::string cache = {})
            : dataFolders(std::move(folders)), cacheFolder(std::move(cache)) {}
        std::vector<std::string> dataFolders;
        std::string cacheFolder;  // empty: no disk cache
        size_t memoryTables = kMemoryTables;
        uint64_t cacheBytes = kCacheBytes;
        std::function<void(const std::string&)> warn;  // default: standard error
    };
    // Tables kept in memory: every mode of a printer with room to spare
    // (each is about 1 MB with its linearisation).
    static constexpr size_t kMemoryTables = 16;
    // The disk cache's bound: a few hundred tables.
    static constexpr uint64_t kCacheBytes = uint64_t{32} << 20;

    explicit TableCache(Config config);
    // The process's cache, configured from the environment.
    static TableCache& shared();

    std::shared_ptr<const ColourTable> get(const modeinfo::ModeInfo& mode, const modeinfo::InkModel& model,
                                           const SeparationSettings& settings);

    // How many tables were built here rather than read (tests).
    size_t built() const;

private:
    using Future = std::shared_future<std::shared_ptr<const ColourTable>>;
    struct Slot {
        Future table;
        uint64_t lastUse = 0;
    };

    std::shared_ptr<const ColourTable> load(const InkSolver& solver, const std::string& key, bool builtIn);
    std::shared_ptr<const ColourTable> fromDataFolders(const InkSolver& solver, const std::string& key);
    std::shared_ptr<const ColourTable> fromUserCache(const InkSolver& solver, const std::string& key);
    std::shared_ptr<const ColourTable> build(const InkSolver& solver);
    void warnOnce(const std::string& message);
    void evictFromMemory();

    Config config_;
    mutable std::mutex mutex_;
    std::map<std::string, Slot> slots_;
    uint64_t uses_ = 0;
    size_t built_ = 0;
    std::once_flag warned_;
};

// The user's cache file of a key in `folder`.
std::string cacheFileOf(const std::string& folder, const std::string& key);
// Removes the least recently used files of the cache in `folder` until the
// rest take at most `bound` bytes.
void trimTableCache(const std::string& folder, uint64_t bound);

}  // namespace inkband::host
