// A small host for the tests: drives a context through the public exports and
// gathers the stream it produces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inkband/output.h"

namespace inkband::test {

using Bytes = std::vector<uint8_t>;

// Host parameters that select mode table row `rowIndex`.
PrintParams paramsForRow(int rowIndex, int16_t lineWidth, int16_t directFlag = 0);

// A usable mode row of each ink set (index 1 to 6).
int rowOfInkSet(int inkSet);

// The concatenation of a list's pieces.
Bytes collect(const OutputList* list);

Bytes hex(const std::string& text);  // "1B 28 46" -> bytes
Bytes operator+(Bytes a, const Bytes& b);
Bytes blankRecords(int count);                // `count` blank line records
Bytes blockCommand(const Bytes& records);     // ESC ( F with its length

// One context, opened on construction and closed on destruction.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    OutputContext* context() const { return context_; }
    OutputContext** handle() { return &context_; }

    int16_t initTwo(const PrintParams& params);
    int16_t initPart(const PrintParams& params);
    // Opens the job and sets up a page in one step; asserts success.
    void startPage(const PrintParams& params);

    // Each output call stores its list's bytes in last() and adds them to stream().
    int16_t produce(RasterLine& row);
    int16_t flush();
    int16_t feed(int32_t value);
    int16_t complete();

    const Bytes& last() const { return last_; }
    int16_t lastCount() const { return lastCount_; }
    const Bytes& stream() const { return stream_; }

private:
    int16_t take(int16_t result, OutputList* list);

    OutputContext* context_ = nullptr;
    Bytes last_;
    Bytes stream_;
    int16_t lastCount_ = 0;
};

// A row with every plane null at `y`.
RasterLine blankRow(int32_t y);
// Points plane `plane` of `row` at `data` with the given geometry.
void setPlane(RasterLine& row, int plane, uint8_t* data, int16_t width, int16_t start = 0,
              int16_t rightMargin = 0);

}  // namespace inkband::test
