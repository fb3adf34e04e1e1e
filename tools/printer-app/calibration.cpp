/*
 * Checks calibration files for a printer and paper, keeps them in a folder and turns them into
 * what a job prints with. checkUpload sorts an upload into ICC profile, ink model or chart
 * readings, and fits a model to readings; such a fit can be held with its figures until
 * applyHeldFit makes it the stored calibration. The store's state is its files, named by printer,
 * paper and suffix, so each lookup reads the disk again. calibrationForMode then tries the stored
 * bytes on the job's mode and falls back to the built-in ink model. setSharedFolder must run
 * before the shared store is given anything.
 */
#include "calibration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "host/colour/cgats.h"
#include "host/output/outputfile.h"

namespace inkband::printerapp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProfileSuffix = ".icc";
constexpr std::string_view kModelSuffix = ".json";
// A held fit differs from a stored model only by suffix: "printer-3-stationery.fit.json" against
// "printer-3-stationery.json". Lookups for jobs build the whole name, so they do not pick up a
// held fit.
constexpr std::string_view kHeldModelSuffix = ".fit.json";
constexpr std::string_view kHeldFiguresSuffix = ".fit.txt";

std::string_view suffixOf(CalibrationKind kind) {
    return kind == CalibrationKind::Profile ? kProfileSuffix : kModelSuffix;
}

// A file that cannot be opened gives nothing, whether it is missing or unreadable; an empty file
// gives an empty vector.
std::optional<std::vector<uint8_t>> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeWhole(const std::string& path, std::span<const uint8_t> bytes) {
    host::OutputTarget target(path);
    target.write(bytes);
    target.commit();
}

// A view of the string's own storage, so the string must outlive it.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// An ICC profile's signature "acsp" at byte 36.
bool looksLikeIcc(std::span<const uint8_t> bytes) {
    // The size test, the length of an ICC header, comes first and keeps the comparison of bytes 36
    // to 39 within the data.
    return bytes.size() >= 128 && std::memcmp(bytes.data() + 36, "acsp", 4) == 0;
}

// Only a zero byte counts as binary. UTF-8 passes, while UTF-16 with ASCII characters in it does
// not.
bool isText(std::span<const uint8_t> bytes) { return std::ranges::find(bytes, uint8_t{0}) == bytes.end(); }

// A view of one character, or an empty one for blank text, so the caller can compare it with "{"
// without a length check.
std::string_view firstNonSpace(std::string_view text) {
    const size_t at = text.find_first_not_of(" \t\r\n");
    return at == std::string_view::npos ? std::string_view{} : text.substr(at, 1);
}

void checkProfile(std::span<const uint8_t> bytes, const ppd::PrinterClass& printer) {
    std::string why;
    // One fitting mode is enough, and the search stops there; calibrationForMode tries the profile
    // again on the mode a job really uses. When none fits, the message gives the reason of the
    // last mode tried.
    for (const modeinfo::ModeInfo* mode : printer.modes()) {
        try {
            host::OutputProfile::fromBytes(bytes, "the profile", *mode);
            return;
        } catch (const std::runtime_error& error) {
            why = error.what();
        }
    }
    throw std::runtime_error("the profile fits none of this printer's print modes (" + why + ")");
}

std::string figureLine(const char* what, const host::FitFigures& figures) {
    char line[200];
    std::snprintf(line, sizeof line, "%s: dE00 median %.2f, p90 %.2f, worst %.2f over %zu patches", what,
                  figures.median, figures.p90, figures.worst, figures.patches);
    return line;
}

}  // namespace

bool isCalibratedPaper(std::string_view paper) {
    return std::ranges::find(kCalibratedPapers, paper) != std::end(kCalibratedPapers);
}

// The tests run from the most to the least distinctive form: ICC signature, then no zero bytes,
// then a leading "{", and whatever is left is read as CGATS. Every refusal made here is a
// runtime_error whose text says what was wrong with the file.
Upload checkUpload(std::span<const uint8_t> bytes, const ppd::PrinterClass& printer,
                   const modeinfo::ModeInfo& chartMode) {
    if (bytes.empty()) throw std::runtime_error("the file is empty");
    if (bytes.size() > kMostUploadBytes) throw std::runtime_error("the file is larger than 2 MiB");
    const std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    if (looksLikeIcc(bytes)) {
        checkProfile(bytes, printer);
        return {Upload::Kind::Profile, copy, std::nullopt};
    }
    if (!isText(bytes))
        throw std::runtime_error("the file is neither an ICC profile, an ink model (JSON) nor chart readings (CGATS)");
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (firstNonSpace(text) == "{") {
        // Parsed only to see that it can be; the result is dropped and the uploaded bytes are
        // returned unchanged.
        try {
            modeinfo::InkModel::fromJson(text);
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(std::string("the ink model cannot be read: ") + error.what());
        }
        return {Upload::Kind::InkModel, copy, std::nullopt};
    }
    const host::CgatsTable table = [&] {
        try {
            return host::readCgats(text);
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(
                std::string("the file is neither an ICC profile, an ink model (JSON) nor chart readings (CGATS: ") +
                error.what() + ")");
        }
    }();
    // The fit starts from the built-in model, not from one stored earlier, and reads the patches
    // as printed in `chartMode`.
    host::InkFit fit = [&] {
        try {
            return host::fitInkModel(chartMode, modeinfo::InkModel::builtIn(), host::measuredPatches(table, chartMode));
        } catch (const std::runtime_error& error) {
            throw std::runtime_error("the readings cannot be used for " + chartMode.name() + ": " + error.what());
        }
    }();
    // The JSON is made before `fit` is moved into the result. For readings, the returned bytes are
    // this fitted model and not the uploaded text.
    const std::string json = fit.model.toJson() + "\n";
    return {Upload::Kind::Readings, std::vector<uint8_t>(json.begin(), json.end()), std::move(fit)};
}

std::vector<std::string> fitFigureLines(const host::InkFit& fit) {
    std::vector<std::string> lines{figureLine("held-out patches, the chart's ink model", fit.heldOutBefore)};
    // A model with a printer() part is judged by the figures taken for that part, otherwise by the
    // plain ones. Either branch adds two lines, so four figures come before the warnings.
    if (fit.model.printer() != nullptr) {
        lines.push_back(figureLine("held-out patches, the model fitted without them", fit.printerHeldOut));
        lines.push_back(figureLine("every patch, the fitted model", fit.printerAll));
    } else {
        lines.push_back(figureLine("held-out patches, the model fitted without them", fit.heldOut));
        lines.push_back(figureLine("every patch, the fitted model", fit.all));
    }
    // The figure a printed test chart is compared with.
    lines.push_back(figureLine("held-out patches inside sRGB printed through the color table (relative colorimetric)",
                               fit.printedHeldOut));
    lines.insert(lines.end(), fit.warnings.begin(), fit.warnings.end());
    return lines;
}

// Made on first use with an empty folder, which stands for having no store: given and heldFigures
// then find nothing and forgetPrinter does nothing.
CalibrationStore& CalibrationStore::shared() {
    static CalibrationStore store("");
    return store;
}

// The folder is assigned without a lock, so set it before other threads use the store.
void CalibrationStore::setSharedFolder(const std::string& folder) { shared().folder_ = folder; }

std::string CalibrationStore::pathOf(int printerId, std::string_view paper, std::string_view suffix) const {
    // Only listed paper names become part of a file name; any other throws before a path is built.
    // Printer 3 with "stationery" and ".icc" gives "printer-3-stationery.icc" in the folder.
    if (!isCalibratedPaper(paper)) throw std::invalid_argument("unknown paper type " + std::string(paper));
    return folder_ + "/printer-" + std::to_string(printerId) + "-" + std::string(paper) + std::string(suffix);
}

std::optional<StoredCalibration> CalibrationStore::given(int printerId, std::string_view paper) const {
    // Checked here so that an unknown paper means "no calibration" and does not reach the
    // exception in pathOf.
    if (folder_.empty() || !isCalibratedPaper(paper)) return std::nullopt;
    // The profile is tried first, so it wins while both files exist, as they briefly can during
    // give.
    for (const CalibrationKind kind : {CalibrationKind::Profile, CalibrationKind::InkModel})
        if (std::optional<std::vector<uint8_t>> bytes = readWhole(pathOf(printerId, paper, suffixOf(kind))))
            return StoredCalibration{kind, std::string(paper), std::move(*bytes)};
    return std::nullopt;
}

std::optional<StoredCalibration> CalibrationStore::forJob(int printerId, std::string_view paper) const {
    // A job without a paper counts as stationery. A paper that is not listed finds nothing here
    // and goes on to the any-paper calibration.
    if (std::optional<StoredCalibration> own = given(printerId, paper.empty() ? "stationery" : paper)) return own;
    return given(printerId, kAnyPaper);
}

void CalibrationStore::give(int printerId, std::string_view paper, CalibrationKind kind,
                            std::span<const uint8_t> bytes) {
    fs::create_directories(folder_);
    // Written before the other kind is removed: if writing throws, the other kind's file is still
    // there. An ink model that replaces a profile takes effect only once the profile is gone.
    writeWhole(pathOf(printerId, paper, suffixOf(kind)), bytes);
    const CalibrationKind other = kind == CalibrationKind::Profile ? CalibrationKind::InkModel : CalibrationKind::Profile;
    fs::remove(pathOf(printerId, paper, suffixOf(other)));
}

bool CalibrationStore::remove(int printerId, std::string_view paper) {
    bool removed = false;
    // fs::remove stands on the left of the || so that it runs for both kinds; the other way round,
    // a removed profile would leave the model in place. A missing file just returns false.
    for (const CalibrationKind kind : {CalibrationKind::Profile, CalibrationKind::InkModel})
        removed = fs::remove(pathOf(printerId, paper, suffixOf(kind))) || removed;
    return removed;
}

void CalibrationStore::holdFit(int printerId, std::string_view paper, const std::string& modelJson,
                               const std::vector<std::string>& figures) {
    fs::create_directories(folder_);
    std::string text;
    for (const std::string& line : figures) text += line + "\n";
    // The figures go first because the model file is what marks a fit as held: heldFigures and
    // applyHeldFit both look for it.
    writeWhole(pathOf(printerId, paper, kHeldFiguresSuffix), bytesOf(text));
    writeWhole(pathOf(printerId, paper, kHeldModelSuffix), bytesOf(modelJson));
}

std::optional<std::vector<std::string>> CalibrationStore::heldFigures(int printerId, std::string_view paper) const {
    if (folder_.empty() || !fs::exists(pathOf(printerId, paper, kHeldModelSuffix))) return std::nullopt;
    std::vector<std::string> lines;
    // If the figures file cannot be opened, the result is an empty list, which still says that a
    // fit is held.
    std::ifstream in(pathOf(printerId, paper, kHeldFiguresSuffix));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool CalibrationStore::applyHeldFit(int printerId, std::string_view paper) {
    const std::optional<std::vector<uint8_t>> model = readWhole(pathOf(printerId, paper, kHeldModelSuffix));
    if (!model) return false;
    // Stored first and discarded afterwards, so a failure while storing leaves the held fit to be
    // applied again.
    give(printerId, paper, CalibrationKind::InkModel, *model);
    discardHeldFit(printerId, paper);
    return true;
}

void CalibrationStore::discardHeldFit(int printerId, std::string_view paper) {
    // The model goes first: if the second removal fails, the leftover figures no longer count as a
    // held fit.
    fs::remove(pathOf(printerId, paper, kHeldModelSuffix));
    fs::remove(pathOf(printerId, paper, kHeldFiguresSuffix));
}

std::string CalibrationStore::chartTargetsPath(int printerId) const {
    return folder_ + "/printer-" + std::to_string(printerId) + "-chart.ti2";
}

void CalibrationStore::forgetPrinter(int printerId) {
    // With an empty folder the paths below would start with "/printer-", at the root of the file
    // system.
    if (folder_.empty()) return;
    // Goes by the list of papers and not by the folder's contents, so files of a keyword dropped
    // from the list would stay behind.
    for (const std::string_view paper : kCalibratedPapers) {
        remove(printerId, paper);
        discardHeldFit(printerId, paper);
    }
    fs::remove(chartTargetsPath(printerId));
}

JobCalibration calibrationForMode(const std::optional<StoredCalibration>& stored, const modeinfo::ModeInfo& mode) {
    JobCalibration calibration;
    if (!stored) return calibration;
    const std::string given = "the calibration for " + stored->paper + " paper";
    try {
        if (stored->kind == CalibrationKind::Profile) {
            calibration.profile = host::OutputProfile::fromBytes(stored->bytes, "the profile", mode);
            calibration.used = given + " (an ICC profile)";
        } else {
            const std::string_view text(reinterpret_cast<const char*>(stored->bytes.data()), stored->bytes.size());
            calibration.model = std::make_shared<const modeinfo::InkModel>(modeinfo::InkModel::fromJson(text));
            calibration.used = given + " (a fitted ink model)";
        }
    } catch (const std::runtime_error& error) {
        // Starts afresh so that only `leftOut` is filled. A misfit is no error for the job:
        // checkProfile asked for just one fitting mode, and this may be another.
        calibration = {};
        calibration.leftOut = given + " does not fit mode " + mode.name() + " (" + error.what() +
                           "): printing with the built-in ink model";
    }
    return calibration;
}

std::shared_ptr<const std::vector<uint8_t>> publishedProfile(const std::optional<StoredCalibration>& stored,
                                                             const modeinfo::ModeInfo& mode) {
    // A stored profile is published byte for byte, without regard to the mode.
    if (stored && stored->kind == CalibrationKind::Profile)
        return std::make_shared<const std::vector<uint8_t>>(stored->bytes);
    const JobCalibration calibration = calibrationForMode(stored, mode);
    // The reference stays valid because `calibration` owns the model until the function returns. A
    // stored model that cannot be read ends up as the built-in one here too.
    const modeinfo::InkModel& model = calibration.model ? *calibration.model : modeinfo::InkModel::builtIn();
    // Made in seconds, asked for by every client that soft-proofs: kept per
    // mode and model.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> made;
    // The fingerprint makes a new fit a new entry, so nothing has to be invalidated; earlier
    // entries stay until the process ends.
    const std::string key = mode.name() + "\n" + model.fingerprint();
    // Held while the profile is made: a second request for the same key waits and then finds it,
    // but requests for other keys wait as well.
    std::lock_guard lock(mutex);
    // This inserts a null pointer for a new key. If making the profile throws, the null stays and
    // the next request tries again.
    auto& profile = made[key];
    if (!profile)
        profile = std::make_shared<const std::vector<uint8_t>>(host::modeProfile(mode, model, host::SeparationSettings{}));
    return profile;
}

}  // namespace inkband::printerapp
