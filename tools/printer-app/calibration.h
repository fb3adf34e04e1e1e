// A printer's calibration per paper type: a measured ICC output profile or a
// fitted ink model, given by an administrator in the printer's Calibration
// page, kept with the printer application's state and used by every job on
// that paper. Files are named by the printer's id and the paper type only
// ("printer-3-photographic-glossy.icc"), never by what a client sent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/colour/iccprofiles.h"
#include "host/colour/inkfit.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"
#include "ppdcatalog/catalog.h"

namespace inkband::printerapp {

// The paper types a calibration is given for; "any" serves the types
// without one of their own.
inline constexpr std::string_view kAnyPaper = "any";
inline constexpr std::string_view kCalibratedPapers[] = {"stationery", "photographic-matte", "photographic-glossy",
                                                         kAnyPaper};
bool isCalibratedPaper(std::string_view paper);

// The largest upload the page takes (PAPPL reads at most 2 MiB of a form).
inline constexpr size_t kMostUploadBytes = size_t{2} << 20;

enum class CalibrationKind { Profile, InkModel };

struct StoredCalibration {
    CalibrationKind kind;
    std::string paper;  // the type it was given for (kAnyPaper for the fallback)
    std::vector<uint8_t> bytes;
};

// What an uploaded file is, checked for the printer class: an ICC output
// profile whose channels are the planes of one of the class's modes, an ink
// model (JSON), or a chart's readings (CGATS), fitted in `chartMode`.
struct Upload {
    enum class Kind { Profile, InkModel, Readings } kind;
    std::vector<uint8_t> bytes;                // as stored (a fit's model as JSON)
    std::optional<host::InkFit> fit;           // for readings
};
// Throws std::runtime_error with a message for the page.
Upload checkUpload(std::span<const uint8_t> bytes, const ppd::PrinterClass& printer,
                   const modeinfo::ModeInfo& chartMode);

// The fit's figures as the page and `inkband inkmodel --fit` tell them.
std::vector<std::string> fitFigureLines(const host::InkFit& fit);

class CalibrationStore {
public:
    // Files live in `folder` (made when first written).
    explicit CalibrationStore(std::string folder) : folder_(std::move(folder)) {}
    // The application's store (set once at start-up, before any job).
    static CalibrationStore& shared();
    static void setSharedFolder(const std::string& folder);

    // The calibration given for exactly this paper type.
    std::optional<StoredCalibration> given(int printerId, std::string_view paper) const;
    // The calibration a job on `paper` prints with: the type's own, else "any".
    std::optional<StoredCalibration> forJob(int printerId, std::string_view paper) const;
    // Replaces the type's calibration (a profile or a model; the other kind
    // is removed). Written under a temporary name and renamed.
    void give(int printerId, std::string_view paper, CalibrationKind kind, std::span<const uint8_t> bytes);
    // Whether there was one to remove.
    bool remove(int printerId, std::string_view paper);

    // A fitted model waiting to be applied, with its figures.
    void holdFit(int printerId, std::string_view paper, const std::string& modelJson,
                 const std::vector<std::string>& figures);
    std::optional<std::vector<std::string>> heldFigures(int printerId, std::string_view paper) const;
    bool applyHeldFit(int printerId, std::string_view paper);
    void discardHeldFit(int printerId, std::string_view paper);
    // Where the patch list of the printer's last chart is kept.
    std::string chartTargetsPath(int printerId) const;
    // Every file of a deleted printer: each paper type's and its chart's.
    void forgetPrinter(int printerId);

    const std::string& folder() const { return folder_; }

private:
    std::string pathOf(int printerId, std::string_view paper, std::string_view suffix) const;
    std::string folder_;
};

// What a job's separation takes from a stored calibration for its mode: the
// profile, or the fitted model, or neither (with why) when the calibration
// does not fit the mode.
struct JobCalibration {
    std::shared_ptr<const host::OutputProfile> profile;
    std::shared_ptr<const modeinfo::InkModel> model;
    std::string used;     // the calibration used, for the job's log
    std::string leftOut;  // why a stored one is not, for the job's message
};
JobCalibration calibrationForMode(const std::optional<StoredCalibration>& stored, const modeinfo::ModeInfo& mode);

// The ICC profile the printer prints `paper` with in `mode`: the stored
// profile itself, else `inkband profile` of the mode with the stored or the
// built-in ink model (made once per mode and model, then kept).
std::shared_ptr<const std::vector<uint8_t>> publishedProfile(const std::optional<StoredCalibration>& stored,
                                                             const modeinfo::ModeInfo& mode);

}  // namespace inkband::printerapp
