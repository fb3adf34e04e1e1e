// Small helpers that write printer command streams by hand for the decoder's
// tests: commands, line records and raster blocks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace inkband::test {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes repeat(const Bytes& piece, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out = out + piece;
    return out;
}

// ESC ( letter, the 16-bit little-endian length, the parameters.
inline Bytes command(char letter, const Bytes& params) {
    return Bytes{0x1B, 0x28, static_cast<uint8_t>(letter), static_cast<uint8_t>(params.size() & 0xFF),
                 static_cast<uint8_t>(params.size() >> 8)} +
           params;
}

inline Bytes pageHeader(uint8_t blockHeight = 16) {
    return command('I', {0x01}) + command('J', {blockHeight});
}

inline Bytes planeSet(std::string_view letters) {
    return command('L', Bytes(letters.begin(), letters.end()));
}

inline Bytes skip(int blocks) {
    return command('e', {static_cast<uint8_t>(blocks >> 8), static_cast<uint8_t>(blocks & 0xFF)});
}

inline const Bytes kBlankRecord{0x00, 0x80};
inline const Bytes kFormFeed{0x0C};

// A line record around already coded pieces.
inline Bytes record(const Bytes& pieces) { return Bytes{0x00} + pieces + Bytes{0x80}; }

// A raster block of `records` followed by blank records up to `height`.
inline Bytes block(const Bytes& records, int recordCount, int height = 16) {
    return command('F', records + repeat(kBlankRecord, height - recordCount));
}

inline Bytes blankBlock(int height = 16) { return block({}, 0, height); }
inline Bytes emptyBlock() { return command('F', {}); }

}  // namespace inkband::test
