// The table file the build wrote holds every mode's table for every intent,
// equal to one built now. Slow (builds every table again): run in the
// release build only.
#include <gtest/gtest.h>

#include <set>

#include "host/colour/tablecache.h"
#include "host/colour/tablefile.h"

namespace inkband::host {
namespace {

TEST(hostTableFileBuilt, EveryModeAndIntentEqualsAFreshTable) {
    const modeinfo::InkModel& model = modeinfo::InkModel::builtIn();
    std::vector<std::string> warnings;
    TableCache::Config config(tableDataFolders());
    config.warn = [&](const std::string& message) { warnings.push_back(message); };
    TableCache cache(std::move(config));
    std::set<std::string> checked;
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes())
        for (Intent intent : {Intent::Perceptual, Intent::RelativeColorimetric, Intent::Saturation,
                              Intent::AbsoluteColorimetric}) {
            const SeparationSettings settings{.intent = intent};
            const InkSolver solver(mode, model, settings);
            const auto read = cache.get(mode, model, settings);
            if (!checked.insert(tableKey(solver, model, settings)).second) continue;
            EXPECT_TRUE(std::ranges::equal(read->entries(), ColourTable(solver).entries()))
                << mode.name() << " " << intentName(intent);
        }
    EXPECT_EQ(cache.built(), 0u);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

}  // namespace
}  // namespace inkband::host
