// inkband-ppd: writes the PPD files of the printers into a folder.
//   inkband-ppd [--class CODE] FOLDER
// One file per printer class of the mode table (inkband-c0.ppd, ...), or only
// the named class. Diagnostics on stderr as "inkband-ppd: error: ...".
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ppdcatalog/catalog.h"
#include "inkband/output.h"
#include "ppdfile.h"

namespace {

int usage() {
    std::fputs("usage: inkband-ppd [--class CODE] FOLDER | --version\n", stderr);
    return 2;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    // Written beside the file and renamed: a reader never sees half a PPD.
    const std::filesystem::path temporary = path.string() + ".partial";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << text;
        file.close();
        if (!file) throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace inkband::ppd;
    std::optional<int> onlyClass;
    std::optional<std::filesystem::path> folder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version") {
            std::printf("inkband-ppd %s\n", INKBAND_VERSION_STRING);
            return 0;
        }
        if (arg == "--class" && i + 1 < argc) {
            char* end = nullptr;
            const long code = std::strtol(argv[++i], &end, 10);
            if (*argv[i] == '\0' || *end != '\0' || !findPrinterClass(static_cast<int>(code))) {
                std::fprintf(stderr, "inkband-ppd: error: no printer class '%s'\n", argv[i]);
                return 1;
            }
            onlyClass = static_cast<int>(code);
        } else if (!arg.starts_with("-") && !folder) {
            folder = arg;
        } else {
            return usage();
        }
    }
    if (!folder) return usage();
    try {
        std::filesystem::create_directories(*folder);
        for (const PrinterClass& printer : printerClasses())
            if (!onlyClass || printer.classCode() == *onlyClass)
                writeFile(*folder / printer.fileName(), ppdText(printer, INKBAND_VERSION_STRING));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "inkband-ppd: error: %s\n", error.what());
        return 1;
    }
    return 0;
}
