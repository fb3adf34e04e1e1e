// Round trip: random pages go through the module's public C interface, the
// stream comes back through the decoder, and every plane row must be what the
// host's row implies. One mode of every plane layout of every ink set, in the
// standard sequence and in direct mode.
//
// The seed is drawn per test; a failure prints it, and INKBAND_TEST_SEED=<n>
// replays it (tests/support/seed.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "host.h"
#include "reference.h"
#include "stream/stream.h"
#include "support/seed.h"

namespace inkband::modeinfo {
// Test names and failure messages show a mode by its name.
void PrintTo(const ModeInfo& mode, std::ostream* out) { *out << mode.name(); }
}  // namespace inkband::modeinfo

namespace inkband::test {
namespace {

using modeinfo::ModeInfo;
using PlaneRows = std::map<int32_t, Bytes>;
using PageRows = std::map<uint8_t, PlaneRows>;  // by plane letter

// The decoder must report this block height for every page, and the random gaps are sized in
// multiples of it.
constexpr int32_t kRowsPerBlock = 16;
// The last of these streams is the one that gets the long skip.
constexpr int kStreamsPerMode = 3;
constexpr int32_t kLongestSkip = 32767;  // blocks one skip command can move

// ---- Random pages -------------------------------------------------------------

class PageMaker {
public:
    // Keeps a reference to `mode`, which must outlive the maker. All choices come from one
    // generator, so adding or reordering a draw changes everything after it for a given seed.
    PageMaker(const ModeInfo& mode, uint32_t seed) : mode_(mode), random_(seed) {}

    std::vector<TestPage> pages(bool withLongSkip) {
        std::vector<TestPage> result(static_cast<size_t>(between(2, 4)));
        // `this->` is needed because the loop variable hides the method of the same name.
        for (TestPage& page : result) page = this->page();
        // Comes after all pages are drawn, so the flag leaves those pages as they would be without
        // it.
        if (withLongSkip) addLongSkip(result.back());
        return result;
    }

private:
    // Both ends are included, and `low` must not exceed `high`.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    uint8_t anyByte() { return static_cast<uint8_t>(between(0, 255)); }
    uint8_t inkedByte() { return static_cast<uint8_t>(between(1, 255)); }

    TestPage page() {
        TestPage page;
        page.lineWidth = static_cast<int16_t>(chance(30) ? between(1, 40) : between(41, 1500));
        int32_t y = chance(50) ? 0 : between(0, 100);
        const int rows = between(1, 40);
        for (int i = 0; i < rows; ++i) {
            page.rows.push_back(row(page.lineWidth, y));
            // A gap is at least 1, so rows come in rising order and no two share a y, which the
            // maps keyed by y depend on.
            y += gap();
        }
        return page;
    }

    // Mostly the next row, else a step of up to one block (2 to 16 rows), a few blocks (17 to 96),
    // or a long stretch of 800 to 48,015 rows that need not end on a block boundary.
    int32_t gap() {
        const int kind = between(1, 100);
        if (kind <= 55) return 1;
        if (kind <= 75) return between(2, kRowsPerBlock);
        if (kind <= 90) return between(kRowsPerBlock + 1, 6 * kRowsPerBlock);
        return between(50, 3000) * kRowsPerBlock + between(0, kRowsPerBlock - 1);
    }

    // A gap wider than one skip command can cover, before a last inked row.
    void addLongSkip(TestPage& page) {
        // Needs a page that already has a row, which page() provides. The step is 32,768 to 32,807
        // blocks, or 524,288 to 524,912 rows.
        SourceRow last = row(page.lineWidth, page.rows.back().y + (kLongestSkip + between(1, 40)) *
                                                                      kRowsPerBlock);
        // Replaces whatever row() drew for the first plane, even an absent one. Without certain
        // ink here the last row could be blank, and nothing would call for the skip.
        PlaneRow& full = last.planes[0].emplace();
        full.width = page.lineWidth;
        full.data = content(rowBytes(page.lineWidth, mode_.sourcePlanes[0].bits));
        full.data[0] = 0x11;  // ink at every depth and after the level split
        page.rows.push_back(last);
    }

    SourceRow row(int16_t lineWidth, int32_t y) {
        SourceRow row;
        row.y = y;
        for (size_t i = 0; i < mode_.sourcePlanes.size(); ++i) {
            if (chance(15)) {
                // An absent plane still takes its place, since planes are matched to the mode's
                // source planes by index.
                row.planes.emplace_back();
                continue;
            }
            row.planes.push_back(plane(lineWidth, mode_.sourcePlanes[i].bits));
        }
        return row;
    }

    PlaneRow plane(int16_t lineWidth, int bits) {
        PlaneRow plane;
        const int width = chance(50) ? lineWidth : between(0, lineWidth);
        plane.width = static_cast<int16_t>(width);
        // A start equal to the width leaves no live pixel, so the plane is blank whatever its
        // bytes hold.
        plane.start = static_cast<int16_t>(chance(60) ? 0 : chance(15) ? width : between(0, width));
        const bool split = mode_.inkSet == 6;
        // Ink set 6 takes no live range that ends before it starts.
        const int widestMargin = split ? width - plane.start : width;
        // At width 100 and start 80, ink set 6 gets a margin of at most 20. The other sets may get
        // up to 100, which puts the live end before the start.
        plane.rightMargin = static_cast<int16_t>(chance(60) ? 0 : between(0, widestMargin));
        plane.data = content(rowBytes(width, bits));
        return plane;
    }

    // The host's buffer for a row of `width` pixels; never empty.
    static size_t rowBytes(int width, int bits) {
        // Rounds up to whole bytes: 9 pixels at 1 bit take 2. Width 0 still gives 1, because
        // content() draws positions from 0 to size - 1.
        return std::max<size_t>(static_cast<size_t>((width * bits + 7) / 8), 1);
    }

    // Blank stretches, runs, unlike neighbours and pairs, around an inked stretch;
    // the margins may hold bytes that are not to be printed.
    Bytes content(size_t size) {
        Bytes data(size, 0);
        // Scatters noise over the whole buffer first. The stretches below overwrite only first to
        // last, so the noise survives on both sides.
        if (chance(40))
            for (uint8_t& byte : data) byte = chance(50) ? anyByte() : 0;
        // Leaves some rows all zero, or with nothing but the noise.
        if (chance(10)) return data;
        const size_t first = static_cast<size_t>(between(0, static_cast<int>(size) - 1));
        const size_t last = static_cast<size_t>(between(static_cast<int>(first), static_cast<int>(size) - 1));
        // `last` is inclusive and fillStretch takes an exclusive end. It fills at least one byte
        // per call, so the loop ends.
        for (size_t i = first; i <= last;) i = fillStretch(data, i, last + 1);
        return data;
    }

    size_t fillStretch(Bytes& data, size_t at, size_t end) {
        // Cut at `end`, which must lie beyond `at`, or the length would be 0 or wrap around.
        const size_t length = std::min<size_t>(static_cast<size_t>(between(1, 300)), end - at);
        const int kind = between(1, 4);
        const uint8_t value = inkedByte();
        for (size_t i = 0; i < length; ++i) {
            uint8_t& byte = data[at + i];
            switch (kind) {
                case 1: byte = 0; break;                                       // blank
                case 2: byte = value; break;                                   // run
                // Wraps modulo 256, so 254 is followed by 255, 0 and 1: a stretch can hold single
                // zero bytes that belong to the row.
                case 3: byte = static_cast<uint8_t>(value + i); break;         // unlike neighbours
                // With value 7 the bytes run 7, 7, 8, 8, 9, 9.
                default: byte = static_cast<uint8_t>(value + i / 2); break;    // pairs
            }
        }
        return at + length;
    }

    const ModeInfo& mode_;
    std::mt19937 random_;
};

// ---- Expected and decoded rows --------------------------------------------------

struct Expectation {
    std::vector<PageRows> pages;
    std::vector<std::vector<SourceRow>> rowsAfter;  // host rows after the calls
};

// Runs each host row through expectedRow and files its outputs by plane letter and y. A blank row
// adds nothing to `rows` but still gets its entry in `after`, so that `rowsAfter` keeps the order
// and indices of the page's rows.
Expectation expectationOf(const ModeInfo& mode, const std::vector<TestPage>& pages) {
    Expectation expected;
    for (const TestPage& page : pages) {
        PageRows rows;
        std::vector<SourceRow> after;
        for (const SourceRow& row : page.rows) {
            ExpectedRow result = expectedRow(mode, row);
            // Output j belongs to the mode's output plane j. Empty outputs are left out, so a
            // plane without ink has no key at all.
            for (size_t j = 0; j < result.outputs.size(); ++j)
                if (!result.outputs[j].empty())
                    rows[mode.outputPlanes[j].letter][row.y] = std::move(result.outputs[j]);
            after.push_back(SourceRow{row.y, std::move(result.sourcesAfter)});
        }
        expected.pages.push_back(std::move(rows));
        expected.rowsAfter.push_back(std::move(after));
    }
    return expected;
}

PageRows rowsOf(const stream::Page& page) {
    PageRows rows;
    // Planes without rows are dropped as in expectationOf; an empty entry on one side would make
    // the maps unequal.
    for (const stream::PlaneImage& plane : page.planes)
        if (!plane.rows.empty()) rows[plane.letter] = plane.rows;
    return rows;
}

// Reports the first difference in order of letter, row and byte. It walks the union of both sides'
// keys, so a plane or row found on one side only is reported too.
std::string describeMismatch(const PageRows& expected, const PageRows& got) {
    std::set<uint8_t> letters;
    for (const auto& entry : expected) letters.insert(entry.first);
    for (const auto& entry : got) letters.insert(entry.first);
    for (uint8_t letter : letters) {
        // Outlives the two references below, which may bind to it.
        const PlaneRows none;
        const PlaneRows& want = expected.count(letter) ? expected.at(letter) : none;
        const PlaneRows& have = got.count(letter) ? got.at(letter) : none;
        std::set<int32_t> ys;
        for (const auto& entry : want) ys.insert(entry.first);
        for (const auto& entry : have) ys.insert(entry.first);
        for (int32_t y : ys) {
            const Bytes a = want.count(y) ? want.at(y) : Bytes{};
            const Bytes b = have.count(y) ? have.at(y) : Bytes{};
            if (a == b) continue;
            std::string text = "plane " + stream::planeLabel(letter) + " row " + std::to_string(y) +
                               ": expected " + std::to_string(a.size()) + " bytes, decoded " +
                               std::to_string(b.size());
            for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
                // -1 stands for a byte past the end and cannot equal a real one. If the decoded
                // row has one byte more than the 3 expected, the text names byte 3 and "-1 vs" its
                // value.
                const int wa = i < a.size() ? a[i] : -1, wb = i < b.size() ? b[i] : -1;
                if (wa != wb)
                    return text + "; first difference at byte " + std::to_string(i) + ": " +
                           std::to_string(wa) + " vs " + std::to_string(wb);
            }
            return text;
        }
    }
    // Also reached when the maps differ only by an empty row or plane, since a missing row is read
    // as empty above.
    return "no difference";
}

// Enough because expectationOf adds a letter only along with a row that has ink.
bool hasInk(const PageRows& rows) { return !rows.empty(); }

// ---- The test -------------------------------------------------------------------

// One usable mode per ink set, level table set and plane layout.
std::vector<ModeInfo> modesToCover() {
    std::vector<ModeInfo> chosen;
    std::set<std::vector<int>> seen;
    for (const ModeInfo& mode : modeinfo::usableModes()) {
        std::vector<int> layout{mode.inkSet, mode.levelTableSet};
        for (const modeinfo::SourcePlane& plane : mode.sourcePlanes) layout.push_back(plane.bits);
        // insert() reports whether the key is new, so the first mode with a layout stands for all
        // later ones that share it.
        if (seen.insert(layout).second) chosen.push_back(mode);
    }
    return chosen;
}

class streamRoundTrip : public ::testing::TestWithParam<ModeInfo> {
protected:
    static stream::DecodedStream decode(const Bytes& bytes) {
        stream::DecodeOptions options;
        // The farthest row one page can have is 100 + 39 * 48,015 + 524,912 = 2,397,597; the limit
        // set here is 4,194,304.
        options.maxRows = int64_t{4} << 20;  // room for the skips of more than 32,767 blocks
        return stream::decodeStream(bytes, options);
    }

    void checkDecoded(const Bytes& bytes, const Expectation& expected, const char* sequence) {
        SCOPED_TRACE(sequence);
        const stream::DecodedStream decoded = decode(bytes);
        // Fatal, as are the page counts: the loop below indexes both lists by the same p.
        ASSERT_TRUE(decoded.ok()) << decoded.error->describe();
        ASSERT_EQ(decoded.pages.size(), expected.pages.size());
        size_t pageStart = 0;  // the pages cover the stream, every byte in one page
        for (size_t p = 0; p < expected.pages.size(); ++p) {
            EXPECT_EQ(decoded.pages[p].offset, pageStart) << "page " << p;
            // Each page must start where the one before ended, and the check after the loop ties
            // the last end to the stream's length.
            pageStart = decoded.pages[p].end;
            EXPECT_EQ(decoded.pages[p].blockHeight, kRowsPerBlock);
            const PageRows got = rowsOf(decoded.pages[p]);
            // Compared as a bool so that a failure prints the first difference instead of both
            // maps.
            EXPECT_TRUE(got == expected.pages[p])
                << "page " << p << ": " << describeMismatch(expected.pages[p], got);
        }
        EXPECT_EQ(pageStart, bytes.size());
    }

    // For ink sets 1 to 5 the expected rows are plain copies of the input, so this checks that the
    // module left the host's buffers alone. For set 6 it checks the cleared pixels and bytes.
    void checkHostRows(const JobRun& run, const Expectation& expected) {
        ASSERT_EQ(run.rowsAfter.size(), expected.rowsAfter.size());
        for (size_t p = 0; p < run.rowsAfter.size(); ++p)
            for (size_t r = 0; r < run.rowsAfter[p].size(); ++r)
                for (size_t i = 0; i < run.rowsAfter[p][r].planes.size(); ++i) {
                    const auto& got = run.rowsAfter[p][r].planes[i];
                    const auto& want = expected.rowsAfter[p][r].planes[i];
                    // A plane the host did not supply has no buffer to compare.
                    if (!got) continue;
                    EXPECT_EQ(got->data, want->data) << "page " << p << " row y "
                                                     << run.rowsAfter[p][r].y << " source plane " << i;
                }
    }
};

TEST_P(streamRoundTrip, DecodedRowsMatchTheHostRows) {
    const ModeInfo& mode = GetParam();
    const uint32_t runSeed = test::seed();
    for (int s = 0; s < kStreamsPerMode; ++s) {
        // `s` stays below 131, so modes with different row indices never share a page seed within
        // a run: index 2 adds 262 to 264, index 3 adds 393 to 395.
        const uint32_t seed = runSeed + static_cast<uint32_t>(mode.rowIndex * 131 + s);
        SCOPED_TRACE("mode " + mode.name() + " stream " + std::to_string(s) + " (page seed " +
                     std::to_string(seed) + ")");
        PageMaker maker(mode, seed);
        std::vector<TestPage> pages;
        Expectation expected;
        do {  // every page needs ink, or it has no raster to tell it from the next
            // A retry goes on with the same generator and so draws new pages; a maker built again
            // from the seed would repeat the rejected ones.
            pages = maker.pages(s == kStreamsPerMode - 1);
            expected = expectationOf(mode, pages);
        } while (!std::all_of(expected.pages.begin(), expected.pages.end(), hasInk));

        JobRun standard;
        runJob(mode, pages, Sequence::Standard, standard);
        // A fatal assertion inside runJob leaves only that function, so the test has to stop
        // itself before it reads a partial run.
        if (HasFatalFailure()) return;
        checkDecoded(standard.stream, expected, "standard sequence");
        checkHostRows(standard, expected);

        JobRun direct;
        runJob(mode, pages, Sequence::Direct, direct);
        // Looks at the whole test so far, so a fatal failure in the standard sequence's checks
        // ends it here as well.
        if (HasFatalFailure()) return;
        // back() on an empty stream is undefined, so this comes first and is fatal.
        ASSERT_FALSE(direct.stream.empty());
        EXPECT_EQ(direct.stream.back(), 0x0C);
        // Both sequences are held to the one expectation, so they must decode to the same rows.
        checkDecoded(direct.stream, expected, "direct mode");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPlaneLayout, streamRoundTrip, ::testing::ValuesIn(modesToCover()),
                         [](const ::testing::TestParamInfo<ModeInfo>& param) {
                             std::string name = "set" + std::to_string(param.param.inkSet) + "_" +
                                                param.param.name();
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, and each name must be unique within the suite.
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace inkband::test
