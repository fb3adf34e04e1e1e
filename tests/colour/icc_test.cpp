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
#include <map>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "host/colour/colourtoink.h"
#include "modeinfo/colourspace.h"
#include "modeinfo/modeinfo.h"
#include "support/iccbytes.h"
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
    // The green sample of a pixel: the grey of a grey picture.
    int grey(int x, int y) const { return pixels_.get()[(size_t(y) * size_t(width_) + size_t(x)) * 3 + 1]; }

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

// A chart's target file and the decoded pictures of its pages: where each
// patch is and what it measures, averaged in linear light over the middle
// half of the patch.
class DecodedChart {
public:
    DecodedChart(const std::string& targets, const std::string& picture, int dpi)
        : it8_(cmsIT8LoadFromFile(nullptr, targets.c_str())), picture_(picture), dpi_(dpi) {
        if (it8_ == nullptr) throw std::runtime_error("cannot read " + targets);
    }
    ~DecodedChart() { cmsIT8Free(it8_); }
    DecodedChart(const DecodedChart&) = delete;
    DecodedChart& operator=(const DecodedChart&) = delete;

    int patches() const { return int(cmsIT8GetPropertyDbl(it8_, "NUMBER_OF_SETS")); }
    std::string property(const char* name) const { return cmsIT8GetProperty(it8_, name); }
    double value(int patch, const char* field) const {
        return cmsIT8GetDataDbl(it8_, std::to_string(patch).c_str(), field);
    }
    int page(int patch) const { return int(value(patch, "PAGE")); }
    cmsHANDLE handle() const { return it8_; }

    // The box of the middle half of a patch, moved `shiftMm` to the right.
    std::array<int, 4> box(int patch, double shiftMm = 0) const {
        const double quarter = cmsIT8GetPropertyDbl(it8_, "PATCH_MM") / 4;
        const double x = value(patch, "XPOS_MM") + shiftMm, y = value(patch, "YPOS_MM");
        auto pixel = [&](double mm) { return int(std::lround(mm * dpi_ / 25.4)); };
        return {pixel(x - quarter), pixel(y - quarter), pixel(x + quarter), pixel(y + quarter)};
    }

    Triple measured(int patch, double shiftMm = 0) {
        const std::array<int, 4> b = box(patch, shiftMm);
        return preview(page(patch)).meanColour(b[0], b[1], b[2], b[3]);
    }

    const Preview& preview(int page) {
        const std::string path = pagePath(page);
        auto found = previews_.find(path);
        if (found == previews_.end()) found = previews_.emplace(path, std::make_unique<Preview>(path)).first;
        return *found->second;
    }

    // decode's name for a page's picture: OUT-N.png for a stream of several.
    std::string pagePath(int page) const {
        if (lastPage() == 1) return picture_;
        const std::string stem = picture_.substr(0, picture_.size() - 4);
        return stem + "-" + std::to_string(page) + ".png";
    }

private:
    int lastPage() const { return page(patches()); }

    cmsHANDLE it8_;
    std::string picture_;
    int dpi_;
    std::map<std::string, std::unique_ptr<Preview>> previews_;
};

constexpr int kChartDpi = 150;
const std::string kChartPage = " --paper a4 --resolution " + std::to_string(kChartDpi);

// The chart's patches print the amounts its target file names: each patch
// of the decoded chart has the colour the ink model predicts for them, with
// paper between patches.
TEST_F(iccPrinting, ChartPatchesPrintTheAmountsTheTargetsName) {
    const std::string mode = kColourMode, prn = dir.file("chart.prn"), targets = dir.file("chart.ti2"),
                      png = dir.file("chart.png");
    ASSERT_EQ(run(inkband("chart --mode " + mode + kChartPage + " -o " + prn + " --targets " + targets, "chart")), 0)
        << readText(dir.file("chart.err"));
    // Positions are from the paper's corner; the decoded page is the paper
    // from its corner to the last inked dot (and says so).
    ASSERT_EQ(run(inkband("decode " + prn + " --mode " + mode + " --resolution " + std::to_string(kChartDpi) + " -o " +
                          png + " >" + dir.file("decode.out"), "decode")), 0)
        << readText(dir.file("decode.err"));
    EXPECT_NE(readText(dir.file("decode.out")).find("the page from its top left corner to its last inked dot"),
              std::string::npos)
        << readText(dir.file("decode.out"));
    const modeinfo::ModeInfo info = *modeinfo::parseMode(mode);
    const host::InkSolver model(info, modeinfo::InkModel::builtIn(), {});
    const char* fields[] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};

    DecodedChart chart(targets, png, kChartDpi);
    EXPECT_EQ(chart.property("COLOR_REP"), "CMYK");
    EXPECT_DOUBLE_EQ(std::stod(chart.property("TOTAL_INK_LIMIT")), model.inkLimit() * 100);
    // Enough patches to profile a four-plane printer, over more than a page.
    EXPECT_EQ(chart.patches(), 600);
    EXPECT_GT(chart.page(chart.patches()), 1);
    // The reading order a measuring tool walks: rows of STEPS_IN_PASS
    // patches, so many rows per page, each patch at the location its row
    // letters and column number name.
    const int columns = std::stoi(chart.property("STEPS_IN_PASS"));
    EXPECT_EQ(chart.property("PASSES_IN_STRIPS2"), "27,5");
    EXPECT_EQ(chart.property("INDEX_ORDER"), "STRIP_THEN_PATCH");
    for (const auto& [patch, location] : {std::pair<int, std::string>{1, "A1"}, {columns, "A" + std::to_string(columns)},
                                          {columns + 1, "B1"}, {27 * columns + 2, "AB2"}}) {
        EXPECT_EQ(cmsIT8GetData(chart.handle(), std::to_string(patch).c_str(), "SAMPLE_LOC"), location);
        EXPECT_EQ(chart.value(patch, "XPOS_MM"), chart.value((patch - 1) % columns + 1, "XPOS_MM")) << location;
    }
    EXPECT_EQ(chart.page(27 * columns), 1);
    EXPECT_EQ(chart.page(27 * columns + 1), 2);
    const Triple paper = chart.measured(1);
    const double gapMm = (std::stod(chart.property("PATCH_MM")) + std::stod(chart.property("GAP_MM"))) / 2;
    std::vector<double> differences;
    for (int i = 1; i <= chart.patches(); ++i) {
        host::InkAmounts amounts{};
        for (size_t p = 0; p < 4; ++p) amounts[p] = chart.value(i, fields[p]) / 100;
        differences.push_back(colour::deltaE2000(chart.measured(i), colour::linearRgbToLab(model.print(amounts))));
        // A patch in the wrong place measures another patch (tens of
        // units off); dark mixes of three-level dots on a few hundred
        // dots stray up to 5 from the model's independent dots.
        EXPECT_LE(differences.back(), 6.0) << "patch " << i;
        // Right of a patch, half way to the next column: the paper.
        if (i < chart.patches() && chart.value(i + 1, "YPOS_MM") == chart.value(i, "YPOS_MM")) {
            const std::array<int, 4> b = chart.box(i, gapMm);
            EXPECT_LT(colour::deltaE2000(chart.preview(chart.page(i)).meanColour(b[0] + (b[2] - b[0]) / 2 - 1, b[1],
                                                                                   b[0] + (b[2] - b[0]) / 2 + 1, b[3]),
                                         paper),
                      1.0)
                << "no gap right of patch " << i;
        }
    }
    std::ranges::sort(differences);
    std::printf("chart: printed against predicted, dE00 median %.2f, worst %.2f over %d patches\n",
                differences[differences.size() / 2], differences.back(), chart.patches());
    EXPECT_LE(differences[differences.size() / 2], 1.0);
}

// The measured chart as the calibration tools' measurement file: the
// target file with the sheet type and representation of measurements and
// the measured L*a*b* columns added, nothing else changed.
std::string withMeasurements(const std::string& targets, DecodedChart& chart) {
    std::istringstream in(targets);
    std::string out, line;
    bool data = false;
    int patch = 0;
    while (std::getline(in, line)) {
        if (line == "CTI2") line = "CTI3\n\nDEVICE_CLASS \"OUTPUT\"";
        else if (line == "COLOR_REP \"CMYK\"") line = "COLOR_REP \"CMYK_LAB\"";
        else if (line.rfind("NUMBER_OF_FIELDS ", 0) == 0) line = "NUMBER_OF_FIELDS " + std::to_string(std::stoi(line.substr(17)) + 3);
        else if (line.rfind("SAMPLE_ID ", 0) == 0) line += " LAB_L LAB_A LAB_B";
        else if (line == "BEGIN_DATA") data = true;
        else if (line == "END_DATA") data = false;
        else if (data) {
            const Triple lab = chart.measured(++patch);
            char measured[64];
            std::snprintf(measured, sizeof measured, " %.3f %.3f %.3f", lab[0], lab[1], lab[2]);
            line += measured;
        }
        out += line + "\n";
    }
    return out;
}

bool argyllInstalled() { return run("command -v colprof >/dev/null 2>&1 && command -v targen >/dev/null 2>&1") == 0; }

// The calibration tools build a printer profile from the chart's targets and
// their measurements, and --output-profile prints with it.
TEST_F(iccPrinting, ArgyllProfilesTheMeasuredChart) {
    if (!argyllInstalled()) GTEST_SKIP() << "ArgyllCMS (Debian's argyll) is not installed";
    const std::string mode = kColourMode, prn = dir.file("chart.prn"), targets = dir.file("chart.ti2"),
                      png = dir.file("chart.png");
    ASSERT_EQ(run(inkband("chart --mode " + mode + kChartPage + " --patches 250 -o " + prn + " --targets " + targets,
                          "chart")), 0)
        << readText(dir.file("chart.err"));
    ASSERT_EQ(run(inkband("decode " + prn + " --mode " + mode + kChartPage + " -o " + png + " >/dev/null", "decode")), 0)
        << readText(dir.file("decode.err"));
    DecodedChart chart(targets, png, kChartDpi);
    const std::string measured = withMeasurements(readText(targets), chart);
    writeFile(dir.file("measured.ti3"), Bytes(measured.begin(), measured.end()));
    ASSERT_EQ(run("cd " + dir.path().string() + " && colprof -ql -v0 -O printer.icc measured >colprof.out 2>&1"), 0)
        << readText(dir.file("colprof.out")) << measured.substr(0, 800);
    cmsHPROFILE profile = cmsOpenProfileFromFile(dir.file("printer.icc").c_str(), "r");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(cmsGetColorSpace(profile), cmsSigCmykData);
    EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigOutputClass);
    cmsCloseProfile(profile);
    writeFlatPng(dir.file("flat.png"), {200, 60, 40});
    EXPECT_EQ(run(inkband("print " + dir.file("flat.png") + kPage + mode + " --output-profile " +
                          dir.file("printer.icc") + " -o " + dir.file("flat.prn"), "print")), 0)
        << readText(dir.file("print.err"));
}

// The patches of a target made elsewhere print as its device values, with no
// separation: each plane's dots cover each patch as the values say.
TEST_F(iccPrinting, ChartFromATargetPrintsItsDeviceValues) {
    const std::string mode = kColourMode, prn = dir.file("from.prn"), targets = dir.file("from.ti2"),
                      target = dir.file("target.ti1");
    if (argyllInstalled()) {
        ASSERT_EQ(run("cd " + dir.path().string() + " && targen -v0 -d4 -l300 -e2 -s3 -f24 target >targen.out 2>&1"), 0)
            << readText(dir.file("targen.out"));
    } else {
        const std::string text =
            "CTI1\n\nCOLOR_REP \"CMYK\"\nNUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y "
            "CMYK_K\nEND_DATA_FORMAT\nNUMBER_OF_SETS 4\nBEGIN_DATA\n1 0 0 0 0\n2 100 0 0 0\n3 20 70 35.5 0\n"
            "4 60 10 90 80\nEND_DATA\n";
        writeFile(target, Bytes(text.begin(), text.end()));
    }
    ASSERT_EQ(run(inkband("chart --mode " + mode + kChartPage + " --from " + target + " -o " + prn + " --targets " +
                          targets, "chart")), 0)
        << readText(dir.file("chart.err"));
    ASSERT_EQ(run(inkband("decode " + prn + " --mode " + mode + kChartPage + " -o " + dir.file("from.png") +
                          " --planes " + dir.file("planes") + " >/dev/null", "decode")), 0)
        << readText(dir.file("decode.err"));
    const modeinfo::ModeInfo info = *modeinfo::parseMode(mode);
    const host::InkSolver model(info, modeinfo::InkModel::builtIn(), {});
    const host::Linearisation linearisation(model.tones());
    const char* fields[] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
    const char* letters[] = {"C", "M", "Y", "K"};
    cmsHANDLE source = cmsIT8LoadFromFile(nullptr, target.c_str());
    ASSERT_NE(source, nullptr);
    DecodedChart chart(targets, dir.file("from.png"), kChartDpi);
    ASSERT_EQ(chart.patches(), int(cmsIT8GetPropertyDbl(source, "NUMBER_OF_SETS")));
    for (int i = 1; i <= chart.patches(); ++i) {
        const std::array<int, 4> b = chart.box(i);
        for (size_t p = 0; p < 4; ++p) {
            const double value = cmsIT8GetDataRowColDbl(source, i - 1, cmsIT8FindDataFormat(source, fields[p]));
            EXPECT_NEAR(chart.value(i, fields[p]), value, 5e-4) << "patch " << i << " " << fields[p];
            const std::string plane = dir.file("planes/page-" + std::to_string(chart.page(i)) + "-" + letters[p] + ".png");
            // The plane picture is grey, paper white; its mean darkness is the
            // dots' coverage.
            const Preview picture(plane);
            double covered = 0;
            int count = 0;
            for (int y = b[1]; y < b[3]; ++y)
                for (int x = b[0]; x < b[2]; ++x, ++count) covered += 1 - picture.grey(x, y) / 255.0;
            const double expected = linearisation.coverage(p, uint16_t(std::lround(value / 100 * 65535))) / 65535.0;
            EXPECT_NEAR(covered / count, expected, 0.03) << "patch " << i << " plane " << letters[p];
        }
    }
    cmsIT8Free(source);
}

// A target's patches past the mode's ink limit print as given, with a
// warning that counts them; a patch on the limit whose percentages round a
// thousandth past it (as target makers write them) is not one of them.
TEST_F(iccPrinting, ChartFromATargetWarnsOfPatchesPastTheInkLimitOnly) {
    const double limit =
        host::InkSolver(*modeinfo::parseMode(kColourMode), modeinfo::InkModel::builtIn(), {}).inkLimit() * 100;
    char rows[160];
    const double quarter = limit / 4;
    std::snprintf(rows, sizeof rows, "1 %.3f %.3f %.3f %.3f\n2 %.3f %.3f %.3f %.3f\n", quarter, quarter, quarter,
                  quarter + 0.001, quarter, quarter, quarter, quarter + 2);
    const std::string target = "CTI1\n\nCOLOR_REP \"CMYK\"\nNUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C "
                               "CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n" +
                               std::string(rows) + "END_DATA\n";
    writeFile(dir.file("limit.ti1"), Bytes(target.begin(), target.end()));
    ASSERT_EQ(run(inkband("chart --mode " + std::string(kColourMode) + kChartPage + " --from " + dir.file("limit.ti1") +
                          " -o " + dir.file("limit.prn"), "chart")), 0)
        << readText(dir.file("chart.err"));
    EXPECT_NE(readText(dir.file("chart.err")).find("1 patch has more ink than"), std::string::npos)
        << readText(dir.file("chart.err"));
}

// A profile made from a measured ink model says so: colour managed
// software shows the description when the user picks a profile.
TEST_F(iccPrinting, AProfileSaysWhichInkModelItDescribes) {
    const std::string measured = R"({"paper": [93, 0.5, 2.5]})";
    writeFile(dir.file("measured.json"), Bytes(measured.begin(), measured.end()));
    const struct {
        std::string options;
        std::string description;
    } cases[] = {
        {"", "built-in ink model"},
        {" --ink-model " + dir.file("measured.json"), "measured ink model"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("described.icc");
        ASSERT_EQ(run(inkband(std::string("profile --mode ") + kGreyMode + c.options + " -o " + path, "described")), 0)
            << readText(dir.file("described.err"));
        cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_NE(profile, nullptr);
        char text[256] = {};
        cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
        cmsCloseProfile(profile);
        EXPECT_NE(std::string(text).find(c.description), std::string::npos) << c.options << ": " << text;
    }
}

// Refused before anything is written: an ink model beside a measured
// output profile, a target with the patch count, a target of other inks.
TEST_F(iccPrinting, ChartAndProfileOptionsThatContradictAreRefused) {
    const std::string cmyk = "CTI1\n\nCOLOR_REP \"CMYK\"\nNUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C "
                             "CMYK_M CMYK_Y CMYK_K\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 0 0 0 0\nEND_DATA\n";
    writeFile(dir.file("cmyk.ti1"), Bytes(cmyk.begin(), cmyk.end()));
    writeFile(dir.file("model.json"), Bytes{'{', '}'});
    writeFile(dir.file("printer.icc"), Bytes{0});
    writeFlatPng(dir.file("flat.png"), {128, 128, 128});
    const struct {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"print " + dir.file("flat.png") + kPage + kColourMode + " --ink-model " + dir.file("model.json") +
             " --output-profile " + dir.file("printer.icc"),
         2, "give one or the other"},
        {"chart --mode " + std::string(kColourMode) + " --patches 10 --from " + dir.file("cmyk.ti1"), 2, "excludes"},
        {"chart --mode " + std::string(kGreyMode) + " --from " + dir.file("cmyk.ti1"), 1, "are CMYK values; mode"},
    };
    for (const auto& c : cases) {
        const std::string out = dir.file("refused.prn");
        EXPECT_EQ(run(inkband(c.arguments + " -o " + out, "refused")), c.status) << c.arguments;
        EXPECT_NE(readText(dir.file("refused.err")).find(c.message), std::string::npos)
            << readText(dir.file("refused.err"));
        EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
    }
}

}  // namespace
}  // namespace inkband::test
