#include "host/colour/tablecache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "host/output/outputfile.h"
#include "host/colour/tablefile.h"

namespace inkband::host {
namespace {

namespace fs = std::filesystem;

// The built-in tables take a few MB; a file far larger is not ours.
constexpr off_t kMaxTableFileBytes = off_t{256} << 20;
constexpr const char* kCacheSuffix = ".ibt";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A file's bytes, mapped: a table file holds the tables of every mode and a
// job reads one, so only the pages of the index and that table are loaded.
// The files are replaced by renaming, never rewritten in place.
class MappedFile {
public:
    MappedFile(void* data, size_t size) : data_(data), size_(size) {}
    MappedFile(MappedFile&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile() {
        if (data_) ::munmap(data_, size_);
    }
    operator std::span<const uint8_t>() const { return {static_cast<const uint8_t*>(data_), data_ ? size_ : 0}; }

private:
    void* data_;
    size_t size_;
};

// The file's bytes; nullopt when there is no such file. Throws when it
// cannot be read or is no ordinary file of a plausible size.
std::optional<MappedFile> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxTableFileBytes)
        throw std::runtime_error(path + ": not a table file");
    const size_t size = static_cast<size_t>(info.st_size);
    if (size == 0) return MappedFile(nullptr, 0);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) throw std::runtime_error(path + ": cannot be read");
    return MappedFile(data, size);
}

bool startsWithFolder(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

fs::path ownExecutable() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
}

// Whether this program runs from the build tree it was built in (tests and
// tools not installed): only then are the build's tables its own.
bool runsFromBuildTree(const fs::path& self) {
    std::error_code error;
    const fs::path tree = fs::weakly_canonical(INKBAND_BUILD_TREE, error);
    return !error && startsWithFolder(self.string(), tree.string());
}

// Installed programs find the data of their own prefix, wherever the package
// or `cmake --install --prefix` put it: from PREFIX/bin and from the CUPS
// filter folder PREFIX/lib/cups/filter. Whoever may write there may replace
// the program itself.
constexpr const char* kDataFromProgram[] = {"../share/inkband", "../../../share/inkband"};

void defaultWarning(const std::string& message) {
    std::fprintf(stderr, "inkband: warning: %s\n", message.c_str());
}

// Marks a cache file as used now, for the least-recently-used trimming.
void touch(const std::string& path) {
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
}

}  // namespace

std::vector<std::string> tableDataFolders() {
    if (const std::string chosen = environment("INKBAND_DATA_DIR"); !chosen.empty()) return {chosen};
    const fs::path self = ownExecutable();
    std::vector<std::string> folders;
    if (!self.empty())
        for (const char* relative : kDataFromProgram) folders.push_back((self.parent_path() / relative).lexically_normal());
    folders.emplace_back(INKBAND_INSTALLED_DATA_DIR);
    if (!self.empty() && runsFromBuildTree(self)) folders.emplace_back(INKBAND_BUILD_DATA_DIR);
    return folders;
}

std::string userTableCacheFolder() {
    // The base directory rules: a relative XDG_CACHE_HOME is ignored.
    std::string base = environment("XDG_CACHE_HOME");
    if (base.empty() || base.front() != '/') {
        const std::string home = environment("HOME");
        if (home.empty() || home.front() != '/') return "";
        base = home + "/.cache";
    }
    return base + "/inkband/tables";
}

bool builtAtBuildTime(const modeinfo::InkModel& model, const SeparationSettings& settings) {
    const SeparationSettings defaults;
    return model.fingerprint() == modeinfo::InkModel::builtIn().fingerprint() &&
           settings.blackGeneration == defaults.blackGeneration && settings.inkLimit == defaults.inkLimit;
}

std::string cacheFileOf(const std::string& folder, const std::string& key) {
    char name[32];
    std::snprintf(name, sizeof name, "%016" PRIx64 "%s",
                  fnv1a({reinterpret_cast<const uint8_t*>(key.data()), key.size()}), kCacheSuffix);
    return folder + "/" + name;
}

void trimTableCache(const std::string& folder, uint64_t bound) {
    struct File {
        fs::path path;
        fs::file_time_type used;
        uint64_t size;
    };
    std::vector<File> files;
    uint64_t total = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code fileError;
        if (entry.path().extension() != kCacheSuffix || !entry.is_regular_file(fileError)) continue;
        const uint64_t size = entry.file_size(fileError);
        const fs::file_time_type used = entry.last_write_time(fileError);
        if (fileError) continue;  // removed by another process meanwhile
        files.push_back({entry.path(), used, size});
        total += size;
    }
    std::ranges::sort(files, {}, &File::used);
    for (const File& file : files) {
        if (total <= bound) break;
        fs::remove(file.path, error);  // another process may have removed it first
        total -= file.size;
    }
}

TableCache::TableCache(Config config) : config_(std::move(config)) {
    if (!config_.warn) config_.warn = defaultWarning;
}

TableCache& TableCache::shared() {
    static TableCache cache(Config(tableDataFolders(), userTableCacheFolder()));
    return cache;
}

size_t TableCache::built() const {
    std::lock_guard lock(mutex_);
    return built_;
}

std::shared_ptr<const ColourTable> TableCache::get(const modeinfo::ModeInfo& mode, const modeinfo::InkModel& model,
                                                   const SeparationSettings& settings) {
    const InkSolver solver(mode, model, settings);
    const std::string key = tableKey(solver, model, settings);
    std::promise<std::shared_ptr<const ColourTable>> promise;
    Future table;
    bool mine = false;
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[key];
        slot.lastUse = ++uses_;
        if (slot.table.valid()) {
            table = slot.table;
        } else {
            slot.table = promise.get_future().share();
            table = slot.table;
            mine = true;
            evictFromMemory();
        }
    }
    if (!mine) return table.get();
    // This caller fills the slot; others asking for the same table wait.
    try {
        promise.set_value(load(solver, key, builtAtBuildTime(model, settings)));
    } catch (...) {
        // Those waiting see the error; the next caller tries again.
        promise.set_exception(std::current_exception());
        std::lock_guard lock(mutex_);
        slots_.erase(key);
        return table.get();
    }
    std::lock_guard lock(mutex_);
    evictFromMemory();  // now that this table is ready, an older one may go
    return table.get();
}

void TableCache::evictFromMemory() {
    while (slots_.size() > config_.memoryTables) {
        auto oldest = slots_.end();
        for (auto at = slots_.begin(); at != slots_.end(); ++at) {
            const bool ready = at->second.table.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            if (ready && (oldest == slots_.end() || at->second.lastUse < oldest->second.lastUse)) oldest = at;
        }
        if (oldest == slots_.end()) return;  // all still being built
        slots_.erase(oldest);
    }
}

std::shared_ptr<const ColourTable> TableCache::load(const InkSolver& solver, const std::string& key, bool builtIn) {
    if (builtIn) return fromDataFolders(solver, key);
    return fromUserCache(solver, key);
}

std::shared_ptr<const ColourTable> TableCache::fromDataFolders(const InkSolver& solver, const std::string& key) {
    std::string looked;
    for (const std::string& folder : config_.dataFolders) looked += (looked.empty() ? "" : ", ") + folder;
    std::string problem = "no " + std::string(kTableFileName) + " in " + (looked.empty() ? "any folder" : looked);
    for (const std::string& folder : config_.dataFolders) {
        const std::string path = folder + "/" + kTableFileName;
        try {
            const std::optional<MappedFile> bytes = readFile(path);
            if (!bytes) continue;
            if (std::optional<StoredTable> stored = findTable(*bytes, key))
                return std::make_shared<const ColourTable>(solver.tones(), std::move(stored->entries));
            problem = path + " has no table for this separation (built by another version?)";
        } catch (const std::exception& error) {
            problem = path + ": " + error.what();
        }
    }
    warnOnce(problem + "; building the colour table, which takes a few seconds");
    return build(solver);
}

std::shared_ptr<const ColourTable> TableCache::fromUserCache(const InkSolver& solver, const std::string& key) {
    if (config_.cacheFolder.empty()) return build(solver);
    const std::string path = cacheFileOf(config_.cacheFolder, key);
    try {
        if (const std::optional<MappedFile> bytes = readFile(path)) {
            if (std::optional<StoredTable> stored = findTable(*bytes, key)) {
                touch(path);
                return std::make_shared<const ColourTable>(solver.tones(), std::move(stored->entries));
            }
        }
    } catch (const std::exception& error) {
        warnOnce(std::string(error.what()) + "; building the colour table again");
    }
    std::shared_ptr<const ColourTable> table = build(solver);
    try {
        std::error_code error;
        fs::create_directories(config_.cacheFolder, error);
        const KeyedTable keyed{key, {table->planes(), {table->entries().begin(), table->entries().end()}}};
        OutputTarget target(path);
        target.write(encodeTables({&keyed, 1}));
        target.commit();
        trimTableCache(config_.cacheFolder, config_.cacheBytes);
    } catch (const std::exception& error) {
        warnOnce("cannot keep the colour table in " + config_.cacheFolder + ": " + error.what());
    }
    return table;
}

std::shared_ptr<const ColourTable> TableCache::build(const InkSolver& solver) {
    auto table = std::make_shared<const ColourTable>(solver);
    std::lock_guard lock(mutex_);
    ++built_;
    return table;
}

void TableCache::warnOnce(const std::string& message) {
    std::call_once(warned_, [&] { config_.warn(message); });
}

std::shared_ptr<const ColourTable> ColourTable::forMode(const modeinfo::ModeInfo& mode,
                                                        const modeinfo::InkModel& model,
                                                        const SeparationSettings& settings) {
    // One plane (the K-only set) is a function of lightness alone: its table
    // is computed faster than a table file is read, so none is read or kept.
    if (mode.sourcePlanes.size() == 1) return std::make_shared<const ColourTable>(InkSolver(mode, model, settings));
    return TableCache::shared().get(mode, model, settings);
}

}  // namespace inkband::host
