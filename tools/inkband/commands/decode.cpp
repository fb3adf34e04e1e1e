// inkband decode FILE -o OUT.png [--planes DIR] [--mode M] [--paper P]
// [--resolution DPI] [--view DPI]: pictures of the pages of a printer stream
// (from the page's top left corner to its last inked dot, or the whole page
// of a paper: the stream does not state its paper). A stream that breaks after
// complete pages: they are drawn and the break reported (exit 1). The
// composite preview shows every plane in its ink's colour on white paper;
// --planes adds one grey picture per plane. Pictures are of the dots, one
// pixel each, or with --view the page as seen from reading distance at that
// resolution (stream/view.h); each PNG states the resolution it stands for.
//
// Files: a stream of one page gives OUT.png; of several, OUT-1.png, OUT-2.png,
// ... (the page number before the extension). Plane pictures are
// DIR/page-N-P.png, P being the plane's label (C, M, Y, K, k, H; lC ... for
// light variants). A page without raster is a 1 x 1 white picture. Every
// picture's path is checked before the first is drawn; each is written as
// host/output/outputfile.h describes ("-o -": one page's picture on standard
// output).
#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "choices.h"
#include "command.h"
#include "host/pages/geometry.h"
#include "host/output/outputfile.h"
#include "host/print/preview.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"
#include "stream/input.h"
#include "stream/png.h"
#include "stream/render.h"
#include "stream/view.h"

namespace inkband::cli {
namespace {

namespace fs = std::filesystem;
using stream::Page;
using stream::PictureSize;
using stream::PlaneDepths;

struct DecodeCommandOptions {
    std::string file;
    std::string output;
    std::string planesDir;
    std::string mode;
    std::string pageBreak = "auto";
    std::string paper;  // draw the whole page of this paper
    int resolution = host::kDefaultDpi;
    double viewDpi = 0;  // 0: the dots
    std::string inkModel;
};

// A mode named in the stream file's name ("job.c51-a0-b0-d0-l0.prn"), as
// `inkband print` users name their files.
std::optional<modeinfo::ModeInfo> modeInFileName(const std::string& file) {
    const std::string name = fs::path(file).filename().string();
    const auto inName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (size_t start = name.find('c'); start != std::string::npos; start = name.find('c', start + 1)) {
        size_t end = start;
        while (end < name.size() && inName(name[end])) ++end;
        if (std::optional<modeinfo::ModeInfo> mode = modeinfo::parseMode(std::string_view(name).substr(start, end - start)))
            return mode;
    }
    return std::nullopt;
}

std::string depthsText(const PlaneDepths& depths) {
    std::string text;
    for (const auto& [letter, depth] : depths)
        text += (text.empty() ? "" : ", ") + stream::planeLabel(letter) + " " + std::to_string(depth.bits) + "-bit";
    return text;
}

// The planes' depths: of the mode given, else of a mode named in the file's
// name, else guessed from the values (and said so, since a wrong guess draws
// a scrambled picture).
PlaneDepths depthsFor(const DecodeCommandOptions& options, const stream::DecodedStream& decoded) {
    std::optional<modeinfo::ModeInfo> mode;
    std::string source = "--mode";
    if (!options.mode.empty()) {
        mode = modeinfo::parseMode(options.mode);
        if (!mode) throw std::runtime_error("unknown mode " + options.mode + " (see `inkband modes`)");
    } else if ((mode = modeInFileName(options.file))) {
        source = "the file's name";
    }
    if (!mode) {
        const PlaneDepths depths = stream::guessDepths(decoded);
        std::fprintf(stderr,
                     "inkband: warning: no mode given: planes drawn at depths guessed from their values (%s); "
                     "if the pictures look scrambled, name the mode with --mode\n",
                     depthsText(depths).c_str());
        return depths;
    }
    const PlaneDepths depths = host::depthsOfMode(*mode);
    for (const Page& page : decoded.pages)
        for (const stream::PlaneImage& plane : page.planes)
            if (!depths.count(plane.letter))
                throw std::runtime_error("plane " + stream::planeLabel(plane.letter) +
                                         " of the stream is not a plane of mode " + mode->name() + " (from " +
                                         source + ")");
    return depths;
}

// The inked area, at least one pixel each way (a page without raster is a
// white pixel).
PictureSize inkedSize(const Page& page, const PlaneDepths& depths) {
    return {std::max<uint32_t>(stream::pageWidth(page, depths), 1),
            std::max<uint32_t>(static_cast<uint32_t>(page.height()), 1)};
}

// The stream does not state its paper: without --paper the picture is the
// page from its top left corner (so that a position on the paper is the same
// position in the picture) to its last inked dot, and says so.
constexpr const char* kCroppedNote = " (the page from its top left corner to its last inked dot; --paper for all of it)";

void writeComposite(const host::TargetPlan& plan, const Page& page, const PlaneDepths& depths,
                    const PictureSize& size, const stream::PictureResolution& resolution,
                    const modeinfo::InkModel& model, bool cropped) {
    host::OutputTarget target(plan);
    const PictureSize written = stream::writePicture(
        target.file(), plan.path, size.width, size.height, stream::PngColour::Rgb, resolution,
        [&](uint32_t y, std::span<uint8_t> row) {
            stream::renderCompositeRow(page, depths, static_cast<int32_t>(y), row, model);
        });
    target.commit();
    // The picture itself may be on standard output.
    std::fprintf(plan.mode == host::WriteMode::StandardOutput ? stderr : stdout, "%s: %u x %u%s\n",
                 plan.path.c_str(), written.width, written.height, cropped ? kCroppedNote : "");
}

void writePlane(const host::TargetPlan& plan, const Page& page, const PlaneDepths& depths, uint8_t letter,
                const PictureSize& size, const stream::PictureResolution& resolution) {
    const stream::PlaneDepth& depth = depths.at(letter);
    static const stream::PlaneImage blank;
    const stream::PlaneImage* found = page.plane(letter);
    const stream::PlaneImage& plane = found != nullptr ? *found : blank;
    host::OutputTarget target(plan);
    stream::writePicture(target.file(), plan.path, size.width, size.height, stream::PngColour::Grey, resolution,
                         [&](uint32_t y, std::span<uint8_t> row) {
                             stream::renderPlaneRow(plane, depth, static_cast<int32_t>(y), row);
                         });
    target.commit();
}

std::string planePath(const std::string& dir, size_t page, uint8_t letter) {
    return (fs::path(dir) / ("page-" + std::to_string(page + 1) + "-" + stream::planeLabel(letter) + ".png")).string();
}

int runDecode(const DecodeCommandOptions& options) {
    stream::DecodeOptions decodeOptions;
    decodeOptions.pageBreak = *stream::parsePageBreak(options.pageBreak);
    const stream::ReadStream read = stream::readStreamFile(options.file, decodeOptions);
    const stream::DecodedStream& decoded = read.decoded;
    const PlaneDepths depths = depthsFor(options, decoded);
    const modeinfo::InkModel model = chosenInkModel(options.inkModel);
    const size_t pages = decoded.pages.size();
    const stream::PictureResolution resolution = stream::squareResolution(
        options.resolution, options.viewDpi > 0 ? std::optional<double>(options.viewDpi) : std::nullopt);
    // The whole page when a paper is given, else each page's inked area.
    std::optional<PictureSize> wholePage;
    if (!options.paper.empty()) {
        const host::PageGeometry page = host::PageGeometry::of(*host::findPaper(options.paper), options.resolution, 0);
        wholePage = PictureSize{uint32_t(page.width), uint32_t(page.height)};
    }

    // Every path first: the composites, then page by page the planes'.
    std::vector<std::string> paths = host::numberedPaths(options.output, pages);
    if (!options.planesDir.empty()) {
        fs::create_directories(options.planesDir);
        for (size_t p = 0; p < pages; ++p)
            for (const auto& entry : depths) paths.push_back(planePath(options.planesDir, p, entry.first));
    }
    const std::vector<host::TargetPlan> plans = host::planTargets(paths);
    size_t next = pages;
    for (size_t p = 0; p < pages; ++p) {
        const PictureSize size = wholePage.value_or(inkedSize(decoded.pages[p], depths));
        writeComposite(plans[p], decoded.pages[p], depths, size, resolution, model, !wholePage);
        if (options.planesDir.empty()) continue;
        for (const auto& entry : depths)
            writePlane(plans[next++], decoded.pages[p], depths, entry.first, size, resolution);
    }
    if (!decoded.ok())
        throw std::runtime_error(options.file + ": the stream breaks at " + stream::describeBreak(read.bytes, *decoded.error) +
                                 "; drew the " + std::to_string(pages) + " complete page" + (pages == 1 ? "" : "s") +
                                 " before it");
    return 0;
}

std::function<int()> setUp(CLI::App& sub) {
    auto options = std::make_shared<DecodeCommandOptions>();
    sub.add_option("file", options->file, "printer stream file (.prn); - for standard input")->required();
    sub.add_option("-o,--output", options->output,
                   "composite PNG; a stream of several pages gives OUT-1.png, OUT-2.png, ...")
        ->required();
    sub.add_option("--planes", options->planesDir,
                   "directory for one grey PNG per plane and page: page-N-P.png");
    sub.add_option("--mode", options->mode,
                   "print mode of the stream (a name or row:N) for the planes' depths; without it, a mode "
                   "named in the file's name, else depths guessed from the values (with a warning)");
    sub.add_option("--page-break", options->pageBreak,
                   "how pages are told apart: auto, header or formfeed")
        ->check(CLI::IsMember({"auto", "header", "formfeed"}));
    std::vector<std::string> papers;
    for (const host::PaperSize& paper : host::paperSizes()) papers.emplace_back(paper.name);
    sub.add_option("--paper", options->paper,
                   "draw the whole page of this paper (with its margins); without it, the page from its top left "
                   "corner to its last inked dot (positions on the paper are the same in the picture)")
        ->transform(CLI::IsMember(papers, CLI::ignore_case));
    sub.add_option("--resolution", options->resolution,
                   "dots per inch of the stream: the size of --paper, the scale of --view and the resolution the "
                   "pictures state")
        ->check(CLI::Range(10, 2400))
        ->capture_default_str();
    sub.add_option("--view", options->viewDpi,
                   "draw the page as seen from reading distance at this many pixels per inch (e.g. 100): each "
                   "pixel the mean of the dots it covers in linear light, as paper mixes them, rather than one "
                   "pixel per dot; for pictures that viewers scale without turning grey dots green")
        ->check(CLI::Range(1.0, 2400.0));
    sub.add_option("--ink-model", options->inkModel,
                   "JSON file of the inks' colours the composite is drawn with; default: the built-in model");
    return [options] { return runDecode(*options); };
}

const bool registered = registerCommand(
    "decode", "draw the pages of a printer stream as PNG pictures", setUp);

}  // namespace
}  // namespace inkband::cli
