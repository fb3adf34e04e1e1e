// Colour management through `inkband print`: printer profiles that cannot
// be used are refused before anything is written; images carrying an ICC
// profile print as the colours it describes, and one whose profile cannot be
// used prints as sRGB after one warning.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/colour/colourtoink.h"
#include "modeinfo/colourspace.h"
#include "modeinfo/modeinfo.h"
#include "support/tempdir.h"

namespace inkband::test {
namespace {

using Bytes = std::vector<uint8_t>;
using colour::Triple;

constexpr const char* kColourMode = "c0-a0-b0-d0-l10";  // CMYK
constexpr const char* kGreyMode = "c0-a0-b0-d1-l10";    // K only
// Small pages: a flat image fitted to an A4 page at 40 dpi.
constexpr const char* kPage = " --resolution 40 --mode ";

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const std::string& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes profileBytes(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An RGB space wider than sRGB (the primaries of the usual wide-gamut
// editing space, gamma 2.2).
cmsHPROFILE wideRgbProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return profile;
}

// Grey values that are linear luminance.
cmsHPROFILE linearGreyProfile() {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    return profile;
}

// The colours of `rgb` (8 bits, in the wide space) in sRGB.
std::vector<uint8_t> wideToSrgb(const std::vector<uint8_t>& rgb) {
    cmsHPROFILE wide = wideRgbProfile(), srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(wide, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<uint8_t> out(rgb.size());
    cmsDoTransform(transform, rgb.data(), out.data(), cmsUInt32Number(rgb.size() / 3));
    cmsDeleteTransform(transform);
    cmsCloseProfile(wide);
    cmsCloseProfile(srgb);
    return out;
}

// The PNG with an iCCP chunk holding `icc` after its header (written here:
// libpng refuses to embed the broken profiles some tests need).
Bytes withIccpChunk(const Bytes& png, const Bytes& icc) {
    uLongf size = compressBound(uLong(icc.size()));
    Bytes compressed(size);
    compress(compressed.data(), &size, icc.data(), uLong(icc.size()));
    Bytes chunk = {'i', 'C', 'C', 'P', 'i', 'c', 'c', 0, 0};
    chunk.insert(chunk.end(), compressed.begin(), compressed.begin() + std::ptrdiff_t(size));
    const uint32_t length = uint32_t(chunk.size() - 4), crc = uint32_t(crc32(0, chunk.data(), uInt(chunk.size())));
    Bytes out(png.begin(), png.begin() + 33);  // signature and IHDR
    out.insert(out.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// A flat 8 x 8 image of one colour (1 or 3 samples), with an iCCP chunk
// holding `icc` when it is not empty.
void writeFlatPng(const std::string& path, const std::vector<uint8_t>& colour, const Bytes& icc = {}) {
    const int channels = int(colour.size());
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 8, 8, 8, channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row;
    for (int x = 0; x < 8; ++x) row.insert(row.end(), colour.begin(), colour.end());
    for (int y = 0; y < 8; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    if (!icc.empty()) writeFile(path, withIccpChunk(readFile(path), icc));
}

// A flat 8 x 8 JPEG of one RGB colour, without a profile.
Bytes flatJpeg(const std::vector<uint8_t>& colour) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
    Bytes bytes;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<Bytes*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &bytes, 8, 8, 3, pixels.data(), 100);
    return bytes;
}

// The JPEG with `icc` in APP2 ICC_PROFILE segments of at most `pieceBytes`
// each, right after its start; `declared` segments are announced (0: as many
// as there are).
Bytes withIccSegments(const Bytes& jpeg, const Bytes& icc, size_t pieceBytes, int declared = 0) {
    static const char kHeader[] = "ICC_PROFILE";
    const int pieces = int((icc.size() + pieceBytes - 1) / pieceBytes);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (int i = 0; i < pieces; ++i) {
        const size_t start = size_t(i) * pieceBytes, size = std::min(pieceBytes, icc.size() - start);
        const size_t length = 2 + sizeof kHeader + 2 + size;
        out.insert(out.end(), {0xFF, 0xE2, uint8_t(length >> 8), uint8_t(length)});
        out.insert(out.end(), kHeader, kHeader + sizeof kHeader);
        out.insert(out.end(), {uint8_t(i + 1), uint8_t(declared ? declared : pieces)});
        out.insert(out.end(), icc.begin() + std::ptrdiff_t(start), icc.begin() + std::ptrdiff_t(start + size));
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// A decoded page.
class Preview {
public:
    explicit Preview(const std::string& png) : pixels_(stbi_load(png.c_str(), &width_, &height_, &channels_, 3), &stbi_image_free) {
        if (!pixels_) throw std::runtime_error("cannot read " + png);
    }
    int width() const { return width_; }
    int height() const { return height_; }

    // The mean colour of a rectangle, averaged in linear light.
    Triple meanColour(int x0, int y0, int x1, int y1) const {
        Triple sum{};
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x, ++count)
                for (size_t c = 0; c < 3; ++c)
                    sum[c] += colour::srgbToLinear(pixels_.get()[(size_t(y) * size_t(width_) + size_t(x)) * 3 + c] / 255.0);
        return colour::linearRgbToLab({sum[0] / count, sum[1] / count, sum[2] / count});
    }

private:
    int width_ = 0, height_ = 0, channels_ = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> pixels_;
};

Triple middleColour(const std::string& previewPng) {
    const Preview preview(previewPng);
    const int w = preview.width(), h = preview.height();
    return preview.meanColour(w * 2 / 5, h * 2 / 5, w * 3 / 5, h * 3 / 5);
}

class iccPrinting : public ::testing::Test {
protected:
    std::string inkband(const std::string& arguments, const std::string& name) const {
        return std::string(INKBAND_CLI) + " " + arguments + " 2>" + dir.file(name + ".err");
    }

    // Prints the images, one page each, and measures the middle of every page.
    std::vector<Triple> printed(const std::vector<std::string>& images, const char* mode = kColourMode) const {
        std::string files;
        for (const std::string& image : images) files += " " + dir.file(image);
        const std::string prn = dir.file("pages.prn"), png = dir.file("pages.png");
        EXPECT_EQ(run(inkband("print" + files + kPage + mode + " -o " + prn + " --preview " + png, "print")), 0)
            << readText(dir.file("print.err"));
        std::vector<Triple> colours;
        for (size_t i = 0; i < images.size(); ++i)
            colours.push_back(middleColour(images.size() == 1 ? png : dir.file("pages-" + std::to_string(i + 1) + ".png")));
        return colours;
    }

    TempDir dir{"inkband-icc-"};
};

TEST_F(iccPrinting, UnusablePrinterProfilesAreRefusedBeforeAnythingIsWritten) {
    writeFile(dir.file("text.icc"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e'});
    writeFile(dir.file("srgb.icc"), profileBytes(cmsCreate_sRGBProfile()));
    ASSERT_EQ(run(inkband(std::string("profile --mode ") + kColourMode + " -o " + dir.file("cmyk.icc"), "cmyk")), 0);
    ASSERT_EQ(run(inkband(std::string("profile --mode ") + kGreyMode + " -o " + dir.file("grey.icc"), "grey")), 0);
    writeFlatPng(dir.file("image.png"), {200, 100, 50});
    struct Case {
        const char* profile;
        const char* mode;
        const char* message;
    };
    const Case cases[] = {
        {"missing.icc", kColourMode, "cannot read profile"},
        {"text.icc", kColourMode, "is not an ICC profile"},
        {"srgb.icc", kColourMode, "is not an output (printer) profile (class 'mntr')"},
        {"cmyk.icc", kGreyMode, "has 4 channels (CMYK) but mode c0-a0-b0-d1-l10 prints 1 plane (K)"},
        {"grey.icc", kColourMode, "has 1 channel (grey) but mode c0-a0-b0-d0-l10 prints 4 planes (CMYK)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const std::string output = dir.file("out.prn");
        const int status = run(inkband("print " + dir.file("image.png") + kPage + c.mode + " -o " + output +
                                           " --preview " + dir.file("out.png") + " --output-profile " +
                                           dir.file(c.profile),
                                       "bad"));
        EXPECT_EQ(status, 1);
        const std::string error = readText(dir.file("bad.err"));
        EXPECT_EQ(error.rfind("inkband: error: ", 0), 0u) << error;
        EXPECT_NE(error.find("profile '" + dir.file(c.profile) + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
    }
}

TEST_F(iccPrinting, ImagesWithAProfilePrintAsItsColours) {
    // Colours of the wide space that sRGB holds too.
    const std::vector<std::vector<uint8_t>> colours = {{150, 90, 60}, {70, 120, 160}, {200, 80, 80}, {90, 140, 90}, {100, 160, 140}};
    const Bytes wide = profileBytes(wideRgbProfile());
    std::vector<std::string> tagged, jpegs, raw, srgb;
    for (size_t i = 0; i < colours.size(); ++i) {
        const std::string n = std::to_string(i);
        writeFlatPng(dir.file("tagged" + n + ".png"), colours[i], wide);
        writeFlatPng(dir.file("raw" + n + ".png"), colours[i]);
        writeFlatPng(dir.file("srgb" + n + ".png"), wideToSrgb(colours[i]));
        // The profile split over several segments, as large profiles are.
        writeFile(dir.file("tagged" + n + ".jpg"), withIccSegments(flatJpeg(colours[i]), wide, 200));
        tagged.push_back("tagged" + n + ".png");
        jpegs.push_back("tagged" + n + ".jpg");
        raw.push_back("raw" + n + ".png");
        srgb.push_back("srgb" + n + ".png");
    }
    const std::vector<Triple> wanted = printed(srgb), fromPng = printed(tagged), fromJpeg = printed(jpegs),
                              fromRaw = printed(raw);
    for (size_t i = 0; i < colours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(colour::deltaE2000(fromPng[i], wanted[i]), 1.0);
        EXPECT_LE(colour::deltaE2000(fromJpeg[i], wanted[i]), 1.5);
        EXPECT_GE(colour::deltaE2000(fromRaw[i], wanted[i]), 3.0);
    }
}

TEST_F(iccPrinting, GreyImagesTakeAGreyProfile) {
    // Grey 64 of linear luminance is L* 53.4; read as sRGB it would be L* 27.
    writeFlatPng(dir.file("grey.png"), {64}, profileBytes(linearGreyProfile()));
    const Triple lab = printed({"grey.png"}, kGreyMode).front();
    EXPECT_NEAR(lab[0], 116 * std::cbrt(64 / 255.0) - 16, 1.5);
}

TEST_F(iccPrinting, AnUnusableEmbeddedProfileFallsBackToSrgbWithOneWarning) {
    const std::vector<uint8_t> colour = {150, 90, 60};
    ASSERT_EQ(run(inkband(std::string("profile --mode ") + kColourMode + " -o " + dir.file("cmyk.icc"), "cmyk")), 0);
    const Bytes printer = readFile(dir.file("cmyk.icc"));
    const Bytes jpeg = flatJpeg(colour);
    writeFlatPng(dir.file("plain.png"), colour);
    writeFile(dir.file("plain.jpg"), jpeg);
    writeFlatPng(dir.file("garbage.png"), colour, Bytes(300, 0x5A));
    writeFlatPng(dir.file("printer.png"), colour, printer);
    writeFlatPng(dir.file("greyprofile.png"), colour, profileBytes(linearGreyProfile()));
    writeFile(dir.file("cutshort.jpg"), withIccSegments(jpeg, profileBytes(wideRgbProfile()), 100000, 2));
    struct Case {
        const char* image;
        const char* plain;
        const char* why;
    };
    const Case cases[] = {
        {"garbage.png", "plain.png", "it is not a readable ICC profile"},
        {"printer.png", "plain.png", "it is not an input, display or colour space profile (class 'prtr')"},
        {"greyprofile.png", "plain.png", "it describes GRAY pixels, the image has RGB ones"},
        {"cutshort.jpg", "plain.jpg", "it is cut short or corrupt"},
    };
    // Printed together: one warning for each image, and the stream of the
    // same images without their profiles.
    std::string images, plains, warnings;
    for (const Case& c : cases) {
        images += " " + dir.file(c.image);
        plains += " " + dir.file(c.plain);
        warnings += "inkband: warning: " + dir.file(c.image) + ": embedded colour profile not used (" + c.why +
                    "); taking the image as sRGB\n";
    }
    ASSERT_EQ(run(inkband("print" + images + kPage + kColourMode + " -o " + dir.file("broken.prn"), "broken")), 0);
    EXPECT_EQ(readText(dir.file("broken.err")), warnings);
    ASSERT_EQ(run(inkband("print" + plains + kPage + kColourMode + " -o " + dir.file("plain.prn"), "plain")), 0);
    EXPECT_EQ(readFile(dir.file("broken.prn")), readFile(dir.file("plain.prn")));
}

// The chart's patches print the amounts its target file names: each patch
// of the decoded chart has the colour the ink model predicts for them.
TEST_F(iccPrinting, ChartPatchesPrintTheAmountsTheTargetsName) {
    constexpr int kDpi = 150;
    const std::string mode = kColourMode, prn = dir.file("chart.prn"), targets = dir.file("chart.txt"),
                      png = dir.file("chart.png");
    const std::string resolution = " --paper a4 --resolution " + std::to_string(kDpi);
    ASSERT_EQ(run(inkband("chart --mode " + mode + resolution + " -o " + prn + " --targets " + targets, "chart")), 0)
        << readText(dir.file("chart.err"));
    ASSERT_EQ(run(inkband("decode " + prn + " --mode " + mode + resolution + " -o " + png + " >/dev/null", "decode")), 0)
        << readText(dir.file("decode.err"));
    const Preview preview(png);
    const modeinfo::ModeInfo info = *modeinfo::parseMode(mode);
    const host::InkSolver model(info, modeinfo::InkModel::builtIn(), {});
    const char* fields[] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};

    cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, targets.c_str());
    ASSERT_NE(it8, nullptr);
    const int patches = int(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS"));
    // The paper, four ramps of ten steps and the combinations of two or more
    // planes at 0, 50 and 100 % within 300 %.
    EXPECT_EQ(patches, 108);
    std::vector<double> differences;
    const double halfPatch = cmsIT8GetPropertyDbl(it8, "PATCH_MM") / 2;
    for (int i = 1; i <= patches; ++i) {
        const std::string id = std::to_string(i);
        host::InkAmounts amounts{};
        for (size_t p = 0; p < 4; ++p) amounts[p] = cmsIT8GetDataDbl(it8, id.c_str(), fields[p]) / 100;
        ASSERT_EQ(cmsIT8GetDataDbl(it8, id.c_str(), "PAGE"), 1);
        // The middle half of the patch.
        auto pixel = [&](double mm) { return int(std::lround(mm * kDpi / 25.4)); };
        const double x = cmsIT8GetDataDbl(it8, id.c_str(), "XPOS_MM"), y = cmsIT8GetDataDbl(it8, id.c_str(), "YPOS_MM");
        const Triple got = preview.meanColour(pixel(x - halfPatch / 2), pixel(y - halfPatch / 2),
                                              pixel(x + halfPatch / 2), pixel(y + halfPatch / 2));
        differences.push_back(colour::deltaE2000(got, colour::linearRgbToLab(model.print(amounts))));
        EXPECT_LE(differences.back(), 3.0) << "patch " << i;
    }
    cmsIT8Free(it8);
    std::ranges::sort(differences);
    std::printf("chart: printed against predicted, dE00 median %.2f, worst %.2f over %d patches\n",
                differences[differences.size() / 2], differences.back(), patches);
    EXPECT_LE(differences[differences.size() / 2], 1.0);
}

}  // namespace
}  // namespace inkband::test
