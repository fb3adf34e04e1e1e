#include "pdffilter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "rasterjob.h"

extern char** environ;

namespace inkband::printerapp {
namespace {

// cupsColorSpace values of sGray and sRGB, as Ghostscript's raster device takes them.
constexpr int kSGray = 18;
constexpr int kSRgb = 19;

std::vector<std::string> ghostscriptArguments(const pappl_pr_options_t& options, const char* document) {
    const auto points = [](int hundredthsMm) { return std::to_string(std::lround(hundredthsMm / 2540.0 * 72.0)); };
    const bool colour = options.print_color_mode == PAPPL_COLOR_MODE_COLOR;
    std::vector<std::string> args{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dPDFSTOPONERROR", "-dNOINTERPOLATE",
                                  "-sDEVICE=pwgraster", "-sOutputFile=-",
                                  "-r" + std::to_string(options.printer_resolution[0]) + "x" +
                                      std::to_string(options.printer_resolution[1]),
                                  "-dDEVICEWIDTHPOINTS=" + points(options.media.size_width),
                                  "-dDEVICEHEIGHTPOINTS=" + points(options.media.size_length), "-dFIXEDMEDIA",
                                  "-dPDFFitPage", "-dcupsBitsPerColor=8",
                                  "-dcupsColorSpace=" + std::to_string(colour ? kSRgb : kSGray)};
    if (options.first_page >= 1 && options.last_page >= options.first_page && options.last_page < INT_MAX) {
        args.push_back("-dFirstPage=" + std::to_string(options.first_page));
        args.push_back("-dLastPage=" + std::to_string(options.last_page));
    }
    args.push_back("-f");
    args.push_back(document);
    return args;
}

// Ghostscript with its raster on a pipe; stopped and reaped on destruction.
class Renderer {
public:
    explicit Renderer(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "gs", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (pid_ > 0)
            output_ = fds[0];
        else
            close(fds[0]);
    }
    ~Renderer() {
        if (output_ >= 0) close(output_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    int output() const { return output_; }
    // Whether Ghostscript ran to the end without error.
    bool succeeded() {
        int status = 0;
        close(output_);
        output_ = -1;
        reaped_ = waitpid(pid_, &status, 0) == pid_;
        return reaped_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool reaped_ = false;
};

bool printPdf(pappl_job_t* job, pappl_device_t* device, void* /*data*/) {
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &driver);
    const std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> options(
        papplJobCreatePrintOptions(job, INT_MAX, driver.ppm_color > 0), papplJobDeletePrintOptions);
    // Ghostscript renders the document once per copy.
    const int copies = std::max(options->copies, 1);
    for (int copy = 0; copy < copies; ++copy) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Rendering the PDF document with Ghostscript (copy %d of %d).", copy + 1,
                    copies);
        Renderer renderer(ghostscriptArguments(*options, papplJobGetFilename(job)));
        if (renderer.output() < 0) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot run Ghostscript.");
            return false;
        }
        const bool printed = printRasterStream(job, options.get(), device, renderer.output());
        if (papplJobIsCanceled(job)) return true;
        if (!renderer.succeeded()) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Ghostscript could not render the whole PDF document.");
            papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
            return false;
        }
        if (!printed) return false;
    }
    return true;
}

}  // namespace

void registerPdfFilter(pappl_system_t* system) {
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", printPdf, nullptr);
}

}  // namespace inkband::printerapp
