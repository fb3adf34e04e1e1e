#include "documents.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace inkband::printerapp_test {
namespace {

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

void drawSample(const std::string& device, const fs::path& out, int pages, int dpi) {
    std::string program = kSamplePage;
    for (int i = 0; i < pages; ++i) program += "page\n";
    const fs::path source = out.string() + ".ps";
    cups_test::writeFile(source, program);
    const cups_test::RunResult result =
        cups_test::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device,
                        "-r" + std::to_string(dpi), "-sOutputFile=" + out.string(), source.string()});
    if (result.exitCode != 0) throw std::runtime_error("gs failed: " + cups_test::describe(result));
}

void writePwg(const fs::path& out, const std::string& type, int dpi, const std::vector<PwgPage>& pages) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + out.string());
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    for (const PwgPage& page : pages) {
        cups_page_header2_t header;
        cupsRasterInitPWGHeader(&header, pwgMediaForPWG("iso_a5_148x210mm"), type.c_str(), dpi, dpi, "one-sided",
                                "normal");
        header.cupsWidth = page.width;
        header.cupsHeight = page.height;
        header.cupsBytesPerLine = page.width * header.cupsBitsPerPixel / 8;
        header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = unsigned(pages.size());
        cupsRasterWriteHeader2(raster, &header);
        const unsigned channels = header.cupsBitsPerPixel / 8;
        std::vector<uint8_t> row(header.cupsBytesPerLine);
        for (uint32_t y = 0; y < page.height; ++y) {
            for (uint32_t x = 0; x < page.width; ++x) page.samples(x, y, &row[x * channels]);
            cupsRasterWritePixels(raster, row.data(), unsigned(row.size()));
        }
    }
    cupsRasterClose(raster);
    close(fd);
}

void writeLyingPwg(const fs::path& out) {
    // A valid header of a full A5 page at 300 dpi followed by only a few rows.
    writePwg(out, "srgb_8", 300,
             {{1748, 2480, [](uint32_t, uint32_t, uint8_t* px) { px[0] = px[1] = px[2] = 0; }}});
    fs::resize_file(out, fs::file_size(out) / 50);
}

}  // namespace inkband::printerapp_test
