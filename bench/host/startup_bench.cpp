// Start-up: the CPU time of whole processes on tiny work, where building a
// colour table would dominate. `inkband print --resolution 20` of the test
// page in a colour mode of every ink set against the black-only mode, and
// the CUPS filter on a small RGB raster against the same raster in grey, all
// in one run. Targets: print at most max(5 x black-only, 0.1 s), the filter
// at most max(3 x grey, 0.15 s).
//
// The programs are this build's; INKBAND_BENCH_CLI and INKBAND_BENCH_FILTER
// name others (an older build, to compare).
#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "modeinfo/modeinfo.h"

namespace {

namespace fs = std::filesystem;
using namespace inkband;

std::string program(const char* variable, const char* built) {
    const char* chosen = std::getenv(variable);
    return chosen && *chosen ? chosen : built;
}

// The user and system CPU seconds of one run of `argv`, reading `input`.
double cpuSeconds(const std::vector<std::string>& argv, const std::string& input = "/dev/null") {
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot fork");
    if (child == 0) {
        const int in = ::open(input.c_str(), O_RDONLY), out = ::open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void timeRuns(benchmark::State& state, const std::vector<std::string>& argv, const std::string& input = "/dev/null") {
    for (auto _ : state) {
        try {
            state.SetIterationTime(cpuSeconds(argv, input));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}

void print(benchmark::State& state, const std::string& mode) {
    timeRuns(state, {program("INKBAND_BENCH_CLI", INKBAND_CLI), "print", "--resolution", "20", "--mode", mode, "-o",
                     "/dev/null"});
}

// A6 at 150 dpi, a colour gradient (every row differs), in RGB or grey.
std::string smallRaster(cups_cspace_t space) {
    const fs::path path = fs::temp_directory_path() / ("inkband-startup-" + std::to_string(getpid()) + "-" +
                                                        std::to_string(int(space)) + ".ras");
    if (fs::exists(path)) return path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    cups_page_header2_t header{};
    header.HWResolution[0] = header.HWResolution[1] = 150;
    header.PageSize[0] = 298;  // A6 in points
    header.PageSize[1] = 420;
    header.cupsWidth = 620;
    header.cupsHeight = 874;
    header.cupsBitsPerColor = 8;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = space;
    const unsigned channels = space == CUPS_CSPACE_RGB ? 3 : 1;
    header.cupsBitsPerPixel = 8 * channels;
    header.cupsBytesPerLine = header.cupsWidth * channels;
    header.NumCopies = 1;
    cupsRasterWriteHeader2(raster, &header);
    std::vector<unsigned char> row(header.cupsBytesPerLine);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>((i * 7 + y * (i % 3 + 1)) & 0xff);
        cupsRasterWritePixels(raster, row.data(), unsigned(row.size()));
    }
    cupsRasterClose(raster);
    ::close(fd);
    return path;
}

void filter(benchmark::State& state, cups_cspace_t space, const std::string& colourMode) {
    unsetenv("PPD");
    timeRuns(state, {program("INKBAND_BENCH_FILTER", INKBAND_FILTER), "1", "bench", "startup", "1",
                     "print-color-mode=" + colourMode},
             smallRaster(space));
}

const modeinfo::ModeInfo& colourModeOf(int inkSet) {
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes())
        if (mode.inkSet == inkSet && mode.sourcePlanes.size() >= 3) return mode;
    throw std::logic_error("no colour mode");
}

const modeinfo::ModeInfo& blackOnlyMode() {
    for (const modeinfo::ModeInfo& mode : modeinfo::usableModes())
        if (mode.sourcePlanes.size() == 1) return mode;
    throw std::logic_error("no black-only mode");
}

void registerAll() {
    auto add = [](const std::string& name, auto function) {
        benchmark::RegisterBenchmark(name.c_str(), function)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    };
    const std::string black = blackOnlyMode().name();
    add("print/black-only/" + black, [black](benchmark::State& state) { print(state, black); });
    for (int inkSet : {1, 3, 4, 5, 6}) {
        const std::string mode = colourModeOf(inkSet).name();
        add("print/ink-set-" + std::to_string(inkSet) + "/" + mode, [mode](benchmark::State& state) { print(state, mode); });
    }
    add("filter/gray", [](benchmark::State& state) { filter(state, CUPS_CSPACE_SW, "monochrome"); });
    add("filter/rgb", [](benchmark::State& state) { filter(state, CUPS_CSPACE_RGB, "color"); });
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (cups_cspace_t space : {CUPS_CSPACE_SW, CUPS_CSPACE_RGB}) {
        std::error_code error;
        fs::remove(fs::temp_directory_path() / ("inkband-startup-" + std::to_string(getpid()) + "-" +
                                                std::to_string(int(space)) + ".ras"),
                   error);
    }
    return 0;
}
