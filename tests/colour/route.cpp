/*
 * Takes a picture to a printer stream and back to a PNG that can be measured. A chart is just a
 * picture with a fixed name, so both entry points share one path: write the input file, make the
 * stream by the chosen route, then decode it with the same mode. The steps hand each other file
 * paths inside the caller's directory, and a step that fails throws, so a returned path means that
 * every command succeeded. The filter route is compiled in only when its macro is defined.
 */
#include "route.h"

#include <cstdlib>
#include <ostream>
#include <stdexcept>

#include "chart.h"
#include "modeinfo/modeinfo.h"

#ifdef INKBAND_COLOUR_THROUGH_FILTER
#include "raster.h"
#endif

namespace inkband::test {
namespace {

void run(const std::string& command) {
    // A command that exits non-zero and a shell that could not be started (-1) both end here.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string printStream(const std::string& inkband, const std::string& dir, const std::string& mode,
                        const ChartPicture& picture, const std::string& name, const std::string& options, int dpi) {
    // Mode and route are part of the stream's name, so both routes and several modes can share
    // `dir`; the source PNG is simply rewritten for each mode.
    const std::string png = dir + "/" + name + ".png", prn = dir + "/" + name + "-" + mode + ".print.prn";
    writePicturePng(picture, png);
    const std::string resolution = std::to_string(dpi);
    // One number serves as image and printer resolution; two different ones would rescale the
    // picture.
    run(inkband + " print " + png + " --image-dpi " + resolution + " --resolution " + resolution + " --mode " + mode + " " + options +
        " -o " + prn);
    return prn;
}

#ifdef INKBAND_COLOUR_THROUGH_FILTER
std::string filterStream(const std::string& dir, const std::string& mode, const ChartPicture& chart,
                         const std::string& name, int dpi) {
    const cups_page_header2_t header =
        cups_test::pageHeader(uint32_t(chart.width), uint32_t(chart.height), CUPS_CSPACE_RGB, 8, dpi);
    const cups_test::RasterPage page = cups_test::paintedPage(header, [&](uint32_t x, uint32_t y) {
        // Rows are packed three bytes to a pixel: at width 100, pixel (2, 1) starts at byte (1 *
        // 100 + 2) * 3 = 306.
        const uint8_t* p = &chart.rgb[(size_t(y) * size_t(chart.width) + x) * 3];
        return std::vector<uint32_t>{p[0], p[1], p[2]};
    });
    const std::string raster = dir + "/" + name + ".ras", prn = dir + "/" + name + "-" + mode + ".filter.prn";
    cups_test::writeFile(raster, cups_test::rasterStream({page}));
    const cups_test::RunResult result = cups_test::runFilter(raster, "inkband-mode=" + mode);
    if (result.exitCode != 0) throw std::runtime_error("the filter failed: " + cups_test::describe(result));
    cups_test::writeFile(prn, result.out);
    return prn;
}
#endif

}  // namespace

// The parse result is dereferenced unchecked, so `mode` must be a name that parseMode accepts.
bool ModeCase::printsGrey() const { return modeinfo::parseMode(mode)->printsGrey(); }

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.mode; }

const char* routeName(Route route) { return route == Route::Print ? "print" : "filter"; }

std::vector<Route> availableRoutes() {
#ifdef INKBAND_COLOUR_THROUGH_FILTER
    return {Route::Print, Route::Filter};
#else
    return {Route::Print};
#endif
}

std::string printChart(Route route, const std::string& inkband, const std::string& dir, const std::string& mode,
                       const std::string& printOptions) {
    return printPicture(route, inkband, dir, mode, drawChart(), "chart", printOptions);
}

std::string printPicture(Route route, const std::string& inkband, const std::string& dir, const std::string& mode,
                         const ChartPicture& picture, const std::string& name, const std::string& printOptions,
                         const std::string& decodeOptions, int dpi) {
    std::string prn;
    if (route == Route::Print) prn = printStream(inkband, dir, mode, picture, name, printOptions, dpi);
#ifdef INKBAND_COLOUR_THROUGH_FILTER
    else if (printOptions.empty())
        prn = filterStream(dir, mode, picture, name, dpi);
#endif
    // An empty path means that no branch ran, as for the filter route with print options, which it
    // cannot pass on.
    if (prn.empty()) throw std::runtime_error("this build has no CUPS filter, or options were given for it");
    // Swaps the four characters of ".prn": "chart-M.print.prn" gives "chart-M.print.png", which
    // cannot overwrite the source "chart.png".
    const std::string png = prn.substr(0, prn.size() - 4) + ".png";
    run(inkband + " decode " + prn + " --mode " + mode + " " + decodeOptions + " -o " + png + " >/dev/null");
    return png;
}

}  // namespace inkband::test
