#include "rasterjob.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver.h"
#include "host/geometry.h"
#include "host/pagelimit.h"
#include "job.h"
#include "layout.h"
#include "modechoice.h"
#include "options.h"

namespace inkband::printerapp {
namespace {

using rasterfilter::PageLayout;

// What a job's attributes ask of the mode.
ModeRequest requestOf(const pappl_pr_options_t& options) {
    ModeRequest request;
    request.monochrome = options.print_color_mode != PAPPL_COLOR_MODE_COLOR &&
                         options.print_color_mode != PAPPL_COLOR_MODE_AUTO;
    request.quality = options.print_quality == IPP_QUALITY_DRAFT  ? IppQuality::Draft
                      : options.print_quality == IPP_QUALITY_HIGH ? IppQuality::High
                                                                  : IppQuality::Normal;
    const auto vendor = [&](const char* name) -> const char* {
        return cupsGetOption(name, options.num_vendor, options.vendor);
    };
    if (const char* ink = vendor(kInkAttribute); ink && std::strcmp(ink, "auto") != 0) request.ink = ink;
    if (const char* best = vendor(kBestAttribute)) request.best = std::strcmp(best, "true") == 0;
    return request;
}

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

// Why the job's paper at its resolution is too wide for the mode (the module
// would refuse its rows part-way down the first page), or nothing.
std::optional<std::string> paperFitProblem(const modeinfo::ModeInfo& mode, const pappl_pr_options_t& options) {
    const double widthMm = options.media.size_width / 100.0;
    const int dpi = options.printer_resolution[0];
    return host::pageWidthProblem(mode, host::mmToPixels(widthMm, dpi), widthMm,
                                  std::string(options.media.size_name) + " at " + std::to_string(dpi) + " dpi");
}

// One job: its module context and the page in progress. Every failure is
// logged, set as the job's reason and turns the callbacks' results false.
class AppJob {
public:
    AppJob(pappl_job_t* job, const pappl_pr_options_t& options, pappl_device_t* device)
        : job_(job), device_(device) {
        if (!device_) throw std::runtime_error("the job has no device");
        const auto* printer = static_cast<const ppd::PrinterClass*>(
            papplPrinterGetDriverData(papplJobGetPrinter(job), &driverData_)->extension);
        const ModeChoice choice = chooseMode(*printer, requestOf(options));
        mode_ = choice.mode;
        // Refused before the first byte of the job's stream.
        if (const std::optional<std::string> problem = paperFitProblem(*mode_, options))
            throw std::runtime_error(*problem);
        std::string notes = choice.fallback;
        const host::Intent intent = intentOf(options, notes);
        if (!notes.empty()) {
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s.", notes.c_str());
            papplJobSetMessage(job, "%s", notes.c_str());
        }
        rasterfilter::JobSettings settings{*choice.mode, host::Dither::ErrorDiffusion, intent,
                                           choice.mode->name() + " (" + printer->modelName() + ", " +
                                               inkKeyword(*choice.ink) + ", " +
                                               std::string(choice.quality->keyword) + ")"};
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Print mode %s, %s intent.", settings.description.c_str(),
                    std::string(host::intentName(intent)).c_str());
        raster_.emplace(settings, [this](std::span<const uint8_t> bytes) { write(bytes); });
    }

    bool startPage(const cups_page_header2_t& header, unsigned page) {
        if (!raster_) return true;
        const rasterfilter::LayoutResult checked = rasterfilter::checkHeader(header);
        if (!checked.layout) return fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "page " + std::to_string(page) + ": " + checked.error);
        if (const std::optional<std::string> problem =
                rasterfilter::pageFitProblem(*mode_, *checked.layout, "page " + std::to_string(page)))
            return fail(PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, *problem);
        bytesPerLine_ = checked.layout->bytesPerLine;
        height_ = checked.layout->height;
        rowsSeen_ = 0;
        page_ = page;
        return guarded([&] {
            raster_->startPage(*checked.layout);
            pageOpen_ = true;
        });
    }

    bool writeLine(unsigned y, const unsigned char* line) {
        if (!raster_) return true;
        if (!pageOpen_ || int64_t{y} >= height_) return false;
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

    bool failed() const { return failed_; }

    bool fail(pappl_jreason_t reason, const std::string& why) {
        if (!failed_) {
            papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", why.c_str());
            papplJobSetMessage(job_, "%s", why.c_str());
            papplJobSetReasons(job_, reason, PAPPL_JREASON_NONE);
        }
        failed_ = true;
        return false;
    }

private:
    template <typename Step>
    bool guarded(Step&& step) {
        if (failed_) return false;
        try {
            step();
            return true;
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
    pappl_pr_driver_data_t driverData_{};
    const modeinfo::ModeInfo* mode_ = nullptr;
    std::optional<rasterfilter::RasterJob> raster_;
    size_t bytesPerLine_ = 0;
    int64_t height_ = 0;
    int64_t rowsSeen_ = 0;
    unsigned page_ = 0;
    bool pageOpen_ = false;
    bool failed_ = false;
};

AppJob* appJob(pappl_job_t* job) { return static_cast<AppJob*>(papplJobGetData(job)); }

bool startJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    try {
        papplJobSetData(job, new AppJob(job, *options, device));
        return true;
    } catch (const std::exception& error) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot start the job: %s", error.what());
        papplJobSetMessage(job, "%s", error.what());
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
        return false;
    }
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

// A job whose document is the printer's own format: PWG raster from a file.
bool printFile(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    const int fd = open(papplJobGetFilename(job), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot open the document.");
        return false;
    }
    const bool ok = printRasterStream(job, options, device, fd);
    close(fd);
    return ok;
}

}  // namespace

void installRasterCallbacks(pappl_pr_driver_data_t& data) {
    data.printfile_cb = printFile;
    data.rstartjob_cb = startJob;
    data.rstartpage_cb = startPage;
    data.rwriteline_cb = writeLine;
    data.rendpage_cb = endPage;
    data.rendjob_cb = endJob;
}

bool printRasterStream(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, int fd) {
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (!raster) {
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The document is not raster.");
        return false;
    }
    const std::unique_ptr<cups_raster_t, void (*)(cups_raster_t*)> closer(raster, cupsRasterClose);
    if (!startJob(job, options, device)) return false;
    AppJob& state = *appJob(job);
    std::vector<unsigned char> row;
    unsigned page = 0;
    cups_page_header2_t header;
    while (!papplJobIsCanceled(job) && cupsRasterReadHeader2(raster, &header)) {
        ++page;
        options->header = header;
        if (!state.startPage(header, page)) break;
        row.resize(header.cupsBytesPerLine);
        unsigned y = 0;
        for (; y < header.cupsHeight && !papplJobIsCanceled(job); ++y) {
            if (cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine) != header.cupsBytesPerLine) break;
            if (!state.writeLine(y, row.data())) break;
        }
        if (!state.endPage()) break;
        papplJobSetImpressionsCompleted(job, 1);
    }
    if (page == 0 && !papplJobIsCanceled(job))
        state.fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the document holds no raster page");
    return endJob(job, options, nullptr);
}

}  // namespace inkband::printerapp
