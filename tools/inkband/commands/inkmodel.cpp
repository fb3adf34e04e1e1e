// inkband inkmodel [-o FILE.json]: the built-in ink model as JSON, the form
// that --ink-model reads: a starting point for a printer's measured inks.
#include <memory>
#include <stdexcept>
#include <string>

#include "command.h"
#include "host/output/outputfile.h"
#include "modeinfo/inkmodel.h"

namespace inkband::cli {
namespace {

int runInkModel(const std::string& output) {
    const std::string text = modeinfo::InkModel::builtIn().toJson() + "\n";
    host::OutputTarget file(output.empty() ? "-" : output);
    file.write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    file.commit();
    return 0;
}

std::function<int()> setUp(CLI::App& sub) {
    auto output = std::make_shared<std::string>();
    sub.add_option("-o,--output", *output, "JSON file; standard output when not given");
    return [output] { return runInkModel(*output); };
}

const bool registered = registerCommand("inkmodel", "write the built-in ink model as JSON (for --ink-model)", setUp);

}  // namespace
}  // namespace inkband::cli
