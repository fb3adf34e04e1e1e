#include "pdffilter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "jobcontrol.h"
#include "jobplan.h"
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

// What Ghostscript says on its standard error goes to a file in its folder;
// the job's log gets at most this much of it, however much it wrote.
constexpr size_t kMaxReportedErrorBytes = 400;

// How long Ghostscript may take to exit once its output has ended.
constexpr std::chrono::milliseconds kExitGrace{500};
constexpr std::chrono::milliseconds kExitPoll{10};

// A temporary folder of Ghostscript's own (its working folder and TMPDIR),
// removed with what it holds.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/inkband-gs-XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Ghostscript with its raster on a pipe; killed and reaped on destruction.
class Renderer {
public:
    explicit Renderer(const std::vector<std::string>& args) {
        if (folder_.path().empty()) return;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addchdir_np(&actions, folder_.path().c_str());
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> environment = childEnvironment();
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, "gs", &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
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
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    int output() const { return output_; }
    // Why Ghostscript failed, once its output has ended: nothing when it
    // exited with success. It is given `kExitGrace` to exit, then killed.
    std::optional<std::string> failure() {
        close(output_);
        output_ = -1;
        int status = 0;
        for (auto waited = std::chrono::milliseconds(0); pid_ > 0 && !reaped_; waited += kExitPoll) {
            reaped_ = waitpid(pid_, &status, WNOHANG) == pid_;
            if (reaped_ || waited >= kExitGrace) break;
            std::this_thread::sleep_for(kExitPoll);
        }
        if (reaped_ && WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
        const std::string said = errors();
        return "Ghostscript could not render the whole PDF document" + (said.empty() ? std::string() : ": " + said);
    }

    // The start of what Ghostscript wrote on its standard error, on one line.
    std::string errors() const {
        std::ifstream in(errorFile(), std::ios::binary);
        std::string text(kMaxReportedErrorBytes, '\0');
        in.read(text.data(), std::streamsize(text.size()));
        text.resize(size_t(in.gcount()));
        for (char& c : text)
            if (c == '\n' || c == '\r' || static_cast<unsigned char>(c) < 0x20) c = ' ';
        return text;
    }

private:
    std::string errorFile() const { return folder_.path() + "/gs-errors.txt"; }
    // The server's environment with TMPDIR pointing into the scratch folder.
    std::vector<std::string> childEnvironment() const {
        std::vector<std::string> entries;
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, "TMPDIR=", 7) != 0) entries.emplace_back(*entry);
        entries.push_back("TMPDIR=" + folder_.path());
        return entries;
    }

    ScratchFolder folder_;
    pid_t pid_ = -1;
    int output_ = -1;
    bool reaped_ = false;
};

}  // namespace

bool printPdf(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    // Ghostscript renders the document once per copy.
    const int copies = std::max(options->copies, 1);
    const std::string resolutionNote = planResolution(job, *options);
    for (int copy = 0; copy < copies; ++copy) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Rendering the PDF document with Ghostscript (copy %d of %d).", copy + 1,
                    copies);
        Renderer renderer(ghostscriptArguments(*options, papplJobGetFilename(job)));
        if (renderer.output() < 0) {
            endJobWith(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "cannot run Ghostscript");
            return false;
        }
        const bool printed =
            printRasterStream(job, options, device, renderer.output(), [&] { return renderer.failure(); }, resolutionNote);
        // Canceled or out of time: the renderer is killed on the way out.
        if (!printed || papplJobIsCanceled(job)) return printed;
        // Every page came out, yet Ghostscript may have stopped at an error.
        if (const std::optional<std::string> failure = renderer.failure()) {
            endJobWith(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, *failure);
            return false;
        }
    }
    return true;
}

}  // namespace inkband::printerapp
