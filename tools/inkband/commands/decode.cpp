// inkband decode FILE -o OUT.png [--planes DIR] [--mode M]: pictures of the
// pages of a printer stream. The composite preview shows every plane in its
// ink's colour on white paper; --planes adds one grey picture per plane.
//
// Files: a stream of one page gives OUT.png; of several, OUT-1.png, OUT-2.png,
// ... (the page number before the extension). Plane pictures are
// DIR/page-N-P.png, P being the plane's label (C, M, Y, K, k, H; lC ... for
// light variants). A page without raster is a 1 x 1 white picture.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "command.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"
#include "stream/input.h"
#include "stream/png.h"
#include "stream/render.h"

namespace inkband::cli {
namespace {

namespace fs = std::filesystem;
using stream::Page;
using stream::PlaneDepths;

struct DecodeCommandOptions {
    std::string file;
    std::string output;
    std::string planesDir;
    std::string mode;
    std::string pageBreak = "auto";
    std::string inkModel;
};

// Depths of the mode's output planes.
PlaneDepths depthsOfMode(const modeinfo::ModeInfo& mode) {
    PlaneDepths depths;
    for (size_t i = 0; i < mode.outputPlanes.size(); ++i) {
        const modeinfo::OutputPlane& plane = mode.outputPlanes[i];
        // Planes that are not split keep the depth of their source plane.
        const int bits = plane.bits != 0 ? plane.bits : mode.sourcePlanes[i].bits;
        depths[plane.letter] = {bits, plane.levels};
    }
    return depths;
}

PlaneDepths depthsFor(const DecodeCommandOptions& options, const stream::DecodedStream& decoded) {
    if (options.mode.empty()) return stream::guessDepths(decoded);
    const std::optional<modeinfo::ModeInfo> mode = modeinfo::parseMode(options.mode);
    if (!mode) throw std::runtime_error("unknown mode " + options.mode + " (see `inkband modes`)");
    const PlaneDepths depths = depthsOfMode(*mode);
    for (const Page& page : decoded.pages)
        for (const stream::PlaneImage& plane : page.planes)
            if (!depths.count(plane.letter))
                throw std::runtime_error("plane " + stream::planeLabel(plane.letter) +
                                         " of the stream is not a plane of mode " + options.mode);
    return depths;
}

// OUT.png for one page; OUT-N.png for page N of several.
std::string pagePath(const std::string& output, size_t index, size_t pages) {
    if (pages == 1) return output;
    const fs::path path(output);
    fs::path numbered = path.parent_path() /
                        (path.stem().string() + "-" + std::to_string(index + 1) +
                         path.extension().string());
    return numbered.string();
}

struct PictureSize {
    uint32_t width;
    uint32_t height;
};

// At least one pixel each way: a page without raster is a white pixel.
PictureSize pictureSize(const Page& page, const PlaneDepths& depths) {
    return {std::max<uint32_t>(stream::pageWidth(page, depths), 1),
            std::max<uint32_t>(static_cast<uint32_t>(page.height()), 1)};
}

void writeComposite(const std::string& path, const Page& page, const PlaneDepths& depths,
                    const modeinfo::InkModel& model) {
    const PictureSize size = pictureSize(page, depths);
    stream::writePng(path, size.width, size.height, stream::PngColour::Rgb,
                     [&](uint32_t y, std::span<uint8_t> row) {
                         stream::renderCompositeRow(page, depths, static_cast<int32_t>(y), row, model);
                     });
    std::printf("%s: %u x %u\n", path.c_str(), size.width, size.height);
}

void writePlanes(const std::string& dir, const Page& page, size_t index, const PlaneDepths& depths) {
    const PictureSize size = pictureSize(page, depths);
    const stream::PlaneImage blank;
    for (const auto& [letter, depth] : depths) {
        const stream::PlaneImage* found = page.plane(letter);
        const stream::PlaneImage& plane = found != nullptr ? *found : blank;
        const std::string path = (fs::path(dir) / ("page-" + std::to_string(index + 1) + "-" +
                                                   stream::planeLabel(letter) + ".png"))
                                     .string();
        stream::writePng(path, size.width, size.height, stream::PngColour::Grey,
                         [&](uint32_t y, std::span<uint8_t> row) {
                             stream::renderPlaneRow(plane, depth, static_cast<int32_t>(y), row);
                         });
    }
}

int runDecode(const DecodeCommandOptions& options) {
    stream::DecodeOptions decodeOptions;
    decodeOptions.pageBreak = *stream::parsePageBreak(options.pageBreak);
    const stream::DecodedStream decoded = stream::decodeFile(options.file, decodeOptions);
    if (decoded.pages.empty()) throw std::runtime_error(options.file + ": the stream holds no page");
    const PlaneDepths depths = depthsFor(options, decoded);
    const modeinfo::InkModel model =
        options.inkModel.empty() ? modeinfo::InkModel::builtIn() : modeinfo::InkModel::fromFile(options.inkModel);
    if (!options.planesDir.empty()) fs::create_directories(options.planesDir);
    for (size_t p = 0; p < decoded.pages.size(); ++p) {
        writeComposite(pagePath(options.output, p, decoded.pages.size()), decoded.pages[p], depths, model);
        if (!options.planesDir.empty()) writePlanes(options.planesDir, decoded.pages[p], p, depths);
    }
    return 0;
}

std::function<int()> setUp(CLI::App& sub) {
    auto options = std::make_shared<DecodeCommandOptions>();
    sub.add_option("file", options->file, "printer stream file (.prn)")->required();
    sub.add_option("-o,--output", options->output,
                   "composite PNG; a stream of several pages gives OUT-1.png, OUT-2.png, ...")
        ->required();
    sub.add_option("--planes", options->planesDir,
                   "directory for one grey PNG per plane and page: page-N-P.png");
    sub.add_option("--mode", options->mode,
                   "print mode of the stream (a name or row:N) for the planes' depths; "
                   "guessed from the values when not given");
    sub.add_option("--page-break", options->pageBreak,
                   "how pages are told apart: auto, header or formfeed")
        ->check(CLI::IsMember({"auto", "header", "formfeed"}));
    sub.add_option("--ink-model", options->inkModel,
                   "JSON file of the inks' colours the composite is drawn with; default: the built-in model");
    return [options] { return runDecode(*options); };
}

const bool registered = registerCommand(
    "decode", "draw the pages of a printer stream as PNG pictures", setUp);

}  // namespace
}  // namespace inkband::cli
