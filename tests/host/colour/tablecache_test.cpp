// Colour tables on disk: the file format refuses every damage, the table
// cache reads what the build wrote and what it cached itself, rebuilds what
// it cannot trust with one warning, and stays sound when processes share it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "host/colour/tablecache.h"
#include "host/colour/tablefile.h"
#include "support/tempdir.h"

namespace inkband::host {
namespace {

namespace fs = std::filesystem;

const modeinfo::InkModel& model() { return modeinfo::InkModel::builtIn(); }

// Takes the first usable mode of the ink set that has at least three source planes, so a
// single-plane mode of the same set is passed over. The reference points into the list
// usableModes() gives and is good only as long as that list is.
const modeinfo::ModeInfo& colourMode(int inkSet) {
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes())
        if (mode.inkSet == inkSet && mode.sourcePlanes.size() >= 3) return mode;
    throw std::logic_error("no colour mode");
}

const modeinfo::ModeInfo& blackMode() {
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes())
        if (mode.sourcePlanes.size() == 1) return mode;
    throw std::logic_error("no black-only mode");
}

constexpr Intent kIntents[] = {Intent::Perceptual, Intent::RelativeColorimetric, Intent::Saturation,
                               Intent::AbsoluteColorimetric};

// A file that cannot be opened reads as an empty vector, not as an error.
std::vector<uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
// closed before the caller goes on to read it. An existing file is replaced.
void writeAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Entries run seed, seed + 7, seed + 14 and so on, wrapping at 65536. The same planes and seed
// give equal tables; another seed changes every entry, so a table returned for the wrong key shows
// at once.
StoredTable tableOf(size_t planes, uint16_t seed) {
    StoredTable table{planes, std::vector<uint16_t>(ColourTable::entryCount(planes))};
    for (size_t i = 0; i < table.entries.size(); ++i) table.entries[i] = uint16_t(i * 7 + seed);
    return table;
}

// A cache that records its warnings.
struct Recorded {
    std::vector<std::string> warnings;
    // Declared after warnings, so the list exists before the cache can warn and outlives it.
    TableCache cache;

    // The warn callback has to be in the config before the cache is constructed from it, hence the
    // lambda run in the initialiser. The callback holds this object's address, so a Recorded must
    // stay where it was built: a copy or move would leave it writing to the old one.
    explicit Recorded(TableCache::Config config)
        : cache([&] {
              config.warn = [this](const std::string& message) { warnings.push_back(message); };
              return std::move(config);
          }()) {}
};

bool sameEntries(const ColourTable& a, const ColourTable& b) {
    return std::ranges::equal(a.entries(), b.entries());
}

TEST(hostTableFile, KeysFindTheirTablesAndEqualTablesAreStoredOnce) {
    // Tables a and c are equal, b differs in planes and seed.
    const std::vector<KeyedTable> tables = {{"a", tableOf(4, 1)}, {"b", tableOf(6, 2)}, {"c", tableOf(4, 1)}};
    const std::vector<uint8_t> file = encodeTables(tables);
    const size_t oneTable = ColourTable::entryCount(4) * 2;
    // The right side is the bare entries of all three tables at two bytes each. A file that stored
    // c apart from a would reach it even without an index.
    EXPECT_LT(file.size(), 2 * oneTable + ColourTable::entryCount(6) * 2) << "equal tables stored twice";
    for (const KeyedTable& keyed : tables) {
        const std::optional<StoredTable> found = findTable(file, keyed.key);
        ASSERT_TRUE(found) << keyed.key;
        EXPECT_EQ(found->planes, keyed.table.planes);
        EXPECT_EQ(found->entries, keyed.table.entries);
    }
    // An unknown key in a sound file is an empty result, not an exception.
    EXPECT_FALSE(findTable(file, "d"));
    EXPECT_EQ(tableKeys(file), (std::vector<std::string>{"a", "b", "c"}));
}

// Every byte of a small file changed, and every length cut: an error or (for
// a byte of a table no key is asked for) the right table, never another.
TEST(hostTableFile, DamageIsAlwaysFound) {
    const std::vector<KeyedTable> tables = {{"key one", tableOf(1, 3)}, {"key two", tableOf(2, 4)}};
    const std::vector<uint8_t> file = encodeTables(tables);
    // The stride is odd, so the sampled positions fall on the low and the high bytes of 16-bit
    // entries in turn.
    const size_t stride = 97;  // every byte of the index, a sample of the amounts
    for (size_t at = 0; at < file.size(); at += at < 200 ? 1 : stride) {
        std::vector<uint8_t> damaged = file;
        damaged[at] ^= 0x20;
        for (const KeyedTable& keyed : tables) {
            try {
                const std::optional<StoredTable> found = findTable(damaged, keyed.key);
                // No result is accepted as well as an exception: a change inside a key can make
                // that key simply not found. Only wrong entries fail the test.
                if (found) {
                    EXPECT_EQ(found->entries, keyed.table.entries) << "byte " << at;
                }
            } catch (const std::runtime_error&) {
            }
        }
    }
    // The last length lacks a single byte, and the first table must still be refused, so the whole
    // file's length has to be checked, not just the part asked for.
    for (size_t length : {size_t(0), size_t(7), size_t(30), file.size() / 2, file.size() - 1})
        EXPECT_THROW(findTable(std::span(file).first(length), "key one"), std::runtime_error) << length;
}

TEST(hostTableFile, AnotherVersionIsRefusedByName) {
    std::vector<uint8_t> file = encodeTables(std::vector<KeyedTable>{{"k", tableOf(1, 0)}});
    // Byte 8 belongs to the version number, which must be reported as such and not as general
    // damage.
    file[8] = 99;
    try {
        findTable(file, "k");
        FAIL() << "read a file of another version";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("version 99"), std::string::npos) << error.what();
    }
}

// The key changes with whatever changes the table.
TEST(hostTableFile, KeysDifferWhereTablesDiffer) {
    std::set<std::string> keys;
    size_t asked = 0;
    for (int inkSet : {1, 3, 4, 5, 6})
        for (Intent intent : kIntents) {
            const SeparationSettings settings{.intent = intent};
            keys.insert(tableKey(InkSolver(colourMode(inkSet), model(), settings), model(), settings));
            ++asked;
        }
    // Each of these changes one setting from its default on ink set 1, which the loop above has
    // already keyed with default settings, so the new keys must differ from those too.
    for (const SeparationSettings& settings : {SeparationSettings{.blackGeneration = 0.5}, SeparationSettings{.inkLimit = 2.5}}) {
        keys.insert(tableKey(InkSolver(colourMode(1), model(), settings), model(), settings));
        ++asked;
    }
    // Five ink sets by four intents and the two variants: 22 keys, none equal to another.
    EXPECT_EQ(keys.size(), asked);
}

class hostTableCache : public ::testing::Test {
protected:
    test::TempDir dir;
    const modeinfo::ModeInfo& mode = colourMode(3);
    const SeparationSettings custom{.inkLimit = 2.2};  // not built with the project

    fs::path installedFile() const {
        for (const std::string& folder : tableDataFolders())
            if (fs::exists(fs::path(folder) / kTableFileName)) return fs::path(folder) / kTableFileName;
        throw std::runtime_error("the build wrote no table file");
    }
    // Neither folder is created here. A test that wants a table file in data must put it there;
    // otherwise the cache meets a missing one.
    TableCache::Config config() const { return TableCache::Config({dir.file("data")}, dir.file("cache")); }
};

TEST_F(hostTableCache, BuiltInTablesAreReadNotBuilt) {
    fs::create_directories(dir / "data");
    fs::copy_file(installedFile(), dir / "data" / kTableFileName);
    Recorded recorded(config());
    const auto table = recorded.cache.get(mode, model(), {});
    EXPECT_EQ(recorded.cache.built(), 0u);
    EXPECT_TRUE(recorded.warnings.empty());
    // Compares the pointers, not the entries: the second call must hand out the very same table.
    EXPECT_EQ(recorded.cache.get(mode, model(), {}), table) << "not kept in memory";
    EXPECT_FALSE(fs::exists(dir / "cache")) << "built-in tables went into the user's cache";
}

// Missing, damaged, truncated, another version, stale (a key of another
// separation): the table is built, the same as the good file's, with one
// warning however many tables are asked for.
TEST_F(hostTableCache, UntrustedFilesAreRebuiltWithOneWarning) {
    const std::vector<uint8_t> good = readAll(installedFile());
    std::vector<uint8_t> stale = encodeTables(std::vector<KeyedTable>{{"model another", tableOf(4, 9)}});
    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> bytes;
    };
    // An empty optional means that no file is written at all.
    std::vector<Case> cases = {{"missing", std::nullopt}, {"truncated", std::vector(good.begin(), good.begin() + 100)},
                               {"stale", stale}};
    std::vector<uint8_t> damaged = good;
    damaged[40] ^= 1;  // in the first key
    cases.push_back({"damaged", damaged});
    std::vector<uint8_t> version = good;
    version[8] += 1;
    cases.push_back({"version", version});
    // Reads the build's own file and is given no cache folder; its built count must stay 0, so it
    // serves as the truth for each case.
    Recorded reference(TableCache::Config({installedFile().parent_path().string()}));
    for (const Case& c : cases) {
        // A new folder for each case, so that no file of an earlier case is found in the "missing"
        // one.
        test::TempDir data;
        if (c.bytes) writeAll(data / kTableFileName, *c.bytes);
        Recorded recorded(TableCache::Config({data.path().string()}, dir.file("cache")));
        // Black-only tables: quick to build.
        for (Intent intent : {Intent::Perceptual, Intent::RelativeColorimetric}) {
            const auto table = recorded.cache.get(blackMode(), model(), {.intent = intent});
            EXPECT_TRUE(sameEntries(*table, *reference.cache.get(blackMode(), model(), {.intent = intent}))) << c.what;
        }
        EXPECT_EQ(recorded.warnings.size(), 1u) << c.what;
        // The cases share one cache folder, so building two tables in each of them also shows that
        // rebuilt built-in tables are not kept there for the next.
        EXPECT_EQ(recorded.cache.built(), 2u) << c.what;
        EXPECT_EQ(reference.cache.built(), 0u);
    }
}

TEST_F(hostTableCache, CustomTablesAreCachedOnDisk) {
    std::shared_ptr<const ColourTable> first;
    {
        // This cache is gone at the end of the block, so the next one can have the table from disk
        // only. The table itself lives on through the shared pointer.
        Recorded recorded(config());
        first = recorded.cache.get(blackMode(), model(), custom);
        EXPECT_EQ(recorded.cache.built(), 1u);
    }
    const auto files = std::distance(fs::directory_iterator(dir / "cache"), fs::directory_iterator());
    EXPECT_EQ(files, 1) << "one file, no temporary one left";
    Recorded again(config());
    EXPECT_TRUE(sameEntries(*again.cache.get(blackMode(), model(), custom), *first));
    EXPECT_EQ(again.cache.built(), 0u);
    // The data folder does not exist in this test, yet a table found in the cache folder must come
    // without a warning.
    EXPECT_TRUE(again.warnings.empty());
}

TEST_F(hostTableCache, ADamagedCacheFileIsRebuiltWithAWarning) {
    std::shared_ptr<const ColourTable> first = Recorded(config()).cache.get(blackMode(), model(), custom);
    // The folder holds just the file written by the line above, so its first entry is that file.
    const fs::path file = fs::directory_iterator(dir / "cache")->path();
    std::vector<uint8_t> bytes = readAll(file);
    bytes[bytes.size() / 2] ^= 0x40;
    writeAll(file, bytes);
    Recorded again(config());
    EXPECT_TRUE(sameEntries(*again.cache.get(blackMode(), model(), custom), *first));
    EXPECT_EQ(again.cache.built(), 1u);
    EXPECT_EQ(again.warnings.size(), 1u);
    // A third cache shows that the second one replaced the damaged file and did not merely build
    // the table in memory.
    Recorded third(config());
    third.cache.get(blackMode(), model(), custom);
    EXPECT_EQ(third.cache.built(), 0u) << "the rebuilt table was not stored";
}

// Two processes building the same table at once: one good file, no
// temporary file, and both got the right table.
TEST_F(hostTableCache, TwoProcessesFillingTheCacheLeaveOneGoodFile) {
    // Separated before the fork and without a cache, so each child inherits a copy to compare with
    // that owes nothing to the files under test.
    const auto fresh = std::make_shared<const ColourTable>(InkSolver(mode, model(), custom));
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TableCache cache(config());
            const bool same = std::ranges::equal(cache.get(mode, model(), custom)->entries(), fresh->entries());
            // _exit skips destructors and exit handlers, so a child neither removes the temporary
            // folder that its parent and sibling still use nor goes on as a second test run. A
            // built count of 0 is right when the sibling's file was already there.
            _exit(same && cache.built() <= 1 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal fails as well as one that reports a mismatch.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir / "cache")) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const std::vector<uint8_t> bytes = readAll(files[0]);
    ASSERT_EQ(tableKeys(bytes).size(), 1u);
    const std::optional<StoredTable> stored = findTable(bytes, tableKeys(bytes)[0]);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::ranges::equal(stored->entries, fresh->entries()));
}

TEST_F(hostTableCache, TheCacheKeepsTheMostRecentlyUsedWithinItsBound) {
    fs::create_directories(dir / "cache");
    const std::vector<uint8_t> bytes(1000, 1);
    for (int i = 0; i < 5; ++i) {
        const fs::path file = dir / "cache" / ("t" + std::to_string(i) + ".ibt");
        writeAll(file, bytes);
        // Ages run from ten hours for t0 down to six for t4, set explicitly because files written
        // in quick succession could share a time.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    writeAll(dir / "cache" / "other", bytes);  // not a table: left alone
    // t4 and t3 take 2000 bytes and t2 would make 3000, over the bound. The file "other" does not
    // count towards it: with its 1000 bytes only t4 would fit.
    trimTableCache(dir.file("cache"), 2500);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "cache")) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"t3.ibt", "t4.ibt", "other"}));
}

}  // namespace
}  // namespace inkband::host
