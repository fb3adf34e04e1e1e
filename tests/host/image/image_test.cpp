#include "host/image/image.h"
#include "host/image/orientation.h"

#include <gtest/gtest.h>

#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include <tiffio.h>

#include "fixtures.h"
#include "host/pages/imagepage.h"
#include "support/iccbytes.h"

namespace inkband::host {
namespace {

using test::Picture;

// Six pixels, so that a swapped row or column shows.
constexpr uint16_t kRgb8[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 250, 128, 1, 255, 255, 255};
constexpr uint16_t kRgb16[] = {65535, 0, 0, 1234, 60000, 300, 0, 0, 65535,
                               2570, 5140, 7710, 40000, 12345, 9, 65535, 65535, 65535};
constexpr uint16_t kGrey8[] = {0, 51, 102, 153, 204, 255};
constexpr uint16_t kGreyAlpha16[] = {0, 65535, 30000, 0, 30000, 40000, 65535, 65535, 1000, 50000, 12, 12};
constexpr uint16_t kRgba8[] = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128,
                               10, 20, 30, 255, 200, 100, 0, 64, 0, 0, 0, 255};

Picture picture(std::span<const uint16_t> samples, int channels, int bits) {
    return {3, 2, channels, bits, std::vector<uint16_t>(samples.begin(), samples.end())};
}

// What the reader must produce: 16-bit RGB over white.
std::vector<uint16_t> expectedRgb(const Picture& source, bool premultiplied = false) {
    const int scale = source.bits == 8 ? 257 : 1;
    const bool alpha = source.channels == 2 || source.channels == 4;
    std::vector<uint16_t> rgb;
    for (size_t i = 0; i < source.samples.size(); i += size_t(source.channels)) {
        const double a = alpha ? source.samples[i + size_t(source.channels) - 1] * scale / 65535.0 : 1.0;
        for (size_t c = 0; c < 3; ++c) {
            const double v = source.samples[i + (source.channels >= 3 ? c : 0)] * scale;
            rgb.push_back(static_cast<uint16_t>(std::lround(premultiplied ? v + 65535 * (1 - a)
                                                                          : v * a + 65535 * (1 - a))));
        }
    }
    return rgb;
}

struct FormatCase {
    const char* name;
    Picture picture;
    std::function<void(const std::string&, const Picture&)> write;
    int tolerance = 0;  // in 16-bit units
    std::vector<uint16_t> expected = {};  // default: expectedRgb(picture)
};

void expectPixels(const Image& image, const std::vector<uint16_t>& expected, int tolerance,
                  const char* name) {
    ASSERT_EQ(image.width, 3) << name;
    ASSERT_EQ(image.height, 2) << name;
    ASSERT_EQ(image.rgb.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(image.rgb[i], expected[i], tolerance) << name << ", sample " << i;
}

TEST(hostImage, ReadsEveryFormatAndLayout) {
    auto stb = [](const char* format) {
        return [format](const std::string& path, const Picture& p) { test::writeStb(path, p, format); };
    };
    auto png = [](bool interlaced) {
        return [=](const std::string& path, const Picture& p) { test::writePng(path, p, interlaced); };
    };
    auto jpeg = [](bool progressive) {
        return [=](const std::string& path, const Picture& p) {
            test::writeBytes(path, test::jpegBytes(p, {.progressive = progressive}));
        };
    };
    // An 8-bit RGBA picture as a palette of its pixels, their alpha in tRNS.
    auto palette = [](const std::string& path, const Picture& p) {
        std::vector<std::array<uint8_t, 4>> entries;
        std::vector<uint8_t> indices;
        for (size_t i = 0; i < p.samples.size(); i += 4) {
            entries.push_back({uint8_t(p.samples[i]), uint8_t(p.samples[i + 1]), uint8_t(p.samples[i + 2]),
                               uint8_t(p.samples[i + 3])});
            indices.push_back(uint8_t(indices.size()));
        }
        test::writePalettePng(path, p.width, p.height, entries, indices);
    };
    // An 8-bit RGB picture as a GIF of a palette of its pixels, its LZW codes
    // of 4 bits each with a clear code before every pixel, so that the code
    // size never grows.
    auto gif = [](const std::string& path, const Picture& p) {
        const uint16_t pixels = uint16_t(p.width * p.height);  // at most 8
        std::vector<uint8_t> bytes{'G', 'I', 'F', '8', '9', 'a', uint8_t(p.width), 0, uint8_t(p.height), 0, 0xF2, 0, 0};
        for (size_t i = 0; i < 8 * 3; ++i) bytes.push_back(i < p.samples.size() ? uint8_t(p.samples[i]) : 0);
        bytes.insert(bytes.end(), {',', 0, 0, 0, 0, uint8_t(p.width), 0, uint8_t(p.height), 0, 0, 3});
        std::vector<uint8_t> codes;
        for (uint8_t i = 0; i < pixels; ++i) codes.insert(codes.end(), {8, i});
        codes.push_back(9);
        std::vector<uint8_t> data((codes.size() + 1) / 2);
        for (size_t i = 0; i < codes.size(); ++i) data[i / 2] = uint8_t(data[i / 2] | codes[i] << (i % 2 * 4));
        bytes.push_back(uint8_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.insert(bytes.end(), {0, ';'});
        test::writeBytes(path, bytes);
    };
    // `tile`: square tiles of that side, larger than the picture; else strips.
    auto tiff = [](uint16_t photometric, bool associated = false, int tile = 0, bool planesApart = false) {
        return [=](const std::string& path, const Picture& p) {
            test::writeTiff(path, {{p, photometric, associated, {}, tile, tile, planesApart}});
        };
    };
    // A premultiplied TIFF stores colour times alpha.
    Picture premultiplied = picture(kRgba8, 4, 8);
    for (size_t i = 0; i < premultiplied.samples.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            premultiplied.samples[i + c] = static_cast<uint16_t>(premultiplied.samples[i + c] * premultiplied.samples[i + 3] / 255);
    Picture bilevel = {3, 2, 1, 1, {1, 0, 1, 0, 0, 1}};
    std::vector<uint16_t> bilevelRgb;
    for (uint16_t bit : bilevel.samples) bilevelRgb.insert(bilevelRgb.end(), 3, bit ? 65535 : 0);
    std::vector<uint16_t> invertedGrey;
    for (uint16_t v : kGrey8) invertedGrey.insert(invertedGrey.end(), 3, static_cast<uint16_t>((255 - v) * 257));

    const FormatCase cases[] = {
        {"png rgb 8", picture(kRgb8, 3, 8), png(false)},
        {"png grey 8", picture(kGrey8, 1, 8), png(false)},
        {"png rgba 8", picture(kRgba8, 4, 8), png(false)},
        {"png rgb 16", picture(kRgb16, 3, 16), png(false)},
        {"png grey+alpha 16", picture(kGreyAlpha16, 2, 16), png(false)},
        {"png grey+alpha 8", {3, 2, 2, 8, {0, 255, 100, 0, 100, 128, 255, 255, 7, 77, 200, 1}}, png(false)},
        {"png palette with tRNS", picture(kRgba8, 4, 8), palette},
        {"png rgb 8 interlaced", picture(kRgb8, 3, 8), png(true)},
        {"png rgba 16 interlaced", {3, 2, 4, 16, {65535, 0, 0, 65535, 1, 2, 3, 30000, 0, 0, 65535, 0,
                                                  9000, 8000, 7000, 65535, 40000, 12345, 9, 20000, 0, 0, 0, 1}},
         png(true)},
        {"pnm rgb 8", picture(kRgb8, 3, 8), test::writePnm},
        {"pnm grey 16", {3, 2, 1, 16, {0, 1, 256, 4000, 65534, 65535}}, test::writePnm},
        {"bmp rgb 8", picture(kRgb8, 3, 8), stb("bmp")},
        {"tga rgba 8", picture(kRgba8, 4, 8), stb("tga")},
        {"gif rgb 8", picture(kRgb8, 3, 8), gif},
        // JPEG is lossy, more so in six pixels of sharp colour changes.
        {"jpeg rgb 8", picture(kRgb8, 3, 8), jpeg(false), 40 * 257},
        {"jpeg rgb 8 progressive", picture(kRgb8, 3, 8), jpeg(true), 40 * 257},
        {"jpeg grey 8", picture(kGrey8, 1, 8), jpeg(false), 2 * 257},
        {"tiff rgb 8", picture(kRgb8, 3, 8), tiff(PHOTOMETRIC_RGB)},
        {"tiff rgb 16", picture(kRgb16, 3, 16), tiff(PHOTOMETRIC_RGB)},
        {"tiff grey+alpha 16", picture(kGreyAlpha16, 2, 16), tiff(PHOTOMETRIC_MINISBLACK)},
        {"tiff rgba 8", picture(kRgba8, 4, 8), tiff(PHOTOMETRIC_RGB)},
        {"tiff rgba 8 premultiplied", premultiplied, tiff(PHOTOMETRIC_RGB, true), 1 * 257,
         expectedRgb(picture(kRgba8, 4, 8))},
        {"tiff grey 8, white is zero", picture(kGrey8, 1, 8), tiff(PHOTOMETRIC_MINISWHITE), 0, invertedGrey},
        {"tiff bilevel (through RGBA)", bilevel, tiff(PHOTOMETRIC_MINISBLACK), 0, bilevelRgb},
        {"tiff rgba 8 in tiles", picture(kRgba8, 4, 8), tiff(PHOTOMETRIC_RGB, false, 16)},
        {"tiff rgb 16 in planes", picture(kRgb16, 3, 16), tiff(PHOTOMETRIC_RGB, false, 0, true)},
        {"tiff grey+alpha 16 in tiled planes", picture(kGreyAlpha16, 2, 16),
         tiff(PHOTOMETRIC_MINISBLACK, false, 16, true)},
        {"tiff rgba 8 premultiplied in planes", premultiplied, tiff(PHOTOMETRIC_RGB, true, 0, true), 1 * 257,
         expectedRgb(picture(kRgba8, 4, 8))},
        {"tiff grey 8 in tiles, white is zero", picture(kGrey8, 1, 8), tiff(PHOTOMETRIC_MINISWHITE, false, 16), 0,
         invertedGrey},
        {"tiff bilevel in tiles (through RGBA)", bilevel, tiff(PHOTOMETRIC_MINISBLACK, false, 16), 0, bilevelRgb},
    };
    const test::TempDir dir;
    for (const FormatCase& c : cases) {
        // The kind is told by the bytes; TGA, which has none to tell, by its name.
        const bool tga = std::string_view(c.name).starts_with("tga");
        const std::string path = dir.file(std::string(c.name) + (tga ? ".tga" : ".img"));
        c.write(path, c.picture);
        ASSERT_EQ(countImagePages(path), 1) << c.name;
        const std::vector<uint16_t> expected = c.expected.empty() ? expectedRgb(c.picture) : c.expected;
        const Image image = loadImage(path);
        expectPixels(image, expected, c.tolerance == 0 ? 1 : c.tolerance, c.name);
        EXPECT_EQ(image.grey, c.picture.channels <= 2) << c.name;
    }
}

TEST(hostImage, MultiPageTiffHoldsOnePagePerDirectory) {
    const test::TempDir dir;
    const std::string path = dir.file("pages.tif");
    std::vector<test::TiffPage> pages;
    for (uint16_t grey : {uint16_t{0}, uint16_t{100}, uint16_t{200}})
        pages.push_back({{1, 1, 1, 8, {grey}}, PHOTOMETRIC_MINISBLACK});
    test::writeTiff(path, pages);
    ASSERT_EQ(countImagePages(path), 3);
    for (int page = 0; page < 3; ++page)
        EXPECT_EQ(loadImage(path, page).rgb, std::vector<uint16_t>(3, uint16_t(page * 100 * 257)));
    EXPECT_THROW(loadImage(path, 3), std::runtime_error);
}

// Each TIFF page keeps its own embedded profile (the bytes as they are: the
// profile is checked when the page is printed) and whether it is grey.
TEST(hostImage, TiffPagesKeepTheirIccProfiles) {
    const test::TempDir dir;
    const std::string path = dir.file("profiles.tif");
    const std::vector<uint8_t> greyProfile{'g', 'r', 'e', 'y'}, colourProfile{'r', 'g', 'b', 0, 1};
    std::vector<test::TiffPage> pages(3);
    pages[0].picture = {1, 1, 1, 8, {10}};
    pages[0].photometric = PHOTOMETRIC_MINISBLACK;
    pages[0].iccProfile = greyProfile;
    pages[1].picture = pages[2].picture = {1, 1, 3, 8, {1, 2, 3}};
    pages[1].iccProfile = colourProfile;
    test::writeTiff(path, pages);
    const Image grey = loadImage(path, 0), colour = loadImage(path, 1), plain = loadImage(path, 2);
    EXPECT_EQ(grey.iccProfile.bytes, greyProfile);
    EXPECT_TRUE(grey.grey);
    EXPECT_EQ(colour.iccProfile.bytes, colourProfile);
    EXPECT_FALSE(colour.grey);
    EXPECT_TRUE(plain.iccProfile.bytes.empty());
    EXPECT_FALSE(plain.iccProfile.damaged);
}

TEST(hostImage, UnreadableFilesSayWhy) {
    const test::TempDir dir;
    const std::string text = dir.file("notes.png"), truncated = dir.file("cut.png");
    test::writeBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    test::writePng(dir.file("whole.png"), picture(kRgb8, 3, 8));
    std::vector<uint8_t> bytes = test::readBytes(dir.file("whole.png"));
    bytes.resize(bytes.size() / 2);
    test::writeBytes(truncated, bytes);
    struct Case {
        std::string path;
        std::function<void()> call;
        std::string message;
    } const cases[] = {
        {"missing", [&] { countImagePages(dir.file("missing.png")); }, "No such file"},
        {"text", [&] { countImagePages(text); }, "cannot read image '" + text + "': not an image of a kind"},
        {"truncated", [&] { loadImage(truncated); }, "cannot read image '" + truncated + "': "},
        {"folder", [&] { countImagePages(dir.path().string()); }, "it is a folder"},
        {"plain pbm cut short", [&] {
             test::writeBytes(dir.file("cut.pbm"), {'P', '1', ' ', '2', ' ', '2', ' ', '1'});
             loadImage(dir.file("cut.pbm"));
         }, "the file ends early"},
        {"second page of a png", [&] { loadImage(dir.file("whole.png"), 1); }, "single page"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.path << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.path << ": " << error.what();
        }
    }
}

// Every PNM variant: plain and binary bitmaps (1 is black), plain grey and
// colour at any maximum value.
TEST(hostImage, EveryPnmVariant) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<uint16_t> rgb;  // two pixels
    };
    const Case cases[] = {
        {"P1", "P1\n# a comment\n2 1\n10\n", {0, 0, 0, 65535, 65535, 65535}},
        {"P4", std::string("P4 2 1\n") + char(0x40), {65535, 65535, 65535, 0, 0, 0}},
        {"P2", "P2 2 1 4\n0 4\n", {0, 0, 0, 65535, 65535, 65535}},
        {"P2 16-bit", "P2 2 1 65535\n65535 257\n", {65535, 65535, 65535, 257, 257, 257}},
        {"P3", "P3 2 1 255\n255 0 0  0 0 255\n", {65535, 0, 0, 0, 0, 65535}},
        {"P5 to a maximum of 100", std::string("P5 2 1 100\n") + char(100) + char(50), {65535, 65535, 65535, 32767, 32767, 32767}},
        {"P6 16-bit", std::string("P6 2 1 65535\n") + std::string("\xff\xff\x01\x02\0\0\0\0\x12\x34\0\x01", 12),
         {65535, 258, 0, 0, 0x1234, 1}},
    };
    const test::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".pnm");
        test::writeBytes(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        ASSERT_EQ(countImagePages(path), 1) << c.name;
        const Image image = loadImage(path);
        EXPECT_EQ(image.width, 2) << c.name;
        EXPECT_EQ(image.height, 1) << c.name;
        EXPECT_EQ(image.rgb, c.rgb) << c.name;
    }
}

// A JPEG with an EXIF APP1 segment holding only the orientation tag.
std::vector<uint8_t> withOrientation(std::vector<uint8_t> jpeg, uint16_t orientation, bool bigEndian) {
    const auto u16 = [&](uint16_t v) {
        return bigEndian ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)} : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
    };
    std::vector<uint8_t> tiff = bigEndian ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'};
    const auto append = [&](const std::vector<uint8_t>& part) { tiff.insert(tiff.end(), part.begin(), part.end()); };
    append(u16(42));
    append(bigEndian ? std::vector<uint8_t>{0, 0, 0, 8} : std::vector<uint8_t>{8, 0, 0, 0});
    append(u16(1));                                  // one entry
    append(u16(0x0112));                             // orientation
    append(u16(3));                                  // SHORT
    append(bigEndian ? std::vector<uint8_t>{0, 0, 0, 1} : std::vector<uint8_t>{1, 0, 0, 0});
    append(u16(orientation));
    append({0, 0, 0, 0, 0, 0});                      // value padding, no next IFD
    std::vector<uint8_t> segment{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    const size_t length = segment.size() - 2;
    segment[2] = uint8_t(length >> 8);
    segment[3] = uint8_t(length);
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// Phone photos: the pixels are turned as the EXIF orientation says. The
// picture is 16 x 8, red on the left half, blue on the right.
TEST(hostImage, JpegFollowsItsExifOrientation) {
    const test::TempDir dir;
    test::Picture picture{16, 8, 3, 8, {}};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) picture.samples.insert(picture.samples.end(), {uint16_t(x < 8 ? 255 : 0), 0, uint16_t(x < 8 ? 0 : 255)});
    const std::vector<uint8_t> plain = test::jpegBytes(picture);
    struct Case {
        uint16_t orientation;
        bool bigEndian;
        int32_t width, height;
        int32_t redX, redY;  // a pixel that must be red
    };
    const Case cases[] = {
        {1, false, 16, 8, 2, 4},  {3, true, 16, 8, 13, 4},  // upside down: red on the right
        {6, false, 8, 16, 4, 2},  {8, true, 8, 16, 4, 13},  // a quarter turn: red at the top / bottom
        {2, false, 16, 8, 13, 4}, {9, false, 16, 8, 2, 4},  // mirrored; an invalid value is ignored
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("turned-" + std::to_string(c.orientation) + ".jpg");
        test::writeBytes(path, withOrientation(plain, c.orientation, c.bigEndian));
        EXPECT_EQ(jpegOrientation(path), c.orientation <= 8 ? c.orientation : 1);
        const Image image = loadImage(path);
        ASSERT_EQ(image.width, c.width) << c.orientation;
        ASSERT_EQ(image.height, c.height) << c.orientation;
        const auto pixel = image.row(c.redY).subspan(size_t(c.redX) * 3, 3);
        EXPECT_GT(pixel[0], 50000) << c.orientation;
        EXPECT_LT(pixel[2], 15000) << c.orientation;
    }
    // Malformed EXIF data is no orientation at all.
    std::vector<uint8_t> broken = withOrientation(plain, 6, false);
    broken[2 + 4 + 6 + 7] = 0xFF;  // the IFD offset (little-endian) points far beyond
    EXPECT_EQ(jpegOrientation(broken), 1);
}


using Bytes = std::vector<uint8_t>;

void appendBigEndian32(Bytes& out, uint32_t value) {
    out.insert(out.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

// A PNG chunk: length, type, data, checksum.
Bytes pngChunk(std::string_view type, const Bytes& data) {
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    Bytes chunk;
    appendBigEndian32(chunk, uint32_t(data.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    appendBigEndian32(chunk, uint32_t(crc32(0, body.data(), uInt(body.size()))));
    return chunk;
}

Bytes deflated(const Bytes& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    compress(out.data(), &size, raw.data(), uLong(raw.size()));
    out.resize(size);
    return out;
}

// An 8-bit RGB PNG that declares `width` x `height` and carries `imageData`.
Bytes pngDeclaring(uint32_t width, uint32_t height, const Bytes& imageData) {
    Bytes header;
    appendBigEndian32(header, width);
    appendBigEndian32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const Bytes& chunk : {pngChunk("IHDR", header), pngChunk("IDAT", imageData), pngChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// A little-endian TIFF of one deflated strip (or tile of `tileSide` square)
// that declares `width` x `height` 8-bit pixels of `samples` samples,
// separated (CMYK) unless said, and carries an empty stream.
Bytes tiffDeclaring(uint32_t width, uint32_t height, uint16_t samples, uint16_t photometric = PHOTOMETRIC_SEPARATED,
                    uint32_t tileSide = 0) {
    const Bytes emptyStream = deflated({});
    const auto streamBytes = uint32_t(emptyStream.size());
    // Tag, type, value: in ascending tag order, as libtiff expects them.
    std::vector<std::tuple<uint16_t, uint16_t, uint32_t>> entries = {
        {256, TIFF_LONG, width}, {257, TIFF_LONG, height}, {258, TIFF_SHORT, 8},
        {259, TIFF_SHORT, COMPRESSION_ADOBE_DEFLATE}, {262, TIFF_SHORT, photometric}};
    if (tileSide == 0)
        entries.insert(entries.end(), {{273, TIFF_LONG, 8}, {277, TIFF_SHORT, samples}, {279, TIFF_LONG, streamBytes},
                                       {284, TIFF_SHORT, 1}});
    else
        entries.insert(entries.end(), {{277, TIFF_SHORT, samples}, {284, TIFF_SHORT, 1}, {322, TIFF_LONG, tileSide},
                                       {323, TIFF_LONG, tileSide}, {324, TIFF_LONG, 8}, {325, TIFF_LONG, streamBytes}});
    Bytes tiff{'I', 'I', 42, 0};
    auto append = [&tiff](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) tiff.push_back(uint8_t(value >> (8 * i)));
    };
    append(8 + emptyStream.size(), 4);  // the directory, after the strip
    tiff.insert(tiff.end(), emptyStream.begin(), emptyStream.end());
    append(entries.size(), 2);
    for (const auto& [tag, type, value] : entries) {
        append(tag, 2);
        append(type, 2);
        append(1, 4);
        append(value, 4);  // a short's value in the field's first two bytes
    }
    append(0, 4);
    return tiff;
}

size_t find(const Bytes& bytes, std::initializer_list<uint8_t> what) {
    const auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
    if (at == bytes.end()) throw std::logic_error("fixture lacks a marker");
    return size_t(at - bytes.begin());
}

// The JPEG with its frame header claiming `width` x `height`.
Bytes jpegClaiming(Bytes jpeg, uint16_t width, uint16_t height) {
    const size_t frame = find(jpeg, {0xFF, 0xC0});
    jpeg[frame + 5] = uint8_t(height >> 8);
    jpeg[frame + 6] = uint8_t(height);
    jpeg[frame + 7] = uint8_t(width >> 8);
    jpeg[frame + 8] = uint8_t(width);
    return jpeg;
}

// The progressive JPEG with its last scan repeated `times` more: each a pass
// over the whole image.
Bytes withRepeatedScan(Bytes jpeg, int times) {
    size_t lastScan = 0;
    for (size_t at = 0; at + 1 < jpeg.size(); ++at)
        if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA) lastScan = at;
    const Bytes scan(jpeg.begin() + std::ptrdiff_t(lastScan), jpeg.end() - 2);  // up to the end marker
    for (int i = 0; i < times; ++i) jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
    return jpeg;
}

Picture flatPicture(int width, int height, std::vector<uint16_t> pixel) {
    Picture picture{width, height, int(pixel.size()), 8, {}};
    for (int i = 0; i < width * height; ++i) picture.samples.insert(picture.samples.end(), pixel.begin(), pixel.end());
    return picture;
}

// Files that lie about their size, end early or are damaged: each refused at
// once with its reason, and the libraries print nothing.
TEST(hostImage, BadFilesAreRefusedWithTheirReason) {
    const test::TempDir dir;
    test::writePng(dir.file("good.png"), flatPicture(16, 16, {10, 200, 30}));
    const Bytes goodPng = test::readBytes(dir.file("good.png"));
    const Bytes goodJpeg = test::jpegBytes(flatPicture(16, 16, {10, 200, 30}));
    const Bytes progressive = test::jpegBytes(flatPicture(16, 16, {10, 200, 30}), {.progressive = true});
    auto flipped = [](Bytes bytes, size_t at) {
        bytes.at(at) ^= 0x55;
        return bytes;
    };
    auto cut = [](Bytes bytes, size_t keep) {
        bytes.resize(keep);
        return bytes;
    };
    test::writeStb(dir.file("good.bmp"), flatPicture(4, 4, {1, 2, 3}), "bmp");
    Bytes hugeBmp = test::readBytes(dir.file("good.bmp"));
    hugeBmp[19] = hugeBmp[23] = 0x80;  // width and height 32,772 (little-endian)
    const Bytes tinyRows(10, 0);
    // libtiff sizes its strip buffer by the samples per pixel a file claims.
    test::writeTiff(dir.file("many-samples.tif"), {{flatPicture(2, 2, std::vector<uint16_t>(9, 7)), PHOTOMETRIC_MINISBLACK}});
    const Bytes nineSampleTiff = test::readBytes(dir.file("many-samples.tif"));
    struct Case {
        const char* name;
        Bytes bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"png claiming 100000 x 100000", pngDeclaring(100000, 100000, deflated(tinyRows)),
         "image too large (100000 x 100000 pixels, limit 268435456 pixels)"},
        {"png claiming 16000 x 16000 in a few bytes", pngDeclaring(16000, 16000, deflated(tinyRows)),
         "the file is too small for the image it declares (16000 x 16000 pixels need 768016000 bytes of rows"},
        {"png cut in half", cut(goodPng, goodPng.size() / 2), "the file ends early"},
        {"png without its end chunk", cut(goodPng, goodPng.size() - 12), "the file ends early"},
        {"png image data with a wrong checksum", flipped(goodPng, find(goodPng, {'I', 'E', 'N', 'D'}) - 5),
         "corrupt PNG (IDAT: CRC error)"},
        {"png header with a wrong checksum", flipped(goodPng, 30), "corrupt PNG (IHDR: CRC error)"},
        {"png with image data that does not inflate", pngDeclaring(3, 2, {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff, 1, 2}),
         "corrupt PNG (IDAT: "},
        {"png of rows too short", pngDeclaring(3, 2, deflated({0, 1, 2, 3})), "corrupt PNG (Not enough image data)"},
        {"jpeg claiming 65000 x 65000", jpegClaiming(goodJpeg, 65000, 65000),
         "image too large (65000 x 65000 pixels, limit 268435456 pixels)"},
        {"jpeg claiming 16000 x 16000 in a few bytes", jpegClaiming(goodJpeg, 16000, 16000),
         "the image data ends early"},
        {"jpeg cut in half", cut(goodJpeg, goodJpeg.size() / 2), "the file ends early"},
        {"jpeg of nothing but its start", {0xFF, 0xD8, 0xFF}, "the file ends early"},
        {"progressive jpeg of 300 scans", withRepeatedScan(progressive, 300), "a progressive JPEG of more than 200 scans"},
        {"jpeg of 93-bit samples", flipped(goodJpeg, find(goodJpeg, {0xFF, 0xC0}) + 4),
         "corrupt or unsupported JPEG (Unsupported JPEG data precision 93)"},
        {"bmp claiming 32772 x 32772", hugeBmp, "image too large (32772 x 32772 pixels"},
        {"tiff of 9 samples per pixel", nineSampleTiff, "9 samples per pixel (limit 8)"},
        {"tiff of a 1 GiB strip in a few bytes", tiffDeclaring(16384, 8200, 8),
         "a strip of 1074790400 bytes (limit 1073741824)"},
        {"gif of no size", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0}, "an image without pixels"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        test::writeBytes(path, c.bytes);
        testing::internal::CaptureStderr();
        try {
            loadImage(path);
            ADD_FAILURE() << c.name << ": read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).find("cannot read image '" + path + "': "), 0u) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.name << ": " << error.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    }
}

// Images that cannot be read by rows are held within kMaxHeldImageBytes at
// their own depth:
// beyond it they are refused before anything is allocated, as too large to
// hold, saying how the file would print.
TEST(hostImage, ImagesHeldWholeBeyondTheirMemoryAreRefused) {
    // 10000 x 9000 RGB pixels in 258 MiB, the file large enough to inflate to them.
    Bytes interlacedHeader;
    appendBigEndian32(interlacedHeader, 10000);
    appendBigEndian32(interlacedHeader, 9000);
    interlacedHeader.insert(interlacedHeader.end(), {8, 2, 0, 0, 1});
    Bytes interlacedPng{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const Bytes& chunk : {pngChunk("IHDR", interlacedHeader), pngChunk("prVt", Bytes(size_t{1} << 18)),
                               pngChunk("IDAT", deflated({0})), pngChunk("IEND", {})})
        interlacedPng.insert(interlacedPng.end(), chunk.begin(), chunk.end());
    const test::TempDir dir;
    test::writeStb(dir.file("small.bmp"), flatPicture(4, 4, {1, 2, 3}), "bmp");
    Bytes bmp = test::readBytes(dir.file("small.bmp"));
    for (const auto& [at, side] : {std::pair(18, 10000), std::pair(22, 9000)})  // little-endian width, height
        for (int i = 0; i < 4; ++i) bmp[size_t(at + i)] = uint8_t(side >> (8 * i));
    struct Case {
        const char* name;
        Bytes bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"bmp", bmp,
         "a BMP, GIF, PSD or TGA image is read whole (10000 x 9000 pixels of 3 bytes): 258 MiB (limit 256 MiB); "
         "saved as PNG, JPEG or TIFF it prints row by row"},
        {"interlaced png", interlacedPng,
         "an interlaced PNG is read whole (10000 x 9000 pixels of 3 bytes): 258 MiB (limit 256 MiB); saved "
         "without interlacing it prints row by row"},
        {"tiff in one tile", tiffDeclaring(9024, 9000, 3, PHOTOMETRIC_RGB, 9024),
         "a row of its tiles is read at once (9024 x 9000 pixels in tiles of 9024 x 9024): 466 MiB (limit 256 "
         "MiB); saved in strips or in smaller tiles it prints"},
        {"cmyk tiff in one strip", tiffDeclaring(9000, 8000, 4),
         "it is read through libtiff's RGBA interface, 8000 rows of its 9000 x 8000 pixels at once: 275 MiB (limit "
         "256 MiB); saved as 8 or 16-bit RGB or grey in strips or tiles of fewer rows it prints"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        test::writeBytes(path, c.bytes);
        try {
            loadImage(path);
            ADD_FAILURE() << c.name << ": read";
        } catch (const ImageTooLargeToHold& error) {
            EXPECT_EQ(std::string(error.what()), "cannot read image '" + path + "': " + c.reason) << c.name;
        }
    }
}

// The JPEG with `profile` in APP2 segments of `piece` bytes at most.
Bytes withIccSegments(Bytes jpeg, const Bytes& profile, size_t piece) {
    const size_t pieces = (profile.size() + piece - 1) / piece;
    Bytes segments;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t start = i * piece, size = std::min(piece, profile.size() - start);
        const size_t length = 2 + 12 + 2 + size;
        segments.insert(segments.end(), {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)});
        for (char c : std::string_view("ICC_PROFILE\0", 12)) segments.push_back(uint8_t(c));
        segments.insert(segments.end(), {uint8_t(i + 1), uint8_t(pieces)});
        segments.insert(segments.end(), profile.begin() + std::ptrdiff_t(start), profile.begin() + std::ptrdiff_t(start + size));
    }
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
    return jpeg;
}

// A patch of CMYK inks and the RGB it is to come out as.
struct CmykPatch {
    std::array<uint8_t, 4> inks;
    std::array<uint16_t, 3> rgb;
};
constexpr int kPatch = 8;  // a block each, so that the patches do not bleed

// The patches side by side; Adobe's files store the inks inverted.
Picture cmykPicture(std::span<const CmykPatch> patches, bool adobe) {
    Picture picture{kPatch * int(patches.size()), kPatch, 4, 8, {}};
    for (int y = 0; y < kPatch; ++y)
        for (const CmykPatch& patch : patches)
            for (int x = 0; x < kPatch; ++x)
                for (uint8_t ink : patch.inks) picture.samples.push_back(uint16_t(adobe ? 255 - ink : ink));
    return picture;
}

// Reads the CMYK JPEG at `path`, which must print nothing, come out as
// plain sRGB and show each patch's colour in its middle.
void expectPatchColours(const std::string& path, std::span<const CmykPatch> patches, int tolerance) {
    testing::internal::CaptureStderr();
    const Image image = loadImage(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
    ASSERT_EQ(image.width, kPatch * int(patches.size())) << path;
    EXPECT_FALSE(image.grey) << path;
    EXPECT_TRUE(image.iccProfile.bytes.empty()) << path;
    EXPECT_FALSE(image.iccProfile.damaged) << path;
    for (size_t i = 0; i < patches.size(); ++i) {
        const auto pixel = image.row(kPatch / 2).subspan((i * kPatch + kPatch / 2) * 3, 3);
        for (size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel[c], patches[i].rgb[c], tolerance) << path << ", patch " << i << ", sample " << c;
    }
}

// CMYK JPEGs from prepress: Adobe's store the inks inverted, others as they
// are. Patches of cyan, magenta, yellow, black, half black and no ink.
TEST(hostImage, CmykJpegIsConvertedToRgb) {
    const CmykPatch patches[] = {
        {{255, 0, 0, 0}, {0, 65535, 65535}}, {{0, 255, 0, 0}, {65535, 0, 65535}},
        {{0, 0, 255, 0}, {65535, 65535, 0}}, {{0, 0, 0, 255}, {0, 0, 0}},
        {{0, 0, 0, 128}, {32639, 32639, 32639}}, {{0, 0, 0, 0}, {65535, 65535, 65535}},
    };
    const test::TempDir dir;
    for (const bool adobe : {true, false}) {
        const std::string path = dir.file(adobe ? "adobe.jpg" : "plain.jpg");
        test::writeBytes(path, test::jpegBytes(cmykPicture(patches, adobe), {.adobe = adobe}));
        expectPatchColours(path, patches, 3 * 257);
    }
}

// A small CMYK input profile: a table from the corners of ink space to Lab,
// in which black takes all light and each other ink 100% of its complement's,
// except cyan, which leaves 30% of the red.
Bytes cmykProfile() {
    constexpr double kCyanRed = 0.3;
    const std::unique_ptr<void, cmsBool (*)(cmsHPROFILE)> srgb(cmsCreate_sRGBProfile(), &cmsCloseProfile),
        lab(cmsCreateLab4Profile(nullptr), &cmsCloseProfile);
    const std::unique_ptr<void, void (*)(cmsHTRANSFORM)> toLab(
        cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
        &cmsDeleteTransform);
    std::vector<cmsUInt16Number> table;
    for (int corner = 0; corner < 16; ++corner) {  // the first ink varies slowest
        const double c = corner >> 3 & 1, m = corner >> 2 & 1, y = corner >> 1 & 1, k = corner & 1;
        const double rgb[3] = {(1 - c * (1 - kCyanRed)) * (1 - k),
                               (1 - m) * (1 - k), (1 - y) * (1 - k)};
        cmsCIELab colour;
        cmsDoTransform(toLab.get(), rgb, &colour, 1);
        cmsUInt16Number encoded[3];
        cmsFloat2LabEncoded(encoded, &colour);
        table.insert(table.end(), encoded, encoded + 3);
    }
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    // A lutAtoBType tag needs its curves, identities here.
    cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, table.data()));
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    return inkband::test::profileBytes(profile);
}

// A CMYK JPEG that carries a CMYK profile is converted through it, Adobe's
// inverted samples read as such; the pixels, sRGB now, carry no profile.
TEST(hostImage, CmykJpegUsesItsEmbeddedProfile) {
    const CmykPatch patches[] = {
        {{0, 0, 0, 0}, {65535, 65535, 65535}},
        {{255, 0, 0, 0}, {uint16_t(0.3 * 65535), 65535, 65535}},  // the profile's cyan, not (0, 1, 1)
        {{0, 255, 0, 0}, {65535, 0, 65535}},
        {{0, 0, 0, 255}, {0, 0, 0}},
    };
    const test::TempDir dir;
    const std::string path = dir.file("profiled-cmyk.jpg");
    test::writeBytes(path, withIccSegments(test::jpegBytes(cmykPicture(patches, true)), cmykProfile(), 60000));
    expectPatchColours(path, patches, 2 * 257);
}

// The ICC profiles a PNG (iCCP) and a JPEG (APP2, in pieces) carry come with
// the pixels, as they are: they are checked when the image is printed.
TEST(hostImage, PngAndJpegKeepTheirIccProfiles) {
    Bytes profile(3000);
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 7);
    const test::TempDir dir;
    test::writePng(dir.file("plain.png"), flatPicture(2, 2, {1, 2, 3}));
    Bytes png = test::readBytes(dir.file("plain.png"));
    Bytes iccp{'p', 'r', 'o', 'f', 0, 0};
    const Bytes packed = deflated(profile);
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    const Bytes chunk = pngChunk("iCCP", iccp);
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and header
    test::writeBytes(dir.file("profiled.png"), png);

    test::writeBytes(dir.file("profiled.jpg"), withIccSegments(test::jpegBytes(flatPicture(8, 8, {1, 2, 3})), profile, 1000));
    for (const char* name : {"profiled.png", "profiled.jpg"}) {
        const Image image = loadImage(dir.file(name));
        EXPECT_EQ(image.iccProfile.bytes, profile) << name;
        EXPECT_FALSE(image.iccProfile.damaged) << name;
        // Read row by row, from the file's first segments or chunks alone.
        const EmbeddedProfile streamed = openImageRows(dir.file(name))->header().iccProfile;
        EXPECT_EQ(streamed.bytes, profile) << name;
        EXPECT_FALSE(streamed.damaged) << name;
    }
}

// A picture of smooth gradients, different in every row and column; in 16
// bits its samples' low bytes differ from their high ones.
Picture gradient(int width, int height, int bits = 8) {
    const int top = (1 << bits) - 1;
    Picture picture{width, height, 3, bits, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.samples.insert(picture.samples.end(), {uint16_t(x * top / width), uint16_t(y * top / height),
                                                           uint16_t((x + y) * (top / 2) / (width + height))});
    return picture;
}

// A JPEG is decoded at the smallest of the DCT scales 1/8, 1/4, 1/2 and 1
// that still gives the size asked for, row by row to its last.
TEST(hostImageRows, JpegDecodesAtTheSmallestScaleThatKeepsTheSize) {
    const test::TempDir dir;
    const std::string path = dir.file("800x600.jpg");
    test::writeBytes(path, test::jpegBytes(gradient(800, 600)));
    struct Case {
        int32_t leastWidth, leastHeight, width, height;
    };
    const Case cases[] = {{0, 0, 100, 75},     {100, 75, 100, 75},   {101, 75, 200, 150}, {100, 76, 200, 150},
                          {201, 1, 400, 300},  {401, 1, 800, 600},   {800, 600, 800, 600}, {5000, 5000, 800, 600}};
    for (const Case& c : cases) {
        const std::unique_ptr<ImageRows> rows = openImageRows(path);
        EXPECT_EQ(rows->header().width, 800);
        rows->reduceTo(c.leastWidth, c.leastHeight);
        rows->start();
        ASSERT_EQ(rows->width(), c.width) << c.leastWidth << " x " << c.leastHeight;
        ASSERT_EQ(rows->height(), c.height) << c.leastWidth << " x " << c.leastHeight;
        std::span<const uint16_t> last;
        for (int32_t y = 0; y < rows->height(); ++y) last = rows->next();
        ASSERT_EQ(last.size(), size_t(c.width) * 3);
        // The last row's right end: red near full, green near full.
        EXPECT_GT(last[last.size() - 3], 240 * 257);
        EXPECT_GT(last[last.size() - 2], 240 * 257);
        EXPECT_THROW(rows->next(), std::runtime_error);
    }
}

// Every ink row of a page, rendered through the page's content.
std::vector<std::vector<uint16_t>> renderedInk(const PageContent& content, const PageGeometry& page,
                                               size_t planes) {
    std::vector<std::vector<uint16_t>> ink;
    InkRow row(planes, page.width);
    for (int32_t y = 0; y < page.height; ++y) {
        row.clear();
        content.renderRow(y, row);
        for (size_t p = 0; p < planes; ++p) ink.emplace_back(row.coverage(p).begin(), row.coverage(p).end());
    }
    return ink;
}

// The mean difference between two pages' ink, of 65535, over their samples.
double meanDifference(const std::vector<std::vector<uint16_t>>& a, const std::vector<std::vector<uint16_t>>& b) {
    double sum = 0;
    size_t samples = 0;
    for (size_t row = 0; row < std::min(a.size(), b.size()); ++row)
        for (size_t x = 0; x < std::min(a[row].size(), b[row].size()); ++x, ++samples)
            sum += std::abs(int(a[row][x]) - int(b[row][x]));
    return samples ? sum / double(samples) : 0;
}

// Image pages are streamed (upright JPEG, PNG and TIFF in strips, in tiles
// or in planes) or held (turned by EXIF or by request: at the placed size, 8
// bits a sample; other kinds whole); either way they print as the image
// loaded whole, turned and placed, and again the same when the page is
// printed again (copies). A picture smaller than its place prints exactly
// so; a larger one, reduced (JPEG by its DCT scale) and held at 8 bits,
// within a few levels of ink. A turned image held a few rows at a time
// prints the same as held whole. Every image of a TIFF is a page; a TIFF in
// tiles or planes reads as the same picture in strips.
TEST(hostImagePage, PagesPrintAsTheImageLoadedWholeAndTurned) {
    const test::TempDir dir;
    const modeinfo::ModeInfo& mode = test::modeOfInkSet(1);
    const Separator separator(mode);
    const PageGeometry page = PageGeometry::of(*findPaper("a5"), 40, 3);
    struct Case {
        int width, height;
        double tolerance;  // mean difference of ink, of 65535
    };
    for (const Case& c : {Case{40, 30, 0}, Case{480, 360, 150}}) {
        const Picture picture = gradient(c.width, c.height);
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::vector<uint8_t> plain = test::jpegBytes(picture);
        std::vector<std::string> files;
        for (const uint16_t orientation : {uint16_t{1}, uint16_t{3}, uint16_t{6}, uint16_t{7}}) {
            files.push_back(dir.file(size + "-photo-" + std::to_string(orientation) + ".jpg"));
            test::writeBytes(files.back(), withOrientation(plain, orientation, false));
        }
        for (const bool interlaced : {false, true}) {
            files.push_back(dir.file(size + (interlaced ? "-interlaced.png" : "-plain.png")));
            test::writePng(files.back(), picture, interlaced);
        }
        files.push_back(dir.file(size + ".bmp"));
        test::writeStb(files.back(), picture, "bmp");
        const std::string strips = dir.file(size + "-strips.tif");
        files.push_back(strips);
        test::writeTiff(strips, {{gradient(c.height, c.width)}, {picture}});
        // The file and page each page's image is loaded whole from.
        std::map<std::string, std::pair<std::string, int>> references;
        std::set<std::string> deepFiles;  // of 16-bit samples
        const std::string deepStrips = dir.file(size + "-strips-16.tif");
        const Picture deep = gradient(c.width, c.height, 16);
        test::writeTiff(deepStrips, {{deep}});
        // Tiles of 32 x 16 divide neither side of 40 x 30, nor 360.
        struct Layout {
            const char* name;
            const Picture& picture;
            int tileWidth, tileHeight;
            bool planesApart;
        };
        for (const Layout& layout : {Layout{"tiles", picture, 32, 16, false}, Layout{"tiles-planes-16", deep, 32, 16, true},
                                     Layout{"planes", picture, 0, 0, true}, Layout{"planes-16", deep, 0, 0, true}}) {
            files.push_back(dir.file(size + "-" + layout.name + ".tif"));
            test::writeTiff(files.back(), {{layout.picture, PHOTOMETRIC_RGB, false, {}, layout.tileWidth,
                                            layout.tileHeight, layout.planesApart}});
            if (layout.picture.bits == 16) deepFiles.insert(files.back());
            const auto& [stripsPath, stripsPage] = references[files.back()] =
                layout.picture.bits == 16 ? std::pair(deepStrips, 0) : std::pair(strips, 1);
            EXPECT_EQ(loadImage(files.back()).rgb, loadImage(stripsPath, stripsPage).rgb) << files.back();
        }
        for (const std::string& path : files)
            for (const ImageTurn turn : {ImageTurn::None, ImageTurn::Landscape, ImageTurn::ReverseLandscape}) {
                const std::vector<PageSource> pages = imagePages({path}, std::nullopt, turn);
                ASSERT_EQ(pages.size(), size_t(countImagePages(path))) << path;
                for (size_t p = 0; p < pages.size(); ++p) {
                    SCOPED_TRACE(path + " page " + std::to_string(p + 1) + " turn " + std::to_string(int(turn)));
                    const std::unique_ptr<PageContent> content = pages[p].make(page, separator);
                    const auto [wholePath, wholePage] =
                        references.contains(path) ? references[path] : std::pair(path, int(p));
                    Image whole = loadImage(wholePath, wholePage);
                    if (turn != ImageTurn::None)
                        whole = orient(whole, turn == ImageTurn::Landscape ? kTurnCounterClockwise : kTurnClockwise);
                    const std::unique_ptr<PageContent> reference =
                        makeImageContent(std::move(whole), page, separator, std::nullopt, path);
                    const auto expected = renderedInk(*reference, page, mode.sourcePlanes.size());
                    const auto printed = renderedInk(*content, page, mode.sourcePlanes.size());
                    ASSERT_EQ(printed.size(), expected.size());
                    // A 16-bit image turned is held at 8 bits a sample.
                    const bool deepTurned = turn != ImageTurn::None && deepFiles.contains(path);
                    EXPECT_LE(meanDifference(printed, expected), deepTurned ? std::max(c.tolerance, 150.0) : c.tolerance);
                    EXPECT_EQ(renderedInk(*content, page, mode.sourcePlanes.size()), printed) << "again";
                    // Held in bands of some tens of rows, each a pass over the file: the same.
                    const std::unique_ptr<PageContent> banded =
                        imageFileContent(path, int(p), turn, std::nullopt, path, page, separator, 40000);
                    EXPECT_EQ(renderedInk(*banded, page, mode.sourcePlanes.size()), printed) << "in bands";
                }
            }
    }
}

}  // namespace
}  // namespace inkband::host
