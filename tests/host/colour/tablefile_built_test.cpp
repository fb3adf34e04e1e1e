// The table file the build wrote holds every mode's table for every intent,
// equal to one built now: in every table the corners, the grey axis and a
// fifth of the other nodes (a different fifth from one table to the next),
// separated afresh. Slow even so: run in the release build only.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "host/colour/tablecache.h"
#include "host/colour/tablefile.h"

namespace inkband::host {
namespace {

// Whether the table of index `table` in the check checks node (r, g, b): every
// corner and grey, and every fifth node in scan order from an offset of the
// table's.
bool checked(size_t table, int r, int g, int b) {
    constexpr int kGrid = ColourTable::kGrid, kLast = kGrid - 1;
    const bool corner = (r == 0 || r == kLast) && (g == 0 || g == kLast) && (b == 0 || b == kLast);
    return corner || (r == g && g == b) || size_t((r * kGrid + g) * kGrid + b) % 5 == table % 5;
}

TEST(hostTableFileBuilt, EveryModeAndIntentEqualsAFreshTable) {
    const modeinfo::InkModel& model = modeinfo::InkModel::builtIn();
    std::vector<std::string> warnings;
    TableCache::Config config(tableDataFolders());
    config.warn = [&](const std::string& message) { warnings.push_back(message); };
    TableCache cache(std::move(config));
    std::set<std::string> seen;
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes())
        for (Intent intent : {Intent::Perceptual, Intent::RelativeColorimetric, Intent::Saturation,
                              Intent::AbsoluteColorimetric}) {
            const SeparationSettings settings{.intent = intent};
            const InkSolver solver(mode, model, settings);
            const auto read = cache.get(mode, model, settings);
            if (!seen.insert(tableKey(solver, model, settings)).second) continue;
            const size_t planes = solver.planes(), table = seen.size();
            ASSERT_EQ(read->entries().size(), ColourTable::entryCount(planes)) << mode.name();
            std::vector<uint16_t> fresh(planes);
            int differing = 0;
            auto stored = read->entries().begin();  // the nodes in scan order, red slowest
            for (int r = 0; r < ColourTable::kGrid; ++r)
                for (int g = 0; g < ColourTable::kGrid; ++g)
                    for (int b = 0; b < ColourTable::kGrid; ++b, stored += std::ptrdiff_t(planes)) {
                        if (!checked(table, r, g, b)) continue;
                        ColourTable::nodeEntries(solver, r, g, b, fresh);
                        differing += !std::equal(fresh.begin(), fresh.end(), stored);
                    }
            EXPECT_EQ(differing, 0) << mode.name() << " " << intentName(intent);
        }
    EXPECT_EQ(cache.built(), 0u);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

}  // namespace
}  // namespace inkband::host
