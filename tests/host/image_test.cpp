/*
 * Writes small pictures to a temporary folder in many formats, reads them back through
 * countImagePages and loadImage, and compares the resulting 16-bit RGB samples with values worked
 * out independently of the reader. Tables of cases drive most tests: a case names how the file is
 * made and what must come out, and one loop writes, loads and checks it. Other tests build damaged
 * or hand-assembled bytes, to pin down error messages, PNM parsing and EXIF orientation. A
 * temporary folder belongs to one test, so files are written before they are read and file names
 * need to differ only within that test.
 */
#include "host/image.h"
#include "host/orientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <tiffio.h>

#include "fixtures.h"

namespace inkband::host {
namespace {

using test::Picture;

// Six pixels, so that a swapped row or column shows.
constexpr uint16_t kRgb8[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 250, 128, 1, 255, 255, 255};
// Values such as 1234, 300 and 9 are not multiples of 257, so a reader that went through 8 bits
// would miss them by more than the tolerance of 1: 1234 would come back as 5 * 257 = 1285.
constexpr uint16_t kRgb16[] = {65535, 0, 0, 1234, 60000, 300, 0, 0, 65535,
                               2570, 5140, 7710, 40000, 12345, 9, 65535, 65535, 65535};
constexpr uint16_t kGrey8[] = {0, 51, 102, 153, 204, 255};
// Grey and alpha alternate. The pairs include full, zero and partial alpha: 30000 under alpha 0
// must come out white, and under alpha 40000 as 30000 * 40000 / 65535 + 25535, about 43846.
constexpr uint16_t kGreyAlpha16[] = {0, 65535, 30000, 0, 30000, 40000, 65535, 65535, 1000, 50000, 12, 12};
// The second pixel is green with alpha 0 and must vanish into white. The third is blue with alpha
// 128, so its red and green become 127 * 257 = 32639 while its blue stays 65535.
constexpr uint16_t kRgba8[] = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128,
                               10, 20, 30, 255, 200, 100, 0, 64, 0, 0, 0, 255};

// The size is fixed at 3 x 2, so samples must hold 6 * channels values, row by row with the
// channels interleaved. The count is not checked here.
Picture picture(std::span<const uint16_t> samples, int channels, int bits) {
    return {3, 2, channels, bits, std::vector<uint16_t>(samples.begin(), samples.end())};
}

// What the reader must produce: 16-bit RGB over white.
std::vector<uint16_t> expectedRgb(const Picture& source, bool premultiplied = false) {
    // Multiplying by 257 maps 0..255 exactly onto 0..65535, as 255 * 257 = 65535. Only 8 and 16
    // bits are handled: a 1-bit picture would keep its 0 and 1, so the bilevel case brings its own
    // expected values.
    const int scale = source.bits == 8 ? 257 : 1;
    const bool alpha = source.channels == 2 || source.channels == 4;
    std::vector<uint16_t> rgb;
    for (size_t i = 0; i < source.samples.size(); i += size_t(source.channels)) {
        // Alpha is the last channel of a pixel, scaled to 0..1; pictures without alpha count as
        // fully opaque.
        const double a = alpha ? source.samples[i + size_t(source.channels) - 1] * scale / 65535.0 : 1.0;
        for (size_t c = 0; c < 3; ++c) {
            // With one or two channels the single grey sample is repeated for red, green and blue.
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
    // Zero does not demand equality: the loop over the cases turns it into 1, to allow for
    // rounding in the blend over white.
    int tolerance = 0;  // in 16-bit units
    std::vector<uint16_t> expected = {};  // default: expectedRgb(picture)
};

// The size is that of the 3 x 2 pictures used by the format cases. The sample counts are compared
// before the loop, since it indexes both vectors. A failed ASSERT leaves only this helper, so the
// calling test goes on to its next case.
void expectPixels(const Image& image, const std::vector<uint16_t>& expected, int tolerance,
                  const char* name) {
    ASSERT_EQ(image.width, 3) << name;
    ASSERT_EQ(image.height, 2) << name;
    ASSERT_EQ(image.rgb.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(image.rgb[i], expected[i], tolerance) << name << ", sample " << i;
}

TEST(hostImage, ReadsEveryFormatAndLayout) {
    // Both helpers return a writer that outlives the call, so the inner lambdas capture their
    // settings by value; a reference to a parameter would dangle by the time a case is run.
    auto stb = [](const char* format) {
        return [format](const std::string& path, const Picture& p) { test::writeStb(path, p, format); };
    };
    auto tiff = [](uint16_t photometric, bool associated = false) {
        return [=](const std::string& path, const Picture& p) {
            test::writeTiff(path, {{p, photometric, associated}});
        };
    };
    // A premultiplied TIFF stores colour times alpha.
    Picture premultiplied = picture(kRgba8, 4, 8);
    // The integer division cuts off the fraction: 200 at alpha 64 is stored as 50 rather than
    // 50.2. Less than one 8-bit step is lost, hence the tolerance of 257 for this case, whose
    // expected values come from the picture before multiplication.
    for (size_t i = 0; i < premultiplied.samples.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            premultiplied.samples[i + c] = static_cast<uint16_t>(premultiplied.samples[i + c] * premultiplied.samples[i + 3] / 255);
    Picture bilevel = {3, 2, 1, 1, {1, 0, 1, 0, 0, 1}};
    std::vector<uint16_t> bilevelRgb;
    for (uint16_t bit : bilevel.samples) bilevelRgb.insert(bilevelRgb.end(), 3, bit ? 65535 : 0);
    // With white as zero the stored values run backwards: a stored 51 must read as (255 - 51) *
    // 257 = 52428.
    std::vector<uint16_t> invertedGrey;
    for (uint16_t v : kGrey8) invertedGrey.insert(invertedGrey.end(), 3, static_cast<uint16_t>((255 - v) * 257));

    // Most cases leave the expected values to expectedRgb. JPEG is lossy and these six pixels
    // differ sharply, so it is allowed 40 steps of 8 bits.
    const FormatCase cases[] = {
        {"png rgb 8", picture(kRgb8, 3, 8), test::writePng},
        {"png grey 8", picture(kGrey8, 1, 8), test::writePng},
        {"png rgba 8", picture(kRgba8, 4, 8), test::writePng},
        {"png rgb 16", picture(kRgb16, 3, 16), test::writePng},
        {"png grey+alpha 16", picture(kGreyAlpha16, 2, 16), test::writePng},
        {"pnm rgb 8", picture(kRgb8, 3, 8), test::writePnm},
        {"pnm grey 16", {3, 2, 1, 16, {0, 1, 256, 4000, 65534, 65535}}, test::writePnm},
        {"bmp rgb 8", picture(kRgb8, 3, 8), stb("bmp")},
        {"tga rgba 8", picture(kRgba8, 4, 8), stb("tga")},
        {"jpeg rgb 8", picture(kRgb8, 3, 8), stb("jpg"), 40 * 257},
        {"tiff rgb 8", picture(kRgb8, 3, 8), tiff(PHOTOMETRIC_RGB)},
        {"tiff rgb 16", picture(kRgb16, 3, 16), tiff(PHOTOMETRIC_RGB)},
        {"tiff grey+alpha 16", picture(kGreyAlpha16, 2, 16), tiff(PHOTOMETRIC_MINISBLACK)},
        {"tiff rgba 8", picture(kRgba8, 4, 8), tiff(PHOTOMETRIC_RGB)},
        {"tiff rgba 8 premultiplied", premultiplied, tiff(PHOTOMETRIC_RGB, true), 1 * 257,
         expectedRgb(picture(kRgba8, 4, 8))},
        {"tiff grey 8, white is zero", picture(kGrey8, 1, 8), tiff(PHOTOMETRIC_MINISWHITE), 0, invertedGrey},
        {"tiff bilevel (through RGBA)", bilevel, tiff(PHOTOMETRIC_MINISBLACK), 0, bilevelRgb},
    };
    const test::TempDir dir;
    for (const FormatCase& c : cases) {
        // The kind is told by the bytes; TGA, which has none to tell, by its name.
        const bool tga = std::string_view(c.name).starts_with("tga");
        const std::string path = dir.file(std::string(c.name) + (tga ? ".tga" : ".img"));
        c.write(path, c.picture);
        ASSERT_EQ(countImagePages(path), 1) << c.name;
        const std::vector<uint16_t> expected = c.expected.empty() ? expectedRgb(c.picture) : c.expected;
        expectPixels(loadImage(path), expected, c.tolerance == 0 ? 1 : c.tolerance, c.name);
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
    // Page numbers start at zero and the greys are 0, 100 and 200, so page 2 must read 200 * 257 =
    // 51400. A reader that ignored the page number would return equal pages. Page 3, one past the
    // last, must throw.
    for (int page = 0; page < 3; ++page)
        EXPECT_EQ(loadImage(path, page).rgb, std::vector<uint16_t>(3, uint16_t(page * 100 * 257)));
    EXPECT_THROW(loadImage(path, 3), std::runtime_error);
}

// Each TIFF page keeps its own embedded profile (the bytes as they are: the
// profile is checked when the page is printed) and whether it is grey.
TEST(hostImage, TiffPagesKeepTheirIccProfiles) {
    const test::TempDir dir;
    const std::string path = dir.file("profiles.tif");
    // The two profiles differ in content and length, so mixed-up pages show. The zero byte inside
    // the second one would end it early if it were handled as a C string.
    const std::vector<uint8_t> greyProfile{'g', 'r', 'e', 'y'}, colourProfile{'r', 'g', 'b', 0, 1};
    std::vector<test::TiffPage> pages(3);
    pages[0].picture = {1, 1, 1, 8, {10}};
    pages[0].photometric = PHOTOMETRIC_MINISBLACK;
    pages[0].iccProfile = greyProfile;
    // Pages 1 and 2 hold the same pixels but only page 1 gets a profile, so a profile carried over
    // from the page before would be noticed.
    pages[1].picture = pages[2].picture = {1, 1, 3, 8, {1, 2, 3}};
    pages[1].iccProfile = colourProfile;
    test::writeTiff(path, pages);
    const Image grey = loadImage(path, 0), colour = loadImage(path, 1), plain = loadImage(path, 2);
    EXPECT_EQ(grey.iccProfile.bytes, greyProfile);
    EXPECT_TRUE(grey.grey);
    EXPECT_EQ(colour.iccProfile.bytes, colourProfile);
    EXPECT_FALSE(colour.grey);
    EXPECT_TRUE(plain.iccProfile.bytes.empty());
    // Having no profile is a normal state, distinct from having a damaged one.
    EXPECT_FALSE(plain.iccProfile.damaged);
}

TEST(hostImage, UnreadableFilesSayWhy) {
    const test::TempDir dir;
    const std::string text = dir.file("notes.png"), truncated = dir.file("cut.png");
    test::writeBytes(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    test::writePng(dir.file("whole.png"), picture(kRgb8, 3, 8));
    std::vector<uint8_t> bytes = test::readBytes(dir.file("whole.png"));
    // Half the file still begins with the PNG signature, so it is recognised as a PNG and fails
    // only while its pixels are decoded. That is why its case calls loadImage.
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
             // The header promises 2 x 2 pixels, but only one of the four digits follows.
             test::writeBytes(dir.file("cut.pbm"), {'P', '1', ' ', '2', ' ', '2', ' ', '1'});
             loadImage(dir.file("cut.pbm"));
         }, "the file ends early"},
        {"second page of a png", [&] { loadImage(dir.file("whole.png"), 1); }, "single page"},
    };
    // The message need only contain the expected text, so details after it may vary. A call that
    // returns normally is reported as a failure, and the loop still goes on to the other cases.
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
    // Samples are stretched from the file's maximum to 65535, so 4 of 4 is full white. P1 digits
    // may stand without spaces between them. P4 packs pixels from the highest bit down: 0x40 is
    // 01000000, so the first pixel is white and the second black, and the other six bits are
    // padding.
    const Case cases[] = {
        {"P1", "P1\n# a comment\n2 1\n10\n", {0, 0, 0, 65535, 65535, 65535}},
        {"P4", std::string("P4 2 1\n") + char(0x40), {65535, 65535, 65535, 0, 0, 0}},
        {"P2", "P2 2 1 4\n0 4\n", {0, 0, 0, 65535, 65535, 65535}},
        {"P2 16-bit", "P2 2 1 65535\n65535 257\n", {65535, 65535, 65535, 257, 257, 257}},
        {"P3", "P3 2 1 255\n255 0 0  0 0 255\n", {65535, 0, 0, 0, 0, 65535}},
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
    // The TIFF block opens with its byte order mark, the number 42 and the offset of the first
    // directory. That offset is 8, the size of this header, because the directory follows at once.
    std::vector<uint8_t> tiff = bigEndian ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'};
    const auto append = [&](const std::vector<uint8_t>& part) { tiff.insert(tiff.end(), part.begin(), part.end()); };
    append(u16(42));
    append(bigEndian ? std::vector<uint8_t>{0, 0, 0, 8} : std::vector<uint8_t>{8, 0, 0, 0});
    append(u16(1));                                  // one entry
    append(u16(0x0112));                             // orientation
    append(u16(3));                                  // SHORT
    // The value count is a 32-bit field. The value after it is a 16-bit one in the first half of a
    // four-byte field, in either byte order, so its padding comes after it.
    append(bigEndian ? std::vector<uint8_t>{0, 0, 0, 1} : std::vector<uint8_t>{1, 0, 0, 0});
    append(u16(orientation));
    append({0, 0, 0, 0, 0, 0});                      // value padding, no next IFD
    std::vector<uint8_t> segment{0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // A JPEG segment length counts its own two bytes but not the marker. The block here is 26
    // bytes and the segment 36, so the length is 34; it is stored high byte first whatever the
    // byte order of the TIFF block.
    const size_t length = segment.size() - 2;
    segment[2] = uint8_t(length >> 8);
    segment[3] = uint8_t(length);
    // The segment goes right behind the two-byte start-of-image marker, so the input must be at
    // least that long.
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
    test::writeStb(dir.file("plain.jpg"), picture, "jpg");
    const std::vector<uint8_t> plain = test::readBytes(dir.file("plain.jpg"));
    struct Case {
        uint16_t orientation;
        bool bigEndian;
        int32_t width, height;
        int32_t redX, redY;  // a pixel that must be red
    };
    // The sampled pixel lies well inside the red half, away from the edge to blue that compression
    // may blur. Quarter turns also swap the size to 8 x 16, and both byte orders occur among the
    // cases.
    const Case cases[] = {
        {1, false, 16, 8, 2, 4},  {3, true, 16, 8, 13, 4},  // upside down: red on the right
        {6, false, 8, 16, 4, 2},  {8, true, 8, 16, 4, 13},  // a quarter turn: red at the top / bottom
        {2, false, 16, 8, 13, 4}, {9, false, 16, 8, 2, 4},  // mirrored; an invalid value is ignored
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("turned-" + std::to_string(c.orientation) + ".jpg");
        test::writeBytes(path, withOrientation(plain, c.orientation, c.bigEndian));
        // Values 1 to 8 are reported as stored, while 9 falls back to 1, which leaves the pixels
        // as they are.
        EXPECT_EQ(jpegOrientation(path), c.orientation <= 8 ? c.orientation : 1);
        const Image image = loadImage(path);
        ASSERT_EQ(image.width, c.width) << c.orientation;
        ASSERT_EQ(image.height, c.height) << c.orientation;
        const auto pixel = image.row(c.redY).subspan(size_t(c.redX) * 3, 3);
        // The limits are wide because JPEG does not keep exact values; red and blue swapped would
        // still fail both.
        EXPECT_GT(pixel[0], 50000) << c.orientation;
        EXPECT_LT(pixel[2], 15000) << c.orientation;
    }
    // Malformed EXIF data is no orientation at all.
    std::vector<uint8_t> broken = withOrientation(plain, 6, false);
    // The sum skips the start marker (2), the segment marker and length (4) and the Exif signature
    // (6), then goes to byte 7 of the TIFF block. That is the highest byte of the directory
    // offset, which turns from 8 into 0xFF000008.
    broken[2 + 4 + 6 + 7] = 0xFF;  // the IFD offset (little-endian) points far beyond
    EXPECT_EQ(jpegOrientation(broken), 1);
}

}  // namespace
}  // namespace inkband::host
