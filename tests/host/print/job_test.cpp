/*
 * Prints small pages through printJob, gathers the bytes its sink receives and checks them against
 * what went in. For the layout test, RowCapture is the job's observer and keeps the packed rows,
 * decodeStream turns the finished stream back into planes, and helpers compare the two row by row,
 * taking an unsent row as zeros. The other printing tests compare byte strings: several threads
 * against one, a page within a job against that page alone, and a job that fails midway against
 * its first page. The last test drives OutputSession directly and checks the text of its errors.
 */
#include "host/print/job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "fixtures.h"
#include "host/pages/imagepage.h"
#include "host/colour/separation.h"
#include "host/pages/testpage.h"
#include "stream/stream.h"

namespace inkband::host {
namespace {

using Bytes = std::vector<uint8_t>;

// A5 at 40 dpi: 232 x 331 pixels, big enough for every band of the test page.
PageGeometry smallPage() { return PageGeometry::of(*findPaper("a5"), 40, 3); }

JobSettings settingsFor(const modeinfo::ModeInfo& mode, Dither dither = Dither::ErrorDiffusion,
                        int threads = 1) {
    JobSettings settings;
    settings.mode = mode;
    settings.page = smallPage();
    settings.dither = dither;
    settings.threads = threads;
    return settings;
}

// The rows handed to the module, as the halftoner packed them.
class RowCapture : public JobObserver {
public:
    // Keeps a reference, not a copy, so the settings must outlive the capture; a temporary from
    // settingsFor() would dangle.
    explicit RowCapture(const JobSettings& settings) : settings_(settings) {}

    // Copies the packed bytes, so the comparison after the job does not depend on the row's
    // pointers still being valid. A plane with null data is stored as an empty entry, which keeps
    // "no ink" distinct from a row of zero bytes.
    void rowSent(size_t page, const RasterLine& row, size_t planes) override {
        std::vector<Bytes> copy;
        for (size_t p = 0; p < planes; ++p) {
            const int bits = settings_.mode.sourcePlanes[p].bits;
            const uint8_t* data = row.planes[p].data;
            copy.push_back(data ? Bytes(data, data + packedBytes(settings_.page.width, bits)) : Bytes{});
        }
        std::lock_guard lock(mutex_);
        auto& rows = pages_[page];
        // The map is sorted by y, so its last key is the highest row so far. The strict comparison
        // rejects a repeated row as well as a step back.
        EXPECT_TRUE(rows.empty() || rows.rbegin()->first < row.y) << "rows out of order";
        rows[row.y] = std::move(copy);
    }

    // Plane `plane` of row y as sent; empty when the row or plane had no ink.
    Bytes sent(size_t page, int32_t y, size_t plane) const {
        // Throws std::out_of_range for a page that sent no row at all, while a missing row on a
        // known page gives an empty result. Reads take no lock, so call this and rows() only after
        // printJob has returned.
        const auto& rows = pages_.at(page);
        const auto row = rows.find(y);
        return row == rows.end() ? Bytes{} : row->second[plane];
    }
    const std::map<int32_t, std::vector<Bytes>>& rows(size_t page) const { return pages_.at(page); }

private:
    const JobSettings& settings_;
    std::mutex mutex_;
    std::map<size_t, std::map<int32_t, std::vector<Bytes>>> pages_;
};

Bytes print(const JobSettings& settings, std::span<const PageSource> pages, JobObserver* observer = nullptr) {
    Bytes stream;
    printJob(settings, pages, [&](std::span<const uint8_t> bytes) { stream.insert(stream.end(), bytes.begin(), bytes.end()); },
             observer);
    return stream;
}

// Pixels are packed from the high bits down. With 2 bits and x = 5 there are 4 pixels to a byte,
// so the pixel is in byte 1 at shift 8 - 2 * 2 = 4. Beyond the end of the row the level is 0, so
// an empty row reads as blank.
uint8_t pixelAt(const Bytes& row, size_t x, int bits) {
    const size_t perByte = size_t(8 / bits);
    if (x / perByte >= row.size()) return 0;
    const int shift = 8 - bits * int(x % perByte + 1);
    return static_cast<uint8_t>((row[x / perByte] >> shift) & ((1 << bits) - 1));
}

// Row y of a decoded plane over `bytes` bytes; zeros where nothing was sent.
Bytes decodedRow(const stream::PlaneImage* plane, int32_t y, size_t bytes) {
    Bytes row(bytes, 0);
    if (!plane) return row;
    const auto found = plane->rows.find(y);
    // A stored row shorter than `bytes` keeps its zero tail, and a longer one is cut, so the
    // result has the same length as the sent row it is compared with.
    if (found != plane->rows.end())
        std::copy_n(found->second.begin(), std::min(bytes, found->second.size()), row.begin());
    return row;
}

// Row y of plane `plane` as the halftoner packed it; zeros for a blank row.
Bytes sentRow(const RowCapture& capture, int32_t y, size_t plane, size_t bytes) {
    // Looks at page 0 only, which is enough for a job of one page.
    Bytes sent = capture.sent(0, y, plane);
    return sent.empty() ? Bytes(bytes, 0) : sent;
}

// Ink sets 1 to 5: every decoded plane is the halftoner's plane, row for row.
void expectSamePlanes(const stream::Page& decoded, const RowCapture& capture, const JobSettings& settings) {
    const modeinfo::ModeInfo& mode = settings.mode;
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) {
        // Source plane p is matched with output plane p, and the decoded plane is looked up by
        // that output plane's letter.
        const stream::PlaneImage* plane = decoded.plane(mode.outputPlanes[p].letter);
        const size_t rowBytes = packedBytes(settings.page.width, mode.sourcePlanes[p].bits);
        // Goes over the full page height, not just the rows sent, so ink decoded on a row that was
        // never sent fails too.
        for (int32_t y = 0; y < settings.page.height; ++y)
            ASSERT_EQ(decodedRow(plane, y, rowBytes), sentRow(capture, y, p, rowBytes))
                << mode.name() << " plane " << p << " row " << y;
    }
}

// Ink set 6: each source level becomes a pair of codes on a dark and a light
// plane. The pair is blank exactly where the level is 0, and one level always
// gives the same pair.
void expectSplitPlanes(const stream::Page& decoded, const RowCapture& capture, const JobSettings& settings) {
    const modeinfo::ModeInfo& mode = settings.mode;
    const size_t width = size_t(settings.page.width), rowBytes = packedBytes(settings.page.width, 4);
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) {
        const stream::PlaneImage* dark = decoded.plane(mode.outputPlanes[p].letter);
        // The light plane paired with source plane p sits five places after its dark plane in
        // outputPlanes.
        const stream::PlaneImage* light = decoded.plane(mode.outputPlanes[p + 5].letter);
        // Starts afresh for each source plane: a level must keep its pair within a plane, but two
        // planes may use different pairs for it.
        std::map<int, std::pair<int, int>> pairOfLevel;
        for (int32_t y = 0; y < settings.page.height; ++y) {
            const Bytes sent = sentRow(capture, y, p, rowBytes);
            const Bytes darkRow = decodedRow(dark, y, rowBytes), lightRow = decodedRow(light, y, rowBytes);
            for (size_t x = 0; x < width; ++x) {
                const int level = pixelAt(sent, x, 4);
                const std::pair<int, int> pair{pixelAt(darkRow, x, 4), pixelAt(lightRow, x, 4)};
                // Comparing the two truth values tests both directions: level 0 must leave both
                // planes blank, and any other level must put a code on at least one of them.
                ASSERT_EQ(level == 0, pair == std::make_pair(0, 0)) << mode.name() << " plane " << p << " row " << y;
                // try_emplace leaves an existing entry alone, so the first pixel of a level sets
                // the expected pair and later ones are compared with it.
                const auto [known, added] = pairOfLevel.try_emplace(level, pair);
                ASSERT_EQ(known->second, pair) << mode.name() << " plane " << p << " level " << level;
            }
        }
        // Guards against an empty proof: a blank plane would have level 0 alone and pass the
        // checks above.
        EXPECT_GE(pairOfLevel.size(), 3u) << mode.name() << " plane " << p << ": too few levels to tell";
    }
}

TEST(hostJob, EveryPlaneLayoutSurvivesTheModuleAndTheDecoder) {
    for (const modeinfo::ModeInfo& mode : test::modesOfEveryLayout())
        for (Dither dither : {Dither::ErrorDiffusion, Dither::Ordered}) {
            const PageSource pages[] = {testPageSource(mode)};
            const JobSettings settings = settingsFor(mode, dither);
            RowCapture capture(settings);
            const stream::DecodedStream decoded = stream::decodeStream(print(settings, pages, &capture));
            ASSERT_TRUE(decoded.ok()) << mode.name() << ": " << decoded.error->describe();
            ASSERT_EQ(decoded.pages.size(), 1u);
            const stream::Page& page = decoded.pages[0];
            // The test page's blank band travels as a raster skip.
            EXPECT_GT(page.commands[size_t(stream::CommandKind::Skip)].count, 0u) << mode.name();
            // Rows blank on all planes must not reach the observer at all.
            for (const auto& [y, planes] : capture.rows(0))
                ASSERT_TRUE(std::ranges::any_of(planes, [](const Bytes& b) { return !b.empty(); }))
                    << "row " << y << " sent without ink";
            if (mode.inkSet == 6)
                expectSplitPlanes(page, capture, settings);
            else
                expectSamePlanes(page, capture, settings);
            // A failed ASSERT in a helper returns from that helper only, so the test has to stop
            // itself here.
            if (HasFatalFailure()) return;
        }
}

// A small page of its own, so that pages differ.
class Checkerboard final : public PageContent {
public:
    explicit Checkerboard(size_t planes) : planes_(planes) {}
    void renderRow(int32_t y, InkRow& row) const override {
        // Leaves rows 20 to 39 of each 40 blank, so a page has gaps between its bands of ink.
        if (y % 40 >= 20) return;
        for (size_t p = 0; p < planes_; ++p) {
            const std::span<uint16_t> coverage = row.write(p);
            // On plane 0, columns 30 to 39 give 3, odd, and get full ink; columns 40 to 49 give 4
            // and get 20000. The next plane has the two swapped. The page must be at least 200
            // pixels wide; smallPage() has 232.
            for (size_t x = 30; x < 200; ++x)
                coverage[x] = (x / 10 + size_t(y) / 20 + p) % 2 ? kFullInk : uint16_t(20000);
        }
    }

private:
    size_t planes_;
};

// The plane count is read from the separator when the page is made, so one source serves modes
// with different numbers of planes.
PageSource checkerboardSource() {
    return {"checkerboard", [](const PageGeometry&, const Separator& separator) {
                return std::make_unique<Checkerboard>(separator.planeCount());
            }};
}

TEST(hostJob, ThreadsGiveTheSameStreamAsOne) {
    const test::TempDir dir;
    const std::string image = dir.file("ramp.png");
    test::Picture ramp{16, 8, 3, 8, {}};
    // The index ends at 127, so the samples stay within 8 bits: the first rises to 254 and the
    // third falls to 128.
    for (int i = 0; i < 16 * 8; ++i) ramp.samples.insert(ramp.samples.end(), {uint16_t(i * 2), 128, uint16_t(255 - i)});
    test::writePng(image, ramp);

    for (int inkSet : {1, 6}) {
        const modeinfo::ModeInfo& mode = test::modeOfInkSet(inkSet);
        std::vector<PageSource> pages{testPageSource(mode), checkerboardSource()};
        for (PageSource& page : imagePages({image}, std::nullopt)) pages.push_back(std::move(page));
        // Sources used earlier come back after the image, so state left over from a page before
        // would show up as a difference from the page printed alone.
        pages.push_back(checkerboardSource());
        pages.push_back(testPageSource(mode));
        const Bytes one = print(settingsFor(mode, Dither::ErrorDiffusion, 1), pages);
        const stream::DecodedStream decoded = stream::decodeStream(one);
        ASSERT_TRUE(decoded.ok());
        ASSERT_EQ(decoded.pages.size(), pages.size());
        // Each page's stream is that page printed on its own.
        for (size_t i = 0; i < pages.size(); ++i) {
            const stream::Page& page = decoded.pages[i];
            // The defaults of settingsFor() are the dither and single thread used for `one`, so
            // the bytes can be compared directly.
            const Bytes alone = print(settingsFor(mode), std::span(&pages[i], 1));
            EXPECT_EQ(Bytes(one.begin() + long(page.offset), one.begin() + long(page.end)), alone) << "page " << i;
        }
        for (int threads : {2, 3, 8})
            EXPECT_EQ(print(settingsFor(mode, Dither::ErrorDiffusion, threads), pages), one)
                << "ink set " << inkSet << ", " << threads << " threads";
    }
}

TEST(hostJob, StopsAtTheFirstFailingPageInOrder) {
    const PageSource broken{"broken", [](const PageGeometry&, const Separator&) -> std::unique_ptr<PageContent> {
                                throw std::runtime_error("page two broke");
                            }};
    const modeinfo::ModeInfo& mode = test::modeOfInkSet(1);
    // Good pages follow the broken one. With three threads they may be rendered before the failure
    // is known, yet none of their bytes may reach the sink.
    const std::vector<PageSource> pages{checkerboardSource(), broken, testPageSource(mode), checkerboardSource()};
    const Bytes firstPage = print(settingsFor(mode), std::span(pages.data(), 1));
    for (int threads : {1, 3}) {
        // Declared outside the try block so that the bytes written before the exception can still
        // be checked.
        Bytes written;
        try {
            printJob(settingsFor(mode, Dither::ErrorDiffusion, threads), pages,
                     [&](std::span<const uint8_t> bytes) { written.insert(written.end(), bytes.begin(), bytes.end()); });
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "page two broke");
        }
        EXPECT_EQ(written, firstPage) << threads << " threads";
    }
}

TEST(hostJob, UnreadableImagesFailBeforePrinting) {
    const test::TempDir dir;
    try {
        // The error must come from this call, which only builds the page sources; no job is
        // started.
        imagePages({dir.file("absent.png")}, std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("absent.png"), std::string::npos) << error.what();
    }
}

TEST(hostSession, NamesTheExportAndItsResult) {
    const PageGeometry page = smallPage();
    PrintParams params = paramsFor(test::modeOfInkSet(1), page);
    OutputSession session(params);
    session.startPage(params);
    Bytes row(packedBytes(page.width, 1), 0xFF);
    // Value-initialised, so the planes not set below have null data and carry no ink.
    RasterLine line{};
    // Borrows the buffer of `row`, which must stay alive for both sendRow calls.
    line.planes[0] = {row.data(), int16_t(page.width), 0, 0, 0};
    const ByteSink ignore = [](std::span<const uint8_t>) {};
    line.y = 5;
    session.sendRow(line, ignore);
    line.y = 3;  // rows must come in increasing y
    try {
        session.sendRow(line, ignore);
        ADD_FAILURE() << "no error";
    } catch (const ModuleError& error) {
        // An error from sending a row names the row as well; the constructor's error further down
        // has none to name.
        EXPECT_STREQ(error.what(),
                     "OutputProduceThree failed with -128 (no context, bad parameters or a refused row) at row 3");
    }

    params.levelCode = 0;  // no usable mode of class 0 has level code 0
    try {
        OutputSession refused(params);
        ADD_FAILURE() << "no error";
    } catch (const ModuleError& error) {
        EXPECT_STREQ(error.what(), "OutputInitTwo failed with -128 (no context, bad parameters or a refused row)");
    }
}

}  // namespace
}  // namespace inkband::host
