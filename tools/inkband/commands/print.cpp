// inkband print [IMAGE ...] [-o OUT.prn] [--mode M] [--dither fs|ordered]
//               [--preview OUT.png [--preview-dpi DPI]] [--preview-dots DOTS.png]
//               [--jobs N] [--paper P] [--resolution DPI] ...
// Renders images (or, with none, the built-in test page) into the mode's ink
// planes and drives the output module through its public interface; the
// printer stream goes to OUT.prn (default inkband.prn, "-" for standard
// output; see host/output/outputfile.h for how files, devices and links are
// written). Every output is checked and opened before the first page is drawn;
// an interrupt ends the page in progress, so that the stream stays whole.
//
// The phases of a job, one function each: settings from the options, the
// pages, the output, the job itself (with a progress bar when stderr is a
// terminal), the previews: the page as seen from reading distance, and if
// asked for, the picture of its dots.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "choices.h"
#include "command.h"
#include "host/colour/iccprofiles.h"
#include "host/pages/imagepage.h"
#include "host/print/job.h"
#include "host/output/interrupt.h"
#include "host/output/outputfile.h"
#include "host/pages/pagewidth.h"
#include "host/print/preview.h"
#include "host/pages/testpage.h"
#include "modeinfo/modeinfo.h"

namespace inkband::cli {
namespace {

using Clock = std::chrono::steady_clock;

struct PrintOptions {
    std::vector<std::string> images;
    std::string output = "inkband.prn";
    std::string mode;
    std::string dither = "fs";
    std::string preview;
    double previewDpi = 0;  // 0: host::kPreviewDpi, or the print's resolution when lower
    std::string previewDots;
    int jobs = 1;
    std::string paper = "a4";
    int resolution = host::kDefaultDpi;
    double marginMm = host::kDefaultMarginMm;
    double imageDpi = 0;  // 0: fit to the printable area
    double greyReplacement = 1.0;
    bool landscape = false;
    bool autoRotate = false;
    std::string intent = "perceptual";
    std::string inkModel;  // JSON file; empty: the built-in model
    std::string outputProfile;  // ICC file; empty: the ink model
};

host::JobSettings settingsFrom(const PrintOptions& options) {
    host::JobSettings settings;
    settings.mode = chosenMode(options.mode);
    const host::PaperSize paper = *host::findPaper(options.paper);
    settings.page = host::PageGeometry::of(paper, options.resolution, options.marginMm);
    // Refused before the first byte: the module would refuse rows part-way.
    if (const std::optional<std::string> problem = host::pageWidthProblem(settings.mode, settings.page, paper))
        throw std::runtime_error(*problem);
    settings.dither = *host::parseDither(options.dither);
    settings.separation.blackGeneration = options.greyReplacement;
    settings.separation.intent = *host::parseIntent(options.intent);
    if (!options.inkModel.empty())
        settings.inkModel = std::make_shared<const modeinfo::InkModel>(chosenInkModel(options.inkModel));
    if (!options.outputProfile.empty()) settings.outputProfile = host::OutputProfile::load(options.outputProfile, settings.mode);
    settings.threads = options.jobs;
    return settings;
}

// An image on standard input ("-"), kept in a private temporary file for the
// job (the readers take files) and removed afterwards or on an interrupt.
class StdinImage {
public:
    StdinImage() {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/inkband-stdin-XXXXXX";
        int fd;
        {
            const host::detail::InterruptsHeld held;
            fd = mkstemp(path_.data());
            if (fd < 0) throw std::runtime_error("cannot keep the image from standard input: " + std::string(std::strerror(errno)));
            host::detail::registerTemporary(path_.c_str());
        }
        std::vector<char> buffer(1 << 16);
        for (ssize_t got; (got = read(STDIN_FILENO, buffer.data(), buffer.size())) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 || write(fd, buffer.data(), size_t(got)) != got) {
                close(fd);
                throw std::runtime_error("cannot read the image from standard input: " + std::string(std::strerror(errno)));
            }
        }
        close(fd);
    }
    ~StdinImage() {
        unlink(path_.c_str());
        host::detail::unregisterTemporary(path_.c_str());
    }
    StdinImage(const StdinImage&) = delete;
    StdinImage& operator=(const StdinImage&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::vector<host::PageSource> pagesFrom(const PrintOptions& options, const modeinfo::ModeInfo& mode,
                                        std::unique_ptr<StdinImage>& stdinImage) {
    if (options.images.empty()) return {host::testPageSource(mode)};
    std::vector<std::string> images = options.images;
    for (std::string& image : images) {
        if (image != "-") continue;
        if (stdinImage) throw std::runtime_error("standard input (-) can be named only once");
        stdinImage = std::make_unique<StdinImage>();
        image = stdinImage->path();
    }
    const std::optional<double> imageDpi =
        options.imageDpi > 0 ? std::optional<double>(options.imageDpi) : std::nullopt;
    const host::ImageTurn turn = options.landscape    ? host::ImageTurn::Landscape
                                 : options.autoRotate ? host::ImageTurn::Auto
                                                      : host::ImageTurn::None;
    return host::imagePages(images, imageDpi, turn);
}

// Every output of the job, checked (no path twice, no folder, permission)
// and opened before any page is drawn.
using Targets = std::vector<std::unique_ptr<host::OutputTarget>>;

struct Outputs {
    std::unique_ptr<host::OutputTarget> stream;
    Targets previews;     // views
    Targets dotPictures;  // one pixel per dot
};

Outputs openOutputs(const PrintOptions& options, size_t pages) {
    std::vector<std::string> paths{options.output};
    for (const std::string* preview : {&options.preview, &options.previewDots}) {
        if (preview->empty()) continue;
        const std::vector<std::string> numbered = host::numberedPaths(*preview, pages);
        paths.insert(paths.end(), numbered.begin(), numbered.end());
    }
    const std::vector<host::TargetPlan> plans = host::planTargets(paths);
    if (plans[0].mode == host::WriteMode::StandardOutput && isatty(STDOUT_FILENO))
        throw std::runtime_error("not writing a printer stream to a terminal: redirect it or name a file with -o");
    Outputs outputs;
    outputs.stream = std::make_unique<host::OutputTarget>(plans[0]);
    const size_t views = options.preview.empty() ? 0 : pages;
    for (size_t i = 1; i < plans.size(); ++i)
        (i <= views ? outputs.previews : outputs.dotPictures).push_back(std::make_unique<host::OutputTarget>(plans[i]));
    return outputs;
}

// An interrupted job: what reached standard output or a device ends with a
// whole page; a file being replaced is left as it was.
[[noreturn]] void endInterrupted(Outputs& outputs, const host::JobStats& stats) {
    std::fprintf(stderr, "inkband: interrupted: page %zu ended early%s\n", stats.pages,
                 outputs.stream->mode() == host::WriteMode::Replace ? ", no file written" : " so the stream stays whole");
    if (outputs.stream->mode() != host::WriteMode::Replace) {
        try {
            outputs.stream->commit();
        } catch (const std::exception&) {
            // The reader went away; nothing more to keep whole.
        }
    }
    outputs = {};
    host::endBySignal(host::interruptSignal());
}

// "inkband: [#######      ]  45%  page 2/5" on one line of a terminal.
class ProgressBar final : public host::JobObserver {
public:
    ProgressBar(size_t pages, int32_t pageHeight) : pages_(pages), totalRows_(uint64_t(pages) * uint64_t(pageHeight)) {}
    // A job that fails leaves an empty line for its error message.
    ~ProgressBar() {
        if (!finished_) std::fprintf(stderr, "\r\033[K");
    }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void rowsRendered(int32_t rows) override {
        rows_ += uint64_t(rows);
        draw(false);
    }
    void pageDone() override {
        ++pagesDone_;
        draw(true);
    }
    void finish(const std::string& summary) {
        std::lock_guard lock(mutex_);
        std::fprintf(stderr, "\r\033[Kinkband: %s\n", summary.c_str());
        finished_ = true;
    }

private:
    static constexpr int kBarWidth = 30;

    void draw(bool always) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock) return;  // another thread is drawing
        const auto now = Clock::now();
        if (!always && now - lastDraw_ < std::chrono::milliseconds(100)) return;
        lastDraw_ = now;
        const double done = totalRows_ ? double(rows_) / double(totalRows_) : 1.0;
        const int filled = static_cast<int>(done * kBarWidth);
        std::fprintf(stderr, "\rinkband: [%s%s] %3d%%  page %zu/%zu", std::string(size_t(filled), '#').c_str(),
                     std::string(size_t(kBarWidth - filled), ' ').c_str(), static_cast<int>(done * 100),
                     std::min(pagesDone_.load() + 1, pages_), pages_);
        std::fflush(stderr);
    }

    size_t pages_;
    uint64_t totalRows_;
    std::atomic<uint64_t> rows_{0};
    std::atomic<size_t> pagesDone_{0};
    std::mutex mutex_;
    Clock::time_point lastDraw_{};
    bool finished_ = false;
};

std::string summaryOf(const host::JobStats& stats, const std::string& output, Clock::duration took) {
    char text[160];
    std::snprintf(text, sizeof text, "%zu page%s, %llu bytes to %s in %.2f s", stats.pages,
                  stats.pages == 1 ? "" : "s", static_cast<unsigned long long>(stats.streamBytes),
                  output == "-" ? "standard output" : output.c_str(),
                  std::chrono::duration<double>(took).count());
    return text;
}

int runPrint(const PrintOptions& options) {
    const auto started = Clock::now();
    host::JobSettings settings = settingsFrom(options);
    std::unique_ptr<StdinImage> stdinImage;
    const std::vector<host::PageSource> pages = pagesFrom(options, settings.mode, stdinImage);
    Outputs outputs = openOutputs(options, pages.size());

    std::vector<uint8_t> printed;  // kept for the previews
    const bool keepPrinted = !options.preview.empty() || !options.previewDots.empty();
    const host::ByteSink sink = [&](std::span<const uint8_t> bytes) {
        outputs.stream->write(bytes);
        if (keepPrinted) printed.insert(printed.end(), bytes.begin(), bytes.end());
    };
    settings.stopRequested = [] { return host::interruptSignal() != 0; };
    std::unique_ptr<ProgressBar> progress;
    if (isatty(STDERR_FILENO)) progress = std::make_unique<ProgressBar>(pages.size(), settings.page.height);
    host::JobStats stats;
    {
        const host::PageEndScope endPagesOnInterrupt;
        stats = host::printJob(settings, pages, sink, progress.get());
    }
    if (stats.stopped) {
        progress.reset();  // clears its line
        endInterrupted(outputs, stats);
    }
    outputs.stream->commit();

    const modeinfo::InkModel& inks = settings.inkModel ? *settings.inkModel : modeinfo::InkModel::builtIn();
    // A view finer than the dots would show nothing more than they do.
    const double viewDpi = options.previewDpi > 0 ? options.previewDpi : std::min<double>(host::kPreviewDpi, settings.page.dpi);
    if (!outputs.previews.empty())
        host::writePreview(printed, settings.mode, settings.page, outputs.previews, viewDpi, inks);
    if (!outputs.dotPictures.empty())
        host::writePreview(printed, settings.mode, settings.page, outputs.dotPictures, std::nullopt, inks);
    if (progress) progress->finish(summaryOf(stats, options.output, Clock::now() - started));
    return 0;
}

// The resolutions a page can take: the raster block bounds the page width by
// the depth of the mode's planes.
std::string resolutionHelp() {
    std::string text = "dots per inch (A4 at 600 dpi is 4960 x 7016); A4 prints up to";
    const host::PaperSize a4 = *host::findPaper("a4");
    for (int bits : {1, 2, 4}) {
        for (const modeinfo::ModeInfo& mode : modeinfo::usableModes()) {
            if (host::deepestPlaneBits(mode) != bits) continue;
            text += (bits == 1 ? " " : bits == 4 ? " and " : ", ") + std::to_string(host::maxResolution(mode, a4.widthMm)) +
                    " dpi in " + std::to_string(bits) + "-bit modes";
            break;
        }
    }
    return text;
}

std::function<int()> setUp(CLI::App& sub) {
    auto options = std::make_shared<PrintOptions>();
    std::vector<std::string> papers;
    for (const host::PaperSize& paper : host::paperSizes()) papers.emplace_back(paper.name);
    sub.add_option("images", options->images,
                   "PNG, JPEG (turned as its EXIF orientation says), PBM/PGM/PPM (plain or binary), BMP, GIF, "
                   "TGA or TIFF files, one page each (a multi-page TIFF one per page); - for standard input; none: the "
                   "built-in test page");
    auto* landscape = sub.add_flag("--landscape", options->landscape,
                                   "turn every image a quarter turn counter-clockwise (landscape on portrait paper)");
    sub.add_flag("--auto-rotate", options->autoRotate,
                 "turn images wider than tall a quarter turn onto portrait paper")
        ->excludes(landscape);
    sub.add_option("-o,--output", options->output, "printer stream file; - for standard output")
        ->capture_default_str();
    sub.add_option("--mode", options->mode,
                   "print mode by name or row:N (see `inkband modes`); default " + modeinfo::defaultMode().name());
    sub.add_option("--dither", options->dither, "halftoning: fs (error diffusion) or ordered")
        ->check(CLI::IsMember({"fs", "ordered"}))
        ->capture_default_str();
    sub.add_option("--preview", options->preview,
                   "PNG of the printed stream decoded again, the page as seen from reading distance (the dots "
                   "mixed in linear light, as paper mixes them); several pages give OUT-1.png, OUT-2.png, ...");
    sub.add_option("--preview-dpi", options->previewDpi,
                   "pixels per inch of --preview; default 100, or the print's resolution when lower")
        ->check(CLI::Range(1.0, 2400.0));
    sub.add_option("--preview-dots", options->previewDots,
                   "PNG of the printed stream's dots, one pixel each (numbered as --preview); scaled by a viewer, "
                   "it shows colours that paper does not");
    sub.add_option("--jobs", options->jobs, "pages printed at once, each with its own context")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    sub.add_option("--paper", options->paper, "paper size (any case)")
        ->transform(CLI::IsMember(papers, CLI::ignore_case))
        ->capture_default_str();
    sub.add_option("--resolution", options->resolution, resolutionHelp())
        ->check(CLI::Range(10, 2400))
        ->capture_default_str();
    sub.add_option("--margin", options->marginMm, "margin on every side, in mm")
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str();
    sub.add_option("--image-dpi", options->imageDpi,
                   "place images at this resolution instead of fitting them to the printable area")
        ->check(CLI::Range(1.0, 100000.0));
    sub.add_option("--grey-replacement", options->greyReplacement,
                   "share of the grey component printed with the neutral inks in the shadows, 0 to 1")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    sub.add_option("--intent", options->intent,
                   "rendering intent for colours the inks cannot print: perceptual, relative, saturation, absolute")
        ->check(CLI::IsMember({"perceptual", "relative", "saturation", "absolute"}))
        ->capture_default_str();
    sub.add_option("--ink-model", options->inkModel,
                   "JSON file of the inks' measured colours (see `inkband inkmodel`); default: the built-in model");
    sub.add_option("--output-profile", options->outputProfile,
                   "ICC output profile of the printer, made from measurements (channels: the mode's planes in "
                   "order, as `inkband profile` writes them); default: the ink model");
    // A profile measured on the printer already says what its inks print;
    // an ink model beside it would change what the profile's channels mean.
    sub.parse_complete_callback([options] {
        if (!options->inkModel.empty() && !options->outputProfile.empty())
            throw CLI::ValidationError("--ink-model and --output-profile",
                                       "give one or the other: the output profile, measured on the printer, already "
                                       "describes its inks");
    });
    return [options] { return runPrint(*options); };
}

const bool registered = registerCommand("print", "render images or the test page into a printer stream", setUp);

}  // namespace
}  // namespace inkband::cli
