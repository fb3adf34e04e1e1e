/*
 * Builds input for the tests and drives one output context on their behalf. paramsForRow, blankRow
 * and setPlane fill the structures passed in, while hex, blankRecords and blockCommand assemble
 * byte strings. A Session holds its context from constructor to destructor; produce, flush and
 * feed hand their result to take, which copies the list's bytes into last_ and stream_. complete
 * is a separate call and leaves both untouched.
 */
#include "support/driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace inkband::test {
namespace {

constexpr int16_t kClassCodes[20] = {0,  28, 16, 27, 7,  18, 8,  31, 32, 36,
                                     41, 42, 50, 51, 54, 63, 68, 70, 71, 72};
constexpr int16_t kLevelCodes[4] = {15, 10, 5, 0};

}  // namespace

// Reads rowIndex as a mixed-radix number: 48 rows per class code, split into 3 values of
// selectorA, 2 of selectorB, 2 of selectorD and 4 levels. Row 529 gives class index 529 / 48 = 11,
// code 42, all three selectors 0, and level index 1, code 10. The index must stay within 0 to 959,
// since there are 20 class codes.
PrintParams paramsForRow(int rowIndex, int16_t lineWidth, int16_t directFlag) {
    PrintParams params;
    std::memset(&params, 0, sizeof params);
    params.classCode = kClassCodes[rowIndex / 48];
    params.selectorA = static_cast<int16_t>(rowIndex / 16 % 3);
    params.selectorB = static_cast<int16_t>(rowIndex / 8 % 2);
    params.selectorC = 1;
    params.selectorD = static_cast<int16_t>(rowIndex / 4 % 2);
    params.levelCode = kLevelCodes[rowIndex % 4];
    params.lineWidth = lineWidth;
    params.directFlag = directFlag;
    return params;
}

int rowOfInkSet(int inkSet) {
    // 1-bit CMYK, 1-bit K, 2-bit CMYk, 2-bit CMYKk, 4-bit CMYkH, 4-bit split (set 1)
    static const int rows[7] = {-1, 0, 4, 9, 17, 529, 627};
    // Index 0 is a filler: its -1 must not reach paramsForRow, which would index kLevelCodes with
    // it.
    return rows[inkSet];
}

Bytes collect(const OutputList* list) {
    Bytes bytes;
    if (list == nullptr) return bytes;
    for (int i = 0; i < list->count; ++i)
        bytes.insert(bytes.end(), list->items[i].data, list->items[i].data + list->items[i].length);
    return bytes;
}

Bytes hex(const std::string& text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes blankRecords(int count) {
    Bytes bytes;
    for (int i = 0; i < count; ++i) {
        bytes.push_back(0x00);
        bytes.push_back(0x80);
    }
    return bytes;
}

Bytes blockCommand(const Bytes& records) {
    // The length takes two bytes, low byte first: 300 bytes of records give 2C 01, and 65535 is
    // the largest size that fits.
    Bytes bytes{0x1B, 0x28, 0x46, static_cast<uint8_t>(records.size() & 0xFF),
                static_cast<uint8_t>(records.size() >> 8)};
    return bytes + records;
}

Session::Session() { EXPECT_EQ(OutputOpen(&context_), INKBAND_OPEN_OK); }

Session::~Session() { OutputClose(&context_); }

int16_t Session::initTwo(const PrintParams& params) {
    return OutputInitTwo(&context_, &params, sizeof params);
}

int16_t Session::initPart(const PrintParams& params) { return OutputInitPart(&context_, &params); }

void Session::startPage(const PrintParams& params) {
    // ASSERT_EQ returns from this function alone, so a failed initTwo skips initPart but the
    // calling test runs on.
    ASSERT_EQ(initTwo(params), INKBAND_OK);
    ASSERT_EQ(initPart(params), INKBAND_OK);
}

int16_t Session::take(int16_t result, OutputList* list) {
    // Reset first, so a failed call leaves no bytes and a count of -1, distinct from the 0 of a
    // successful empty list.
    last_.clear();
    lastCount_ = -1;
    if (result == INKBAND_OK) {
        last_ = collect(list);
        lastCount_ = list->count;
        stream_.insert(stream_.end(), last_.begin(), last_.end());
    }
    return result;
}

int16_t Session::produce(RasterLine& row) {
    OutputList* list = nullptr;
    const int16_t result = OutputProduceThree(&context_, &row, &list);
    return take(result, list);
}

int16_t Session::flush() {
    OutputList* list = nullptr;
    const int16_t result = OutputFlushThree(&context_, &list);
    return take(result, list);
}

int16_t Session::feed(int32_t value) {
    OutputList* list = nullptr;
    const int16_t result = OutputFormFeedThree(&context_, &list, value);
    return take(result, list);
}

int16_t Session::complete() { return OutputCompleteThree(&context_); }

RasterLine blankRow(int32_t y) {
    RasterLine row;
    std::memset(&row, 0, sizeof row);
    row.y = y;
    return row;
}

void setPlane(RasterLine& row, int plane, uint8_t* data, int16_t width, int16_t start,
              int16_t rightMargin) {
    // The plane keeps the pointer, not a copy, so data must outlive the use of row.
    row.planes[plane].data = data;
    row.planes[plane].width = width;
    row.planes[plane].start = start;
    row.planes[plane].rightMargin = rightMargin;
}

}  // namespace inkband::test
