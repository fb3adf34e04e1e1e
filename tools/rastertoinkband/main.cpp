// rastertoinkband: the CUPS filter from CUPS raster to the printer stream.
//
//   rastertoinkband job-id user title copies options [file]
//
// Reads CUPS raster from `file` or standard input and writes the printer
// stream to standard output, one page of the stream per raster page. The
// print mode comes from the job's options and the PPD file named by $PPD
// (see options.h). Messages for the scheduler go to standard error: INFO:,
// ERROR:, PAGE: and ATTR: job-media-progress lines.
//
// Copies: the PPD files say *cupsManualCopies: True, so the filter makes the
// copies that the raster's page header still asks for (NumCopies): each page
// repeated, or the whole job when the raster asks for collated copies. (In
// CUPS's own chain the PDF stage makes the copies and the raster asks for
// one; the fourth argument then still counts them and is not used.)
//
// Exit status: 0 when every page was printed, or when the job was canceled
// (SIGTERM; the page being printed is ended so the stream stays whole);
// 1 with an ERROR: line for a bad argument, unusable options, raster that is
// not CUPS raster, a page header that does not add up, raster data that ends
// early, a job without pages or a failure of the module or of the output.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cups/raster.h>

#include "rasterfilter/job.h"
#include "rasterfilter/layout.h"
#include "rasterfilter/options.h"

namespace {

using namespace inkband::rasterfilter;

volatile std::sig_atomic_t canceled = 0;

void onTerminate(int) { canceled = 1; }

// ---- Messages to the scheduler ------------------------------------------------

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void message(const char* prefix, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // One write per line: the scheduler reads lines, whatever else writes.
    std::string line = std::string(prefix) + ": " + text + "\n";
    std::fputs(line.c_str(), stderr);
}

// Page progress as ATTR: job-media-progress, in steps of 10 %.
class Progress {
public:
    explicit Progress(int32_t rows) : rows_(rows) { report(0); }
    void row(int32_t done) {
        const int percent = static_cast<int>(int64_t{done} * 100 / rows_);
        if (percent >= last_ + 10) report(percent / 10 * 10);
    }

private:
    void report(int percent) {
        last_ = percent;
        message("ATTR", "job-media-progress=%d", percent);
    }
    int32_t rows_;
    int last_ = 0;
};

// ---- Input ---------------------------------------------------------------------

// The raster input: read by libcups through this callback, which ends the
// input early when the job is canceled (libcups itself would retry a read
// that the signal interrupted) and counts what it delivered. libcups asks
// for one row at a time: the input is read in large chunks instead, since a
// read costs more in the call than in the copy of one row. A read returns
// what is there, so rows that came are printed without waiting for more.
struct Input {
    static constexpr size_t kChunk = size_t{1} << 18;

    int fd = 0;
    bool ended = false;      // read() reported the end of the input
    uint64_t delivered = 0;  // bytes handed to libcups
    std::vector<unsigned char> chunk = std::vector<unsigned char>(kChunk);
    size_t next = 0, filled = 0;  // chunk[next, filled) not yet handed over
};

// read() of up to `bytes`, again when a signal interrupted it (unless it
// canceled the job): the count, 0 at the end or on cancel, -1 on failure.
ssize_t readSome(Input& input, unsigned char* buffer, size_t bytes) {
    for (;;) {
        if (canceled) return 0;
        const ssize_t count = read(input.fd, buffer, bytes);
        if (count == 0) input.ended = true;
        if (count >= 0) return count;
        if (errno != EINTR && errno != EAGAIN) return -1;
    }
}

ssize_t readInput(void* context, unsigned char* buffer, size_t bytes) {
    Input& input = *static_cast<Input*>(context);
    if (canceled) return 0;
    if (input.next == input.filled) {
        const ssize_t count = readSome(input, input.chunk.data(), Input::kChunk);
        if (count <= 0) return count;
        input.next = 0;
        input.filled = size_t(count);
    }
    const size_t count = std::min(bytes, input.filled - input.next);
    std::memcpy(buffer, input.chunk.data() + input.next, count);
    input.next += count;
    input.delivered += count;
    return ssize_t(count);
}

// ---- The phases of a job ---------------------------------------------------------

struct Failure {
    std::string what;
};

void installSignalHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns at once
    sigaction(SIGTERM, &action, nullptr);
    // A closed output shows as a write error, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
}

JobSettings setUpJob(int argc, char** argv) {
    if (argc < 6 || argc > 7) throw Failure{"usage: rastertoinkband job-id user title copies options [file]"};
    JobOptions options;
    if (const std::optional<std::string> error = readJobOptions(argv[5], std::getenv("PPD"), options))
        throw Failure{*error};
    SettingsResult result = resolveSettings(options);
    if (!result.settings) throw Failure{result.error};
    for (const std::string& warning : result.warnings) message("WARNING", "%s", warning.c_str());
    message("INFO", "Print mode %s", result.settings->description.c_str());
    return *result.settings;
}

// The job's settings with the PPD's calibration for its ColorModel and the
// first page's MediaType and Resolution.
JobSettings calibrated(const JobSettings& settings, const cups_page_header2_t& first) {
    JobSettings job = settings;
    const CalibrationQualifiers qualifiers =
        qualifiersOf(settings, first.MediaType, first.HWResolution[0], first.HWResolution[1]);
    try {
        job.outputProfile = outputProfileFor(std::getenv("PPD"), settings.mode, qualifiers);
        job.inkModel = inkModelFor(std::getenv("PPD"), settings.mode, qualifiers);
    } catch (const std::runtime_error& error) {
        throw Failure{error.what()};
    }
    if (job.outputProfile || job.inkModel)
        message("INFO", "Colour from the PPD's %s for %s.%s.%s", job.outputProfile ? "profile" : "ink model",
                qualifiers.colorModel.c_str(), qualifiers.mediaType.c_str(), qualifiers.resolution.c_str());
    return job;
}

int openInput(int argc, char** argv) {
    if (argc < 7) return 0;
    const int fd = open(argv[6], O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Failure{"cannot open " + std::string(argv[6]) + ": " + std::strerror(errno)};
    return fd;
}

void writeOutput(std::span<const uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        throw Failure{std::string("cannot write the printer stream: ") + std::strerror(errno)};
}

void flushOutput() {
    if (std::fflush(stdout) != 0)
        throw Failure{std::string("cannot write the printer stream: ") + std::strerror(errno)};
}

// The copies the PPD leaves to the filter (*cupsManualCopies: True) that the
// raster still asks for (its NumCopies; a renderer that made the copies
// itself says 1): each page's stream is sent again right after the page
// (uncollated) or, for a collated job, the whole job again after its last
// page.
class Copies {
public:
    void start(const cups_page_header2_t& first) {
        copies_ = static_cast<int>(std::clamp<unsigned>(first.NumCopies, 1, kMaxCopies));
        collate_ = headerNumber(first.Collate) == CUPS_TRUE;
    }
    int copies() const { return copies_; }

    inkband::host::ByteSink sink() {
        return [this](std::span<const uint8_t> bytes) {
            writeOutput(bytes);
            if (copies_ > 1) page_.insert(page_.end(), bytes.begin(), bytes.end());
        };
    }
    // After page `number` is complete.
    void pageDone(int number) {
        if (collate_) {
            job_.push_back(std::move(page_));
            message("PAGE", "%d 1", number);
        } else {
            for (int copy = 1; copy < copies_; ++copy) writeOutput(page_);
            message("PAGE", "%d %d", number, copies_);
        }
        page_.clear();
        flushOutput();
    }
    // After the last page: the further copies of a collated job.
    void jobDone() {
        for (int copy = 1; copy < copies_ && !canceled; ++copy)
            for (size_t page = 0; page < job_.size() && !canceled; ++page) {
                writeOutput(job_[page]);
                flushOutput();
                message("PAGE", "%zu 1", page + 1);
            }
    }

private:
    static constexpr unsigned kMaxCopies = 9999;
    int copies_ = 1;
    bool collate_ = false;
    std::vector<uint8_t> page_;
    std::vector<std::vector<uint8_t>> job_;
};

// One page: its rows through the module, progress on the way. Returns false
// when the job was canceled during the page (the page is ended all the same).
bool printPage(cups_raster_t* raster, const PageLayout& layout, int number, RasterJob& job) {
    job.startPage(layout);
    message("INFO", "Printing page %d (%d x %d pixels at %d x %d dpi%s)", number, layout.width, layout.height,
            layout.xdpi, layout.ydpi, job.nativeRaster() ? ", the renderer's halftone" : "");
    std::vector<uint8_t> row(layout.bytesPerLine);
    Progress progress(layout.height);
    for (int32_t y = 0; y < layout.height; ++y) {
        const unsigned got = cupsRasterReadPixels(raster, row.data(), static_cast<unsigned>(row.size()));
        if (canceled) break;
        if (got != row.size())
            throw Failure{"raster data of page " + std::to_string(number) + " ends at row " + std::to_string(y) +
                          " of " + std::to_string(layout.height)};
        job.printRow(y, row);
        progress.row(y + 1);
    }
    job.endPage();
    message("DEBUG", "Page %d: %d of %d rows had ink and went to the module", number, job.rowsSent(), layout.height);
    flushOutput();
    return !canceled;
}

// A page too wide for the mode is refused before its first byte (the module
// would refuse its rows part-way down).
void checkPageFits(const JobSettings& settings, const PageLayout& layout, int number) {
    if (const std::optional<std::string> problem = pageFitProblem(settings.mode, layout, "page " + std::to_string(number)))
        throw Failure{*problem};
}

// Every page of the input, with the copies the raster asks for; returns the
// number of pages printed (of one copy).
int printPages(Input& input, const JobSettings& settings, Copies& copier) {
    cups_raster_t* raster = cupsRasterOpenIO(readInput, &input, CUPS_RASTER_READ);
    if (!raster) {
        if (canceled) return 0;
        throw Failure{"the input is not CUPS raster"};
    }
    const std::unique_ptr<cups_raster_t, void (*)(cups_raster_t*)> closer(raster, cupsRasterClose);
    std::optional<RasterJob> job;
    int pages = 0;
    for (;;) {
        const uint64_t before = input.delivered;
        cups_page_header2_t header;
        if (!cupsRasterReadHeader2(raster, &header)) {
            if (canceled) break;
            // The clean end: nothing after the last page's data.
            if (pages > 0 && input.ended && input.delivered == before) break;
            throw Failure{pages == 0 ? "no pages: the raster holds no readable page header"
                                     : "unreadable page header after page " + std::to_string(pages)};
        }
        const LayoutResult checked = checkHeader(header);
        if (!checked.layout) throw Failure{"page " + std::to_string(pages + 1) + ": " + checked.error};
        checkPageFits(settings, *checked.layout, pages + 1);
        if (!job) {
            job.emplace(calibrated(settings, header), copier.sink());
            copier.start(header);
        }
        if (!printPage(raster, *checked.layout, pages + 1, *job)) break;
        copier.pageDone(++pages);
    }
    copier.jobDone();
    return pages;
}

}  // namespace

int main(int argc, char** argv) {
    installSignalHandlers();
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    try {
        const JobSettings settings = setUpJob(argc, argv);
        Input input;
        input.fd = openInput(argc, argv);
        Copies copier;
        const int pages = printPages(input, settings, copier);
        const int copies = copier.copies();
        if (input.fd != 0) close(input.fd);
        if (canceled) {
            message("INFO", "Job canceled after %d complete %s", pages, pages == 1 ? "page" : "pages");
            return 0;
        }
        if (copies == 1) message("INFO", "Printed %d %s", pages, pages == 1 ? "page" : "pages");
        else message("INFO", "Printed %d %s, %d copies", pages, pages == 1 ? "page" : "pages", copies);
        return 0;
    } catch (const Failure& failure) {
        message("ERROR", "%s", failure.what.c_str());
    } catch (const std::exception& error) {
        message("ERROR", "%s", error.what());
    }
    std::fflush(stdout);
    return 1;
}
