// inkband chart --mode M -o CHART.prn [--patches N | --from TARGET.ti1]
// [--targets CHART.ti2]: a characterisation chart of ink amounts
// (host/pages/chartpage.h) as a printer stream, and its patch list as a CGATS
// target for the calibration tools. The patches are chosen to cover the
// mode's ink space (host/pages/chartpatches.h), or are those of a target file made
// elsewhere, printed as its device values exactly. Both outputs are checked
// and opened before the chart is drawn.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "choices.h"
#include "command.h"
#include "host/colour/colourtoink.h"
#include "host/print/job.h"
#include "host/output/outputfile.h"
#include "host/pages/pagewidth.h"
#include "host/pages/chartpage.h"
#include "host/pages/chartfile.h"
#include "host/pages/chartpatches.h"

namespace inkband::cli {
namespace {

struct ChartOptions {
    std::string mode;
    std::string output;
    std::string targets;
    std::string paper = "a4";
    int resolution = host::kDefaultDpi;
    std::string inkModel;
    size_t patches = 0;  // 0: enough to profile the mode
    std::string from;
};

// Target files state percentages to a few decimals: a patch made on the
// limit may sum a rounding past it (300.001 %), which is no excess.
constexpr double kRoundingSlack = 1e-4;  // 0.01 % of a solid

// A target's patches print as they are, even beyond the mode's ink limit
// (the paper may take more, or the target tests how much); but say so.
void warnOverLimit(const std::string& path, const std::vector<host::PatchAmounts>& patches, double inkLimit) {
    const auto over = std::ranges::count_if(patches, [&](const host::PatchAmounts& amounts) {
        double total = 0;
        for (double a : amounts) total += a;
        return total > inkLimit + kRoundingSlack;
    });
    if (over > 0)
        std::fprintf(stderr, "inkband: warning: %s: %zu patch%s more ink than the mode's limit of %.0f %%; printed as given\n",
                     path.c_str(), size_t(over), over == 1 ? " has" : "es have", inkLimit * 100);
}

std::vector<host::PatchAmounts> patchAmounts(const ChartOptions& options, const modeinfo::ModeInfo& mode,
                                             double inkLimit) {
    if (!options.from.empty()) {
        std::vector<host::PatchAmounts> amounts = host::readTargetAmounts(options.from, mode);
        warnOverLimit(options.from, amounts, inkLimit);
        return amounts;
    }
    return host::chartPatchAmounts(mode, inkLimit,
                                   options.patches != 0 ? options.patches : host::defaultPatchCount(mode));
}

int runChart(const ChartOptions& options) {
    host::JobSettings settings;
    settings.mode = chosenMode(options.mode);
    const host::PaperSize paper = *host::findPaper(options.paper);
    settings.page = host::PageGeometry::of(paper, options.resolution, host::kDefaultMarginMm);
    if (const std::optional<std::string> problem = host::pageWidthProblem(settings.mode, settings.page, paper))
        throw std::runtime_error(*problem);
    if (!options.inkModel.empty())
        settings.inkModel = std::make_shared<const modeinfo::InkModel>(modeinfo::InkModel::fromFile(options.inkModel));
    const modeinfo::InkModel& model = settings.inkModel ? *settings.inkModel : modeinfo::InkModel::builtIn();

    std::vector<std::string> paths{options.output};
    if (!options.targets.empty()) paths.push_back(options.targets);
    const std::vector<host::TargetPlan> plans = host::planTargets(paths);
    host::OutputTarget stream(plans[0]);
    std::unique_ptr<host::OutputTarget> targets;
    if (plans.size() > 1) targets = std::make_unique<host::OutputTarget>(plans[1]);

    const double inkLimit = host::InkSolver(settings.mode, model, settings.separation).inkLimit();
    const host::ChartLayout layout =
        host::chartLayout(settings.mode, settings.page, patchAmounts(options, settings.mode, inkLimit));
    const std::vector<host::PageSource> pages = host::chartPages(layout);
    host::printJob(settings, pages, [&](std::span<const uint8_t> bytes) { stream.write(bytes); });
    stream.commit();
    if (targets) {
        const std::string text = host::chartTargets(layout, settings.mode, inkLimit);
        targets->write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        targets->commit();
    }
    return 0;
}

// A bound on what one asks for by mistake: a thousand pages of patches.
constexpr size_t kMostPatches = 500'000;

std::function<int()> setUp(CLI::App& sub) {
    auto options = std::make_shared<ChartOptions>();
    std::vector<std::string> papers;
    for (const host::PaperSize& paper : host::paperSizes()) papers.emplace_back(paper.name);
    sub.add_option("--mode", options->mode,
                   "print mode by name or row:N (see `inkband modes`); default " + modeinfo::defaultMode().name());
    sub.add_option("-o,--output", options->output, "printer stream file; - for standard output")->required();
    sub.add_option("--targets", options->targets,
                   "CGATS target file (.ti2) of the patches: location, page and position, ink amounts per plane in "
                   "percent; add the measured columns for a profiling tool");
    auto* patches = sub.add_option("--patches", options->patches,
                                   "number of patches, over as many pages as they need; default: enough to profile "
                                   "the mode (600 for four planes)")
                        ->check(CLI::Range(size_t{1}, kMostPatches));
    sub.add_option("--from", options->from,
                   "print the patches of this CGATS target (.ti1 or .ti2, device values in the mode's planes) as "
                   "those ink amounts exactly")
        ->check(CLI::ExistingFile)
        ->excludes(patches);
    sub.add_option("--paper", options->paper, "paper size (any case)")
        ->transform(CLI::IsMember(papers, CLI::ignore_case))
        ->capture_default_str();
    sub.add_option("--resolution", options->resolution, "dots per inch")
        ->check(CLI::Range(10, 2400))
        ->capture_default_str();
    sub.add_option("--ink-model", options->inkModel,
                   "JSON file of the inks' measured colours (its planes' linearisation); default: the built-in model");
    return [options] { return runChart(*options); };
}

const bool registered = registerCommand(
    "chart", "print a characterisation chart of ink amounts and its CGATS patch list (to build a printer profile)",
    setUp);

}  // namespace
}  // namespace inkband::cli
