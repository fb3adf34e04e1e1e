// What the host shares between threads, for ThreadSanitizer: a colour job on
// several threads, one lcms2 transform used by many, and the table cache
// filled from several threads at once.
#include <gtest/gtest.h>

#include <thread>

#include "fixtures.h"
#include "host/colour/iccprofiles.h"
#include "host/print/job.h"
#include "host/colour/tablecache.h"
#include "host/pages/testpage.h"

namespace inkband::host {
namespace {

using Bytes = std::vector<uint8_t>;

const modeinfo::InkModel& model() { return modeinfo::InkModel::builtIn(); }

const modeinfo::ModeInfo& blackMode() {
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes())
        if (mode.sourcePlanes.size() == 1) return mode;
    throw std::logic_error("no black-only mode");
}

Bytes print(const modeinfo::ModeInfo& mode, int threads) {
    JobSettings settings;
    settings.mode = mode;
    settings.page = PageGeometry::of(*findPaper("a5"), 40, 3);
    settings.threads = threads;
    const PageSource pages[] = {testPageSource(mode), testPageSource(mode), testPageSource(mode)};
    Bytes stream;
    printJob(settings, pages, [&](std::span<const uint8_t> bytes) { stream.insert(stream.end(), bytes.begin(), bytes.end()); });
    return stream;
}

TEST(hostThreads, AColourJobOnThreadsGivesTheSameStream) {
    for (int inkSet : {1, 4}) {
        const modeinfo::ModeInfo& mode = test::modeOfInkSet(inkSet);
        EXPECT_EQ(print(mode, 3), print(mode, 1)) << "ink set " << inkSet;
    }
}

// One transform from sRGB to an output profile, applied by several threads
// at once, gives what it gives on one.
TEST(hostThreads, OneProfileTransformServesManyThreads) {
    const modeinfo::ModeInfo& mode = test::modeOfInkSet(1);
    const Bytes profile = modeProfile(mode, model(), {});
    const auto output = OutputProfile::fromBytes(profile, "profile 'test'", mode);
    const auto transform = srgbToOutput(*output, Intent::Perceptual);
    constexpr size_t kPixels = 4096;
    std::vector<uint16_t> rgb(kPixels * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint16_t(i * 2654435761u >> 16);
    std::vector<uint16_t> alone(kPixels * transform->outputChannels());
    transform->apply(rgb.data(), alone.data(), kPixels);
    std::vector<std::vector<uint16_t>> results(4, std::vector<uint16_t>(alone.size()));
    {
        std::vector<std::jthread> threads;
        for (auto& result : results) threads.emplace_back([&] { transform->apply(rgb.data(), result.data(), kPixels); });
    }
    for (const auto& result : results) EXPECT_EQ(result, alone);
}

// Threads asking for tables at once: each gets the right table, and the
// cache keeps no more than its bound in memory (tables in use stay valid).
TEST(hostThreads, TheTableCacheIsSharedWithinItsMemoryBound) {
    const modeinfo::ModeInfo& mode = blackMode();  // quick to build
    TableCache::Config config;
    config.memoryTables = 2;
    TableCache cache(config);
    const std::vector<SeparationSettings> settings = {{.inkLimit = 2.0}, {.inkLimit = 2.1}, {.inkLimit = 2.2}};
    std::vector<std::shared_ptr<const ColourTable>> seen(6);
    {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] { seen[i] = cache.get(mode, model(), settings[i % 3]); });
    }
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(std::ranges::equal(seen[i]->entries(), seen[i + 3]->entries()));
    EXPECT_GE(cache.built(), 3u);
    const size_t before = cache.built();
    for (const SeparationSettings& each : settings) cache.get(mode, model(), each);
    EXPECT_GT(cache.built(), before) << "more tables kept than the bound";
}

}  // namespace
}  // namespace inkband::host
