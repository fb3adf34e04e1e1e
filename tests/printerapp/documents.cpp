/*
 * Makes the print documents of the tests, either by running Ghostscript on generated PostScript or
 * by writing raster files through the CUPS raster API from a function that gives each pixel. The
 * PostScript source is written to disk before Ghostscript runs and stays there, and a failed run
 * throws with its description. The conformance set renders one small document under the names and
 * folders the test files use, then fills the names still absent with empty files, so the test
 * files have to be in the directory first.
 */
#include "documents.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace inkband::printerapp_test {
namespace {

// Only defines the procedure `page`; nothing is drawn until a caller appends that word. The sheet
// is 200 by 100 points, so 200 by 100 pixels at 72 dpi.
constexpr const char* kSamplePage = R"(
<< /PageSize [200 100] >> setpagedevice
/page {
  1 0 0 setrgbcolor 10 10 60 80 rectfill
  0 0 1 setrgbcolor 80 10 60 80 rectfill
  0.5 setgray 150 10 40 80 rectfill
  showpage
} def
)";

}  // namespace

// One call of `page` is appended per page, so all the pages look the same.
void drawSample(const std::string& device, const fs::path& out, int pages, int dpi) {
    std::string program = kSamplePage;
    for (int i = 0; i < pages; ++i) program += "page\n";
    // The suffix is added to the whole name, a.pdf becoming a.pdf.ps, so the source does not
    // replace the output.
    const fs::path source = out.string() + ".ps";
    cups_test::writeFile(source, program);
    const cups_test::RunResult result =
        cups_test::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device,
                        "-r" + std::to_string(dpi), "-sOutputFile=" + out.string(), source.string()});
    if (result.exitCode != 0) throw std::runtime_error("gs failed: " + cups_test::describe(result));
}

void drawCorners(const fs::path& out, int width, int height, int corner, const std::string& colour) {
    const std::string w = std::to_string(width), h = std::to_string(height), c = std::to_string(corner);
    // PostScript counts y from the bottom, so the first square is the top left corner and the
    // second the bottom right. With a page of 100 by 50 and a corner of 10 they start at (0, 40)
    // and (90, 0). `colour` is PostScript text that goes in unchanged.
    const std::string program = "<< /PageSize [" + w + " " + h + "] >> setpagedevice\n" + colour + "\n0 " + h + " " + c +
                                " sub " + c + " " + c + " rectfill\n" + w + " " + c + " sub 0 " + c + " " + c +
                                " rectfill\nshowpage\n";
    const fs::path source = out.string() + ".ps";
    cups_test::writeFile(source, program);
    // A colour that ends in setgray gives a grey PNG, any other an RGB one. At 72 dpi `width` and
    // `height` are pixels.
    const cups_test::RunResult result =
        cups_test::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                        colour.ends_with("setgray") ? "-sDEVICE=pnggray" : "-sDEVICE=png16m", "-r72",
                        "-sOutputFile=" + out.string(), source.string()});
    if (result.exitCode != 0) throw std::runtime_error("gs failed: " + cups_test::describe(result));
}

namespace {

void writeRaster(const fs::path& out, cups_mode_t mode, const std::string& type, int dpi,
                 const std::vector<PwgPage>& pages) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + out.string());
    cups_raster_t* raster = cupsRasterOpen(fd, mode);
    for (const PwgPage& page : pages) {
        cups_page_header2_t header;
        // Fills in the pixel format for `type` along with A5 measures; the fields set below must
        // come after it, as it would overwrite them. The picture may thus be smaller than the A5
        // sheet the header names.
        cupsRasterInitPWGHeader(&header, pwgMediaForPWG("iso_a5_148x210mm"), type.c_str(), dpi, dpi, "one-sided",
                                "normal");
        header.cupsWidth = page.width;
        header.cupsHeight = page.height;
        // Bits are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. The
        // extra bytes lengthen the announced row and the written one alike.
        header.cupsBytesPerLine = (page.width * header.cupsBitsPerPixel + 7) / 8 + page.extraBytesPerLine;
        header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = unsigned(pages.size());
        cupsRasterWriteHeader2(raster, &header);
        const bool oneBit = header.cupsBitsPerPixel == 1;
        const unsigned channels = oneBit ? 1 : header.cupsBitsPerPixel / 8;
        // Starts as zeros, and the extra bytes at the end of the row stay zero.
        std::vector<uint8_t> row(header.cupsBytesPerLine);
        for (uint32_t y = 0; y < page.height; ++y) {
            // 1-bit pixels are only ever switched on below, so the row before has to be cleared.
            // With whole bytes each pixel is overwritten anyway.
            if (oneBit) std::fill(row.begin(), row.end(), 0);
            for (uint32_t x = 0; x < page.width; ++x) {
                // Room for four channels of 8 bits, the most a `type` may have here.
                uint8_t samples[4] = {};
                page.samples(x, y, samples);
                // 1-bit grey: a set bit is white.
                if (oneBit && samples[0] >= 128) row[x / 8] |= uint8_t(0x80 >> (x % 8));
                if (!oneBit) std::copy_n(samples, channels, &row[x * channels]);
            }
            cupsRasterWritePixels(raster, row.data(), unsigned(row.size()));
        }
    }
    // cupsRasterClose leaves the descriptor open, so it is closed separately, and afterwards.
    cupsRasterClose(raster);
    close(fd);
}

}  // namespace

void writePwg(const fs::path& out, const std::string& type, int dpi, const std::vector<PwgPage>& pages) {
    writeRaster(out, CUPS_RASTER_WRITE_PWG, type, dpi, pages);
}

void writeAppleRaster(const fs::path& out, const std::string& type, int dpi, const std::vector<PwgPage>& pages) {
    writeRaster(out, CUPS_RASTER_WRITE_APPLE, type, dpi, pages);
}

void writeLyingPwg(const fs::path& out) {
    // Rows of 600 pixels in 3 bytes each, announced as rows of 1803 bytes.
    writePwg(out, "srgb_8", 300, {{600, 40, [](uint32_t x, uint32_t y, uint8_t* px) {
                                       // The sums wrap at 256: x = 40, y = 0 gives 280 - 256 = 24
                                       // in the first channel, 40 in the second and 0 in the
                                       // third.
                                       px[0] = uint8_t(x * 7 + y * 13);
                                       px[1] = uint8_t(x ^ y);
                                       px[2] = uint8_t(x * y);
                                   }, 3}});
}

}  // namespace inkband::printerapp_test

namespace inkband::printerapp_test {
namespace {

// Two pages: colour patches and a line of text.
constexpr const char* kConformanceDocument = R"(%!PS
/Helvetica findfont 24 scalefont setfont
/page { /n exch def
  1 0 0 setrgbcolor 72 600 144 72 rectfill
  0 0 1 setrgbcolor 252 600 144 72 rectfill
  0 setgray 72 500 moveto (inkband conformance page ) show n 3 string cvs show
  showpage } def
)";

// Creates the output's folder, so callers can name nested paths. The options stand before the
// source because Ghostscript works through its arguments in order, and -dFIXEDMEDIA holds the page
// to the size they set.
void ghostscript(const std::vector<std::string>& options, const fs::path& out, const fs::path& source) {
    std::vector<std::string> argv{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dFIXEDMEDIA"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("-sOutputFile=" + out.string());
    argv.push_back(source.string());
    fs::create_directories(out.parent_path());
    const cups_test::RunResult result = cups_test::run(argv);
    if (result.exitCode != 0) throw std::runtime_error("gs failed: " + cups_test::describe(result));
}

// The left list is taken by value, so a shared list such as `photo` or `raster` stays as it was.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `name` goes into the file names, `size` is the Ghostscript options for that paper.
struct Paper {
    const char* name;
    std::vector<std::string> size;
};

}  // namespace

void writeConformanceDocuments(const fs::path& dir, const std::vector<std::string>& testFiles,
                               const std::vector<int>& pwgResolutions, const std::vector<std::string>& pwgTypes) {
    // Both sources share the definitions and differ only in the calls at the end; the number
    // before `page` is the one printed in the text.
    const fs::path onePage = dir / "onepage.ps", twoPages = dir / "twopages.ps";
    cups_test::writeFile(onePage, std::string(kConformanceDocument) + "1 page\n");
    cups_test::writeFile(twoPages, std::string(kConformanceDocument) + "1 page 2 page\n");
    const Paper papers[] = {{"a4", {"-sPAPERSIZE=a4"}},
                            {"letter", {"-sPAPERSIZE=letter"}},
                            {"4x6", {"-dDEVICEWIDTHPOINTS=288", "-dDEVICEHEIGHTPOINTS=432"}}};
    // 432 by 288 points is 6 by 4 inches, which at 30 dpi makes a JPEG of 180 by 120 pixels.
    const std::vector<std::string> photo{"-r30", "-dDEVICEWIDTHPOINTS=432", "-dDEVICEHEIGHTPOINTS=288"};
    ghostscript(photo + std::vector<std::string>{"-sDEVICE=jpeg"}, dir / "color.jpg", onePage);
    ghostscript(photo + std::vector<std::string>{"-sDEVICE=jpeggray"}, dir / "gray.jpg", onePage);
    // The 4x6 paper is left out here; it serves only the photo rasters below.
    for (const Paper& paper : {papers[0], papers[1]}) {
        const std::string name = std::string("document-") + paper.name;
        ghostscript(paper.size + std::vector<std::string>{"-sDEVICE=pdfwrite"}, dir / (name + ".pdf"), twoPages);
        ghostscript(paper.size + std::vector<std::string>{"-sDEVICE=ps2write"}, dir / (name + ".ps"), twoPages);
    }
    for (const int dpi : pwgResolutions)
        for (const std::string& type : pwgTypes) {
            const std::string suffix = "-" + type + "-" + std::to_string(dpi) + "dpi.pwg";
            // Together with the suffix this gives, for example,
            // pwg-raster-samples-300dpi/srgb-8/document-a4-srgb-8-300dpi.pwg.
            const fs::path folder = dir / ("pwg-raster-samples-" + std::to_string(dpi) + "dpi") / type;
            // Every type but srgb-8 takes the second colour space, so a further type needs a case
            // of its own.
            const std::vector<std::string> raster{"-sDEVICE=pwgraster", "-r" + std::to_string(dpi),
                                                  "-dcupsBitsPerColor=8",
                                                  type == "srgb-8" ? "-dcupsColorSpace=19" : "-dcupsColorSpace=18"};
            for (const Paper& paper : {papers[0], papers[1]}) {
                ghostscript(raster + paper.size, folder / (std::string("document-") + paper.name + suffix), twoPages);
                ghostscript(raster + paper.size, folder / (std::string("onepage-") + paper.name + suffix), onePage);
            }
            // Both photo names are rendered from the same page with the same options; neither is
            // made from the JPEG it is named after.
            for (const char* photoName : {"color.jpg-4x6", "gray.jpg-4x6"})
                ghostscript(raster + papers[2].size, folder / (photoName + suffix), onePage);
        }
    // Placeholders for the rest.
    for (const std::string& testFile : testFiles) {
        // This comes last so that the rendered documents already exist and are not replaced by
        // empty files.
        std::istringstream lines(cups_test::readFile(dir / testFile));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string keyword, name;
            words >> keyword >> name;
            // A name that starts with $ is a variable that ipptool fills in itself, such as the
            // document given with -f.
            if (keyword != "FILE" || name.empty() || name[0] == '$') continue;
            const fs::path named = dir / name;
            if (fs::exists(named)) continue;
            fs::create_directories(named.parent_path());
            // An empty file is enough for ipptool to open the name.
            cups_test::writeFile(named, "");
        }
    }
}

}  // namespace inkband::printerapp_test
