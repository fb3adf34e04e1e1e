// inkband profile --mode M -o FILE.icc: the built-in ink model of a mode as
// an ICC output profile (what --output-profile reads), for other colour
// managed software to print or proof with.
#include <memory>
#include <stdexcept>
#include <string>

#include "choices.h"
#include "command.h"
#include "host/colour/iccprofiles.h"
#include "host/output/outputfile.h"
#include "modeinfo/inkmodel.h"

namespace inkband::cli {
namespace {

struct ProfileOptions {
    std::string mode;
    std::string output;
    std::string inkModel;
    double greyReplacement = 1.0;
};

int runProfile(const ProfileOptions& options) {
    const modeinfo::ModeInfo mode = chosenMode(options.mode);
    if (options.output == "-") throw std::runtime_error("not writing a binary profile to standard output: name a file with -o");
    // Checked and opened before the tables are built.
    host::OutputTarget file(options.output);
    const modeinfo::InkModel model = chosenInkModel(options.inkModel);
    host::SeparationSettings settings;
    settings.blackGeneration = options.greyReplacement;
    const std::vector<uint8_t> profile = host::modeProfile(mode, model, settings);
    file.write(profile);
    file.commit();
    return 0;
}

std::function<int()> setUp(CLI::App& sub) {
    auto options = std::make_shared<ProfileOptions>();
    sub.add_option("--mode", options->mode,
                   "print mode by name or row:N (see `inkband modes`); default " + modeinfo::defaultMode().name());
    sub.add_option("-o,--output", options->output, "ICC profile file to write")->required();
    sub.add_option("--ink-model", options->inkModel,
                   "JSON file of the inks' measured colours (see `inkband inkmodel`); default: the built-in model");
    sub.add_option("--grey-replacement", options->greyReplacement,
                   "share of the grey component printed with the neutral inks in the shadows, 0 to 1")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    return [options] { return runProfile(*options); };
}

const bool registered = registerCommand(
    "profile", "write a mode's ink model as an ICC output profile (perceptual, relative and saturation tables)", setUp);

}  // namespace
}  // namespace inkband::cli
