#include "rasterjob.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "calibration.h"
#include "driver.h"
#include "host/output/outputfile.h"
#include "host/pages/chartpage.h"
#include "host/pages/chartpatches.h"
#include "host/colour/colourtoink.h"
#include "host/pages/geometry.h"
#include "host/pages/imagepage.h"
#include "host/pages/pagewidth.h"
#include "host/pages/testpage.h"
#include "jobcontrol.h"
#include "jobplan.h"
#include "modechoice.h"
#include "pagelimits.h"
#include "rasterfilter/job.h"
#include "rasterfilter/layout.h"
#include "rasterfilter/options.h"

namespace inkband::printerapp {
namespace {

using rasterfilter::PageLayout;

// How often a job that waits (for a renderer's output, for its colour table)
// asks whether it is to stop: a cancel takes effect within this.
constexpr std::chrono::milliseconds kStopCheckInterval{100};

void addNote(std::string& notes, const std::string& note) { notes += (notes.empty() ? "" : "; ") + note; }

// The separation's intent from print-rendering-intent. A keyword the printer
// does not offer is ignored, as IPP has a printer do with a value it does not
// support, and the job says so.
host::Intent intentOf(const pappl_pr_options_t& options, std::string& notes) {
    const char* keyword = cupsGetOption(kIntentAttribute, options.num_vendor, options.vendor);
    if (!keyword) return host::Intent::Perceptual;
    if (const std::optional<host::Intent> intent = rasterfilter::intentOf(keyword)) return *intent;
    addNote(notes, "unknown print-rendering-intent '" + std::string(keyword) + "' ignored, printing perceptual");
    return host::Intent::Perceptual;
}

// One job: its module context and the page in progress. Every failure is
// logged, set as the job's reason and turns the callbacks' results false.
class AppJob {
public:
    // `resolutionNote`: why a document the app renders prints at another
    // resolution than the job asked for.
    // `calibrated`: with the printer's calibration for the job's paper (a
    // chart prints without, so that its amounts mean what the fit assumes).
    AppJob(pappl_job_t* job, const pappl_pr_options_t& options, pappl_device_t* device,
           const std::string& resolutionNote, bool calibrated)
        : job_(job), device_(device), clock_(job) {
        if (!device_) throw std::runtime_error("the job has no device");
        const ppd::PrinterClass* printer = printerClassOf(job);
        const ModeChoice choice = chooseMode(*printer, requestOf(options));
        mode_ = choice.mode;
        std::string notes = choice.fallback;
        if (!resolutionNote.empty()) addNote(notes, resolutionNote);
        const host::Intent intent = intentOf(options, notes);
        const std::string paper = options.media.type[0] ? options.media.type : "stationery";
        JobCalibration calibration;
        if (calibrated)
            calibration = calibrationForMode(
                CalibrationStore::shared().forJob(papplPrinterGetID(papplJobGetPrinter(job)), paper), *choice.mode);
        if (!calibration.leftOut.empty()) addNote(notes, calibration.leftOut);
        if (!calibration.used.empty()) papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Colour from %s.", calibration.used.c_str());
        if (!notes.empty()) {
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s.", notes.c_str());
            papplJobSetMessage(job, "%s", notes.c_str());
        }
        rasterfilter::JobSettings settings{*choice.mode, host::Dither::ErrorDiffusion, intent,
                                           choice.mode->name() + " (" + printer->modelName() + ", " +
                                               inkKeyword(*choice.ink) + ", " +
                                               std::string(choice.quality->keyword) + ")",
                                           calibration.profile, calibration.model};
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Print mode %s, %s intent, on %s paper.", settings.description.c_str(),
                    std::string(host::intentName(intent)).c_str(),
                    paper.c_str());
        if (!calibration.profile && !colourTableBuilt(*choice.mode, calibration.model, intent))
            return;  // stopped: nothing is printed
        raster_.emplace(settings, [this](std::span<const uint8_t> bytes) { write(bytes); });
    }

    bool startPage(const cups_page_header2_t& header, unsigned page) {
        if (!raster_) return true;
        const rasterfilter::LayoutResult checked = rasterfilter::checkHeader(header);
        const std::string name = "page " + std::to_string(page);
        if (!checked.layout) return fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, name + ": " + checked.error);
        if (const std::optional<std::string> problem = pageSizeProblem(*checked.layout, name))
            return fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, *problem);
        if (const std::optional<std::string> problem = rasterfilter::pageFitProblem(*mode_, *checked.layout, name))
            return fail(PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, *problem);
        return openPage(*checked.layout, page);
    }

    bool writeLine(unsigned y, const unsigned char* line) {
        if (!raster_) return true;
        if (!pageOpen_ || int64_t{y} >= height_ || mustStop()) return false;
        rowsSeen_ = std::max(rowsSeen_, int64_t{y} + 1);
        return guarded([&] { raster_->printRow(int32_t(y), std::span<const uint8_t>(line, bytesPerLine_)); });
    }

    // Ends the page in progress, also when the job was canceled part-way:
    // the stream stays whole. A page whose raster ended early fails the job
    // (after its end is sent).
    bool endPage() {
        if (!pageOpen_) return !failed_;
        pageOpen_ = false;
        const bool ended = guarded([&] {
            raster_->endPage();
            papplDeviceFlush(device_);
        });
        if (ended && rowsSeen_ < height_ && !papplJobIsCanceled(job_))
            return fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "raster data of page " + std::to_string(page_) +
                                                               " ends at row " + std::to_string(rowsSeen_) + " of " +
                                                               std::to_string(height_));
        return ended;
    }

    // One page of `content` on the job's paper, `copies` times.
    bool printContentPages(const host::PageGeometry& geometry, const host::PageContent& content, int copies) {
        rasterfilter::PageLayout layout;
        layout.width = layout.pageWidth = geometry.width;
        layout.height = geometry.height;
        layout.bits = 8;
        layout.channels = 3;
        layout.bytesPerLine = size_t(geometry.width) * 3;
        layout.xdpi = layout.ydpi = geometry.dpi;
        layout.liveLeft = geometry.left;
        layout.liveRight = geometry.width - geometry.right;
        layout.liveTop = geometry.top;
        layout.liveBottom = geometry.height - geometry.bottom;
        if (!raster_) return !failed_;
        if (const std::optional<std::string> problem = rasterfilter::pageFitProblem(*mode_, layout, "the page"))
            return fail(PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, *problem);
        for (int copy = 0; copy < copies && !mustStop(); ++copy) {
            if (!openPage(layout, ++contentPages_)) return false;
            for (int32_t y = 0; y < geometry.height && !mustStop(); ++y) {
                if (!guarded([&] { raster_->printContentRow(y, content); })) break;
                rowsSeen_ = y + 1;
            }
            if (!endPage()) return false;
            papplJobSetImpressionsCompleted(job_, 1);
        }
        return !failed_;
    }

    const modeinfo::ModeInfo& mode() const { return *mode_; }

    // The job's separation; null when the job stopped before it was made.
    const host::Separator* separator() const { return raster_ ? &raster_->separator() : nullptr; }

    bool failed() const { return failed_; }

    // Whether the job is to stop (canceled, or out of time, which fails it).
    bool mustStop() {
        if (!clock_.mustStop()) return false;
        if (clock_.outOfTime()) failed_ = true;
        return true;
    }

    bool fail(pappl_jreason_t reason, const std::string& why) {
        if (!failed_) endJobWith(job_, reason, why);
        failed_ = true;
        return false;
    }

private:
    // The mode's colour table normally comes from the installed table file in
    // milliseconds; without a usable file it is built on the first job (then
    // shared), which takes seconds. It is fetched beside the job, so that a
    // cancel or the time limit ends the job meanwhile. Whether it is there.
    bool colourTableBuilt(const modeinfo::ModeInfo& mode, std::shared_ptr<const modeinfo::InkModel> model,
                          host::Intent intent) {
        const auto built = std::make_shared<std::promise<void>>();
        std::future<void> done = built->get_future();
        std::thread([mode, model, intent, built] {
            try {
                host::ColourTable::forMode(mode, model ? *model : modeinfo::InkModel::builtIn(),
                                           host::SeparationSettings{intent});
            } catch (...) {
                // The job's own separator meets the same fault and reports it.
            }
            built->set_value();
        }).detach();
        while (done.wait_for(kStopCheckInterval) != std::future_status::ready)
            if (mustStop()) return false;
        return true;
    }

    bool openPage(const rasterfilter::PageLayout& layout, unsigned page) {
        bytesPerLine_ = layout.bytesPerLine;
        height_ = layout.height;
        rowsSeen_ = 0;
        page_ = page;
        return guarded([&] {
            raster_->startPage(layout);
            pageOpen_ = true;
        });
    }

    template <typename Step>
    bool guarded(Step&& step) {
        if (failed_) return false;
        try {
            step();
            return true;
        } catch (const host::ImageReadError& error) {
            // An image is read as its page goes down: its faults show here.
            return fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, error.what());
        } catch (const std::exception& error) {
            return fail(PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, error.what());
        }
    }

    void write(std::span<const uint8_t> bytes) {
        if (papplDeviceWrite(device_, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            throw std::runtime_error("cannot write the printer stream to the device");
    }

    pappl_job_t* job_;
    pappl_device_t* device_;
    JobClock clock_;
    const modeinfo::ModeInfo* mode_ = nullptr;
    std::optional<rasterfilter::RasterJob> raster_;
    size_t bytesPerLine_ = 0;
    int64_t height_ = 0;
    int64_t rowsSeen_ = 0;
    unsigned page_ = 0;
    unsigned contentPages_ = 0;  // pages laid out by the app, copies included
    bool pageOpen_ = false;
    bool failed_ = false;
};

AppJob* appJob(pappl_job_t* job) { return static_cast<AppJob*>(papplJobGetData(job)); }

bool startAppJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                 const std::string& resolutionNote, bool calibrated = true) {
    try {
        papplJobSetData(job, new AppJob(job, *options, device, resolutionNote, calibrated));
        return true;
    } catch (const std::exception& error) {
        endJobWith(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, std::string("cannot start the job: ") + error.what());
        return false;
    }
}

// PAPPL's raster callback: raster sent by the client, at its resolution.
bool startJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    return startAppJob(job, options, device, {});
}

bool startPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/, unsigned page) {
    AppJob* state = appJob(job);
    return state && state->startPage(options->header, page);
}

bool writeLine(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/, unsigned y,
               const unsigned char* line) {
    AppJob* state = appJob(job);
    return state && state->writeLine(y, line);
}

bool endPage(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/, unsigned /*page*/) {
    AppJob* state = appJob(job);
    if (!state) return false;
    return state->endPage();
}

bool endJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/) {
    std::unique_ptr<AppJob> state(appJob(job));
    papplJobSetData(job, nullptr);
    if (!state) return false;
    return state->endPage() && !state->failed();
}

// A document read from a file or a pipe: each read waits at most a tenth of
// a second at a time, so that a cancel or the time limit stops the job at
// once even while Ghostscript renders a page.
struct StoppableRead {
    int fd;
    AppJob* job;
};


ssize_t readUnlessStopped(void* context, unsigned char* buffer, size_t bytes) {
    auto& source = *static_cast<StoppableRead*>(context);
    for (;;) {
        if (source.job->mustStop()) return -1;
        pollfd ready{source.fd, POLLIN, 0};
        const int polled = poll(&ready, 1, int(kStopCheckInterval.count()));
        if (polled < 0 && errno != EINTR) return -1;
        if (polled <= 0) continue;
        const ssize_t got = read(source.fd, buffer, bytes);
        if (got >= 0 || errno != EINTR) return got;
    }
}

void explainEarlyEnd(AppJob& state, const std::function<std::optional<std::string>()>& whyEndedEarly) {
    if (!whyEndedEarly) return;
    if (const std::optional<std::string> why = whyEndedEarly()) state.fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, *why);
}

// The job's page in device pixels: its paper, margins and resolution.
std::optional<host::PageGeometry> pageOf(const pappl_pr_options_t& options) {
    const int dpi = options.printer_resolution[0];
    const auto pixels = [dpi](int hundredthsMm) { return host::mmToPixels(hundredthsMm / 100.0, dpi); };
    host::PageGeometry page;
    page.dpi = dpi;
    page.width = pixels(options.media.size_width);
    page.height = pixels(options.media.size_length);
    page.left = pixels(options.media.left_margin);
    page.right = pixels(options.media.right_margin);
    page.top = pixels(options.media.top_margin);
    page.bottom = pixels(options.media.bottom_margin);
    if (dpi <= 0 || page.printableWidth() <= 0 || page.printableHeight() <= 0) return std::nullopt;
    return page;
}

// orientation-requested: landscape turns the image a quarter turn. A job
// that names none gets the printer's default, unless that is portrait (the
// driver's, as IPP has it) or none: then an image wider than tall is turned
// onto portrait paper, as `inkband print --auto-rotate`.
host::ImageTurn turnForJob(pappl_job_t* job, ipp_orient_t orientation) {
    if (!papplJobGetAttribute(job, "orientation-requested") && orientation == IPP_ORIENT_PORTRAIT)
        orientation = IPP_ORIENT_NONE;
    switch (orientation) {
        case IPP_ORIENT_LANDSCAPE: return host::ImageTurn::Landscape;
        case IPP_ORIENT_REVERSE_LANDSCAPE: return host::ImageTurn::ReverseLandscape;
        case IPP_ORIENT_NONE: return host::ImageTurn::Auto;
        default: return host::ImageTurn::None;
    }
}

}  // namespace

void installRasterCallbacks(pappl_pr_driver_data_t& data) {
    data.rstartjob_cb = startJob;
    data.rstartpage_cb = startPage;
    data.rwriteline_cb = writeLine;
    data.rendpage_cb = endPage;
    data.rendjob_cb = endJob;
}

bool printRasterStream(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, int fd,
                       const std::function<std::optional<std::string>()>& whyEndedEarly,
                       const std::string& resolutionNote) {
    if (!startAppJob(job, options, device, resolutionNote)) return false;
    AppJob& state = *appJob(job);
    StoppableRead source{fd, &state};
    cups_raster_t* raster = cupsRasterOpenIO(readUnlessStopped, &source, CUPS_RASTER_READ);
    const std::unique_ptr<cups_raster_t, void (*)(cups_raster_t*)> closer(raster, cupsRasterClose);
    unsigned page = 0;
    cups_page_header2_t header;
    while (raster && !state.mustStop() && cupsRasterReadHeader2(raster, &header)) {
        ++page;
        options->header = header;
        if (!state.startPage(header, page)) break;
        std::vector<unsigned char> row(header.cupsBytesPerLine);
        unsigned y = 0;
        for (; y < header.cupsHeight && !state.mustStop(); ++y) {
            if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) break;
            if (!state.writeLine(y, row.data())) break;
        }
        if (y < header.cupsHeight && !state.mustStop()) explainEarlyEnd(state, whyEndedEarly);
        if (!state.endPage()) break;
        papplJobSetImpressionsCompleted(job, 1);
    }
    if (page == 0 && !state.mustStop()) explainEarlyEnd(state, whyEndedEarly);
    if (page == 0 && !papplJobIsCanceled(job))
        state.fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, raster ? "the document holds no raster page"
                                                              : "the document is not raster");
    return endJob(job, options, nullptr);
}

namespace {

// A job the app lays out itself on the job's paper, at the resolution
// planned for it: `print` draws its pages with the job's separation.
bool printLaidOutJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, bool calibrated,
                     const std::function<bool(AppJob&, const host::PageGeometry&, const host::Separator&)>& print) {
    const std::string resolutionNote = planResolution(job, *options);
    const std::optional<host::PageGeometry> geometry = pageOf(*options);
    if (!geometry) {
        endJobWith(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                   std::string("the paper ") + options->media.size_name + " leaves no printable area");
        return false;
    }
    if (!startAppJob(job, options, device, resolutionNote, calibrated)) return false;
    AppJob& state = *appJob(job);
    bool printed = false;
    try {
        if (const host::Separator* separator = state.separator()) printed = print(state, *geometry, *separator);
    } catch (const host::ImageReadError& error) {
        state.fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, error.what());
    } catch (const std::exception& error) {
        state.fail(PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, error.what());
    }
    return endJob(job, options, nullptr) && printed;
}

}  // namespace

bool printImagePages(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     const std::string& path) {
    return printLaidOutJob(
        job, options, device, true, [&](AppJob& state, const host::PageGeometry& geometry, const host::Separator& separator) {
            // Every image of the file its own page (a TIFF holds several), the
            // copies collated as a PDF's are; a file of one image is read once
            // for all of its copies.
            const int pages = host::countImagePages(path), copies = std::max(options->copies, 1);
            const int rounds = pages > 1 ? copies : 1;
            for (int round = 0; round < rounds; ++round)
                for (int page = 0; page < pages; ++page) {
                    const std::string name = pages > 1 ? std::string(papplJobGetName(job)) + " page " +
                                                             std::to_string(page + 1)
                                                       : papplJobGetName(job);
                    const std::unique_ptr<host::PageContent> content = host::imageFileContent(
                        path, page, turnForJob(job, options->orientation_requested), std::nullopt, name, geometry,
                        separator);
                    if (!state.printContentPages(geometry, *content, copies / rounds)) return false;
                }
            return true;
        });
}

bool printTestPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    return printLaidOutJob(job, options, device, true,
                           [](AppJob& state, const host::PageGeometry& geometry, const host::Separator& separator) {
                               const std::unique_ptr<host::PageContent> content =
                                   host::makeTestPage(geometry, separator, state.mode());
                               return state.printContentPages(geometry, *content, 1);
                           });
}

bool printCalibrationChart(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                           const std::string& targetsPath) {
    return printLaidOutJob(job, options, device, false,
                           [&](AppJob& state, const host::PageGeometry& geometry, const host::Separator& separator) {
                               const modeinfo::ModeInfo& mode = state.mode();
                               const double inkLimit =
                                   host::InkSolver(mode, modeinfo::InkModel::builtIn(), separator.settings())
                                       .inkLimit();
                               const host::ChartLayout layout = host::chartLayout(
                                   mode, geometry,
                                   host::chartPatchAmounts(mode, inkLimit, host::defaultPatchCount(mode)));
                               const std::string targets = host::chartTargets(layout, mode, inkLimit);
                               std::filesystem::create_directories(std::filesystem::path(targetsPath).parent_path());
                               host::OutputTarget file(targetsPath);
                               file.write({reinterpret_cast<const uint8_t*>(targets.data()), targets.size()});
                               file.commit();
                               for (const host::PageSource& page : host::chartPages(layout))
                                   if (!state.printContentPages(geometry, *page.make(geometry, separator), 1))
                                       return false;
                               return true;
                           });
}

}  // namespace inkband::printerapp
