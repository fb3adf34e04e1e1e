// inkband inkmodel [-o FILE.json]: the built-in ink model as JSON, the form
// that --ink-model reads: a starting point for a printer's measured inks.
// inkband inkmodel --fit MEASURED.ti3 --mode M -o FILE.json: the model
// fitted to a chart's readings (host/inkfit.h), with how well it fits.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "choices.h"
#include "command.h"
#include "host/colour/cgats.h"
#include "host/colour/inkfit.h"
#include "host/output/outputfile.h"
#include "modeinfo/inkmodel.h"

namespace inkband::cli {
namespace {

// Writes an ink model as JSON, either the built-in one or one fitted to a chart's measured
// patches. The action that setUp returns chooses between them by whether a readings file was
// named, and both ways end in writeModel. When fitting, runFit settles the mode before it takes
// the readings, which are interpreted in that mode, and tells how well the fit did before it
// writes the model.
struct InkModelOptions {
    std::string output;
    std::string fit;
    std::string mode;
    std::string chartInkModel;
};

// An empty path becomes "-", standard output. commit() comes last, so an exception while writing
// leaves the target uncommitted.
void writeModel(const modeinfo::InkModel& model, const std::string& output) {
    const std::string text = model.toJson() + "\n";
    host::OutputTarget file(output.empty() ? "-" : output);
    file.write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    file.commit();
}

// Figures go to standard error because the JSON may be on standard output, where these lines would
// spoil it.
void tell(const char* what, const host::FitFigures& figures) {
    std::fprintf(stderr, "%s: dE00 median %.2f, p90 %.2f, worst %.2f over %zu patches\n", what, figures.median,
                 figures.p90, figures.worst, figures.patches);
}

int runFit(const InkModelOptions& options) {
    const modeinfo::ModeInfo mode = chosenMode(options.mode);
    const modeinfo::InkModel chartModel = chosenInkModel(options.chartInkModel);
    const std::vector<host::MeasuredPatch> patches = host::measuredPatches(host::readCgatsFile(options.fit), mode);
    const host::InkFit fit = host::fitInkModel(mode, chartModel, patches);
    for (const std::string& warning : fit.warnings) std::fprintf(stderr, "inkband: warning: %s\n", warning.c_str());
    tell("held-out patches, the chart's ink model", fit.heldOutBefore);
    // With a printer model, heldOut covers only the ink filters, and printerHeldOut and printerAll
    // describe the model as written; without one, heldOut and all do.
    if (fit.model.printer() != nullptr) {
        // The printer model is what prints; the ink filters draw previews.
        tell("held-out patches, the ink filters fitted without them", fit.heldOut);
        tell("held-out patches, the model fitted without them", fit.printerHeldOut);
        tell("every patch, the model written", fit.printerAll);
    } else {
        tell("held-out patches, the model fitted without them", fit.heldOut);
        tell("every patch, the model written", fit.all);
    }
    tell("held-out patches inside sRGB printed through the colour table (relative colorimetric)", fit.printedHeldOut);
    // The output is opened only here, so a failed reading or fit leaves it untouched.
    writeModel(fit.model, options.output);
    return 0;
}

std::function<int()> setUp(CLI::App& sub) {
    auto options = std::make_shared<InkModelOptions>();
    sub.add_option("-o,--output", options->output, "JSON file; standard output when not given");
    auto* fit = sub.add_option("--fit", options->fit,
                               "CGATS readings of a chart (.ti3: device values per plane in percent, and XYZ or "
                               "L*a*b*, D50): write the model fitted to them (D50), and how well it fits");
    sub.add_option("--mode", options->mode, "print mode the chart was printed in; default " +
                                                modeinfo::defaultMode().name())
        ->needs(fit);
    sub.add_option("--chart-ink-model", options->chartInkModel,
                   "JSON ink model the chart was printed with (its amounts' meaning); default: the built-in model")
        ->needs(fit);
    // Capturing the shared pointer keeps alive the fields CLI11 fills while parsing, after setUp
    // has returned. Without --fit, needs() has already refused --mode and --chart-ink-model.
    return [options] {
        if (!options->fit.empty()) return runFit(*options);
        writeModel(modeinfo::InkModel::builtIn(), options->output);
        return 0;
    };
}

const bool registered =
    registerCommand("inkmodel", "write the built-in ink model as JSON (for --ink-model), or fit one to readings", setUp);

}  // namespace
}  // namespace inkband::cli
