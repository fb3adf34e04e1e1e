// Row intake: the header, the outcome of each row, and the rows that are
// refused without a trace.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "context/context.h"
#include "encoding/encoding.h"
#include "support/driver.h"
#include "support/seed.h"

namespace inkband::test {
namespace {

const Bytes kHeader = hex("1B 28 49 01 00 01 1B 28 4A 01 00 10");

TEST(Produce, HeaderOnceAndOutcomes) {
    Session session;
    session.startPage(paramsForRow(rowOfInkSet(1), 32));
    const OutputContext& context = *session.context();
    uint8_t ink[4] = {0, 0, 0x10, 0};
    struct Step {
        int32_t y;
        detail::Outcome outcome;
    };
    bool first = true;
    for (const Step step : {Step{40, detail::kRowStartsPage}, Step{41, detail::kRowInBlock},
                            Step{48, detail::kRowStartsBlock}, Step{49, detail::kRowInBlock}}) {
        RasterLine row = blankRow(step.y);
        setPlane(row, 1, ink, 32);
        ASSERT_EQ(session.produce(row), 0);
        EXPECT_EQ(context.lastOutcome, step.outcome) << step.y;
        if (first) {
            EXPECT_EQ(session.last(), kHeader);
            EXPECT_EQ(context.pendingSkip, 2);
            for (int i = 0; i < 4; ++i) {  // blank records for rows 0 to 7 of block 2
                EXPECT_EQ(context.planes[i].cur.rowInBlock, 7);
                EXPECT_EQ(context.planes[i].cur.block, 2);
            }
            EXPECT_EQ(context.planes[1].next.firstByte, 2);
            EXPECT_EQ(context.planes[0].next.ink, detail::kBlank);
        } else if (step.outcome == detail::kRowInBlock) {
            EXPECT_EQ(session.lastCount(), 0);
        }
        first = false;
        ASSERT_EQ(session.complete(), 0);
    }
}

TEST(Produce, FirstRowInBlockZeroContinuesTheBlock) {
    Session session;
    session.startPage(paramsForRow(rowOfInkSet(2), 32));
    RasterLine row = blankRow(5);
    ASSERT_EQ(session.produce(row), 0);
    EXPECT_EQ(session.context()->lastOutcome, detail::kRowInBlock);
    EXPECT_EQ(session.context()->pendingSkip, 0);
}

// ---- Refused rows -----------------------------------------------------------

struct Refusal {
    const char* name;
    int modeRow;
    int16_t lineWidth;
    std::function<void(RasterLine&, Bytes&)> spoil;  // turns the good row bad
};

// A job of four rows; the third is replaced by a bad one first. The stream
// must equal that of the job without the bad row, and the bad row must come
// back untouched.
TEST(Produce, RefusedRowsLeaveNoTrace) {
    const Refusal refusals[] = {
        {"negative y", 0, 32, [](RasterLine& r, Bytes&) { r.y = -1; }},
        {"repeated y", 0, 32, [](RasterLine& r, Bytes&) { r.y = 20; }},
        {"earlier y", 0, 32, [](RasterLine& r, Bytes&) { r.y = 3; }},
        {"negative width", 0, 32, [](RasterLine& r, Bytes&) { r.planes[0].width = -8; }},
        {"negative start", 0, 32, [](RasterLine& r, Bytes&) { r.planes[1].start = -1; }},
        {"negative right margin", 0, 32, [](RasterLine& r, Bytes&) { r.planes[2].rightMargin = -1; }},
        {"margin above width", 0, 32, [](RasterLine& r, Bytes&) { r.planes[0].rightMargin = 33; }},
        {"wider than the page", 0, 32, [](RasterLine& r, Bytes&) { r.planes[3].width = 33; }},
        {"split: start beyond live range", 627, 32,
         [](RasterLine& r, Bytes&) {
             r.planes[0].start = 30;
             r.planes[0].rightMargin = 4;
         }},
        {"split: wider than the page", 627, 32, [](RasterLine& r, Bytes&) { r.planes[4].width = 34; }},
        {"skip beyond the list", 0, 32, [](RasterLine& r, Bytes&) { r.y = 0x7FFFFFFF; }},
    };
    for (const Refusal& c : refusals) {
        auto job = [&](bool withBadRow) {
            Session session;
            session.startPage(paramsForRow(c.modeRow, c.lineWidth));
            std::vector<Bytes> planes(5, Bytes(16, 0x35));  // 32 pixels at up to 4 bits
            auto goodRow = [&](int32_t y) {
                RasterLine row = blankRow(y);
                for (int i = 0; i < 5; ++i) setPlane(row, i, planes[static_cast<size_t>(i)].data(), 32);
                return row;
            };
            for (int32_t y : {5, 20}) {
                RasterLine row = goodRow(y);
                EXPECT_EQ(session.produce(row), 0);
                EXPECT_EQ(session.complete(), 0);
            }
            if (withBadRow) {
                RasterLine bad = goodRow(30);
                Bytes extra;
                c.spoil(bad, extra);
                const std::vector<Bytes> before = planes;
                OutputList* list = reinterpret_cast<OutputList*>(0x1);
                EXPECT_EQ(OutputProduceThree(session.handle(), &bad, &list), INKBAND_REFUSED) << c.name;
                EXPECT_EQ(list, reinterpret_cast<OutputList*>(0x1)) << c.name;
                EXPECT_EQ(planes, before) << c.name << ": the host's row changed";
            }
            for (int32_t y : {30, 70}) {
                RasterLine row = goodRow(y);
                EXPECT_EQ(session.produce(row), 0) << c.name;
                EXPECT_EQ(session.complete(), 0);
            }
            EXPECT_EQ(session.flush(), 0);
            EXPECT_EQ(session.complete(), 0);
            return session.stream();
        };
        EXPECT_EQ(job(true), job(false)) << c.name;
    }
}

TEST(Produce, RowsThatWouldOverflowTheBlockAreRefused) {
    // 4-bit rows of 32,000 pixels: 16,000 bytes each. Without two equal
    // neighbours a record takes 16,127 bytes, so four fit a block and a fifth
    // would pass the 65,535 bytes the length field describes.
    constexpr int16_t kWidth = 32000;
    Session session;
    session.startPage(paramsForRow(rowOfInkSet(5), kWidth));
    std::mt19937 rng(seed(7));
    Bytes noise(16000), solid(16000, 0x11);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng() | 1);
    for (size_t i = 1; i < noise.size(); ++i)
        if (noise[i] == noise[i - 1]) noise[i] ^= 0x02;
    auto produce = [&](int32_t y, Bytes& data, int16_t width) {
        RasterLine row = blankRow(y);
        setPlane(row, 0, data.data(), width);
        const int16_t result = session.produce(row);
        if (result == 0) {
            EXPECT_EQ(session.complete(), 0);
        }
        return result;
    };
    for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(produce(y, noise, kWidth), 0) << y;
    EXPECT_EQ(produce(4, noise, kWidth), INKBAND_REFUSED) << "a fifth such record";
    EXPECT_EQ(produce(4, solid, kWidth), 0) << "a full row that codes small still fits";
    EXPECT_EQ(produce(5, noise, 1000), 0) << "so does a short one";
    EXPECT_EQ(produce(17, noise, kWidth), 0) << "the next block has room again";
    ASSERT_EQ(session.flush(), 0);
    ASSERT_EQ(session.complete(), 0);
    // Block 0: four noise records, the solid one, the short one, ten blanks.
    // Header; CMYkH plane set; block 0 of plane 0 (four noise records, the
    // solid and the short one, ten blank records) and four empty blocks; then
    // block 1 (one blank record, a noise record, fourteen blank records).
    const size_t block0 = 4 * 16127 + 252 + 506 + 10 * 2;
    const size_t block1 = 2 + 16127 + 14 * 2;
    EXPECT_EQ(session.stream().size(), 12 + 10 + (5 + block0) + 4 * 5 + (5 + block1) + 4 * 5);
}

TEST(Produce, LongSkipsWithinTheListAreAccepted) {
    // 50 skip commands of 32,767 blocks before the row: within the 108 items.
    Session session;
    session.startPage(paramsForRow(rowOfInkSet(2), 8));
    uint8_t ink = 1;
    RasterLine row = blankRow(16 * 32767 * 50);
    setPlane(row, 0, &ink, 8);
    ASSERT_EQ(session.produce(row), 0);
    ASSERT_EQ(session.complete(), 0);
    ASSERT_EQ(session.flush(), 0);
    ASSERT_EQ(session.complete(), 0);
    // 50 skips, the plane set and the block.
    size_t skips = 0;
    const Bytes& stream = session.stream();
    for (size_t i = 0; i + 2 < stream.size(); ++i)
        skips += stream[i] == 0x1B && stream[i + 1] == 0x28 && stream[i + 2] == 'e';
    EXPECT_EQ(skips, 50u);
}

}  // namespace
}  // namespace inkband::test
