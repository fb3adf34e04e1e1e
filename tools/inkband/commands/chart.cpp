// inkband chart --mode M -o CHART.prn [--targets CHART.txt]: a
// characterisation chart of ink amounts (host/targetchart.h) as a printer
// stream, and its patch list as CGATS text for a profiling tool. Both outputs
// are checked and opened before the chart is drawn.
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

namespace inkband::cli {
namespace {

struct ChartOptions {
    std::string mode;
    std::string output;
    std::string targets;
    std::string paper = "a4";
    int resolution = host::kDefaultDpi;
    std::string inkModel;
};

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
    const host::ChartLayout layout = host::chartLayout(settings.mode, settings.page, inkLimit);
    const std::vector<host::PageSource> pages = host::chartPages(layout);
    host::printJob(settings, pages, [&](std::span<const uint8_t> bytes) { stream.write(bytes); });
    stream.commit();
    if (targets) {
        const std::string text = host::chartTargets(layout, settings.mode);
        targets->write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        targets->commit();
    }
    return 0;
}

std::function<int()> setUp(CLI::App& sub) {
    auto options = std::make_shared<ChartOptions>();
    std::vector<std::string> papers;
    for (const host::PaperSize& paper : host::paperSizes()) papers.emplace_back(paper.name);
    sub.add_option("--mode", options->mode,
                   "print mode by name or row:N (see `inkband modes`); default " + modeinfo::defaultMode().name());
    sub.add_option("-o,--output", options->output, "printer stream file; - for standard output")->required();
    sub.add_option("--targets", options->targets,
                   "CGATS text file of the patches: position and ink amounts per plane, for a profiling tool");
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
