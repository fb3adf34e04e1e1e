// Colour to ink: the inverse of the ink model's forward model, per mode.
//
// The solver (InkSolver) takes a colour in linear sRGB and finds the amounts
// of the mode's inks that the forward model prints as that colour:
//   - black generation: the colour's density in its least absorbed channel
//     is printed partly with the neutral inks; the share follows the grey
//     component (the amount cyan, magenta and yellow alone would have in
//     common) through a smoothstep, from zero in the highlights (no step
//     where black starts) to `blackGeneration` in the shadows, so saturated
//     colours keep their colour inks; neutrals and near-neutrals take
//     `blackGeneration` at every lightness, fading out with chroma;
//   - the neutral inks share their density lightest first, each taking a
//     smoothly saturating part of what is left, so light greys print
//     with the light inks and the darker ones come in gradually; saturated
//     colours (a wide spread between their channels' densities) shift
//     smoothly to darkest first, since the light inks' coverage would leave
//     a dark saturated colour no room for its colour inks under the ink limit;
//   - cyan, magenta and yellow then match the colour exactly (Newton's
//     method on the logarithm of the three channels);
//   - a colour the inks cannot print (outside the gamut, or over the ink
//     limit) is mapped at constant hue angle towards the mid grey (L* 50):
//     perceptual compresses the distance from that grey smoothly from 90 %
//     of what the inks reach; the colorimetric intents clip to the gamut's
//     surface, absolute colorimetric also keeps the paper's colour;
//     saturation clips like relative.
// Greyscale modes (modeinfo::printsGrey) print every colour as the grey of
// its luminance, all of its density with the neutral inks, the colour inks
// only balancing their tint. The perceptual and relative intents lift
// lightness onto the mode's own black, the darkest neutral it prints within
// the ink limit (black-point compensation).
// The table (ColourTable) holds the amounts on a 17 x 17 x 17 grid over
// sRGB-encoded input, interpolated tetrahedrally (amounts are even in colour
// difference, so they interpolate well); each plane's linearisation then
// turns the amount into the halftoner's coverage on the plane's ranked
// steps (see planetone.h). Tables are built once per mode, ink model and
// settings, and shared between threads.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/colour/hueray.h"
#include "host/colour/planetone.h"
#include "modeinfo/inkmodel.h"
#include "modeinfo/modeinfo.h"

namespace inkband::host {

enum class Intent { Perceptual, RelativeColorimetric, Saturation, AbsoluteColorimetric };

// "perceptual", "relative", "saturation", "absolute".
std::optional<Intent> parseIntent(std::string_view name);
std::string_view intentName(Intent intent);

struct SeparationSettings {
    Intent intent = Intent::Perceptual;
    double blackGeneration = 1.0;  // share of the grey component in the shadows, 0 .. 1
    double inkLimit = 0;           // most total coverage (1 per solid plane); 0: the ink set's default
};

inline constexpr size_t kMaxInkPlanes = 6;
using InkAmounts = std::array<double, kMaxInkPlanes>;

class InkSolver {
public:
    // Raised whenever separate() may answer otherwise for the same model and
    // settings: cached and installed colour tables are keyed by it.
    static constexpr int kVersion = 4;

    InkSolver(const modeinfo::ModeInfo& mode, const modeinfo::InkModel& model, const SeparationSettings& settings);

    size_t planes() const { return tones_.size(); }
    const std::vector<PlaneTone>& tones() const { return tones_; }
    double inkLimit() const { return inkLimit_; }

    // Linear sRGB reflectance of ink amounts on the paper, as the filters
    // multiply.
    Triple print(const InkAmounts& amounts) const;
    // The printer model the amounts are matched to (a measured printer's, or
    // the inks' own where the filters clip an ink's colour), if any.
    const modeinfo::PrinterModel* printer() const { return printer_ ? &*printer_ : nullptr; }
    // L*a*b* (D50, relative to the paper) the amounts print: the printer
    // model's where the amounts are matched to one, else the filters'.
    Triple relativeLab(const InkAmounts& amounts) const;
    // Amounts for a colour in linear sRGB, mapped into the gamut by the
    // settings' intent.
    InkAmounts separate(const Triple& linearRgb) const;
    // Whether the inks print the colour (paper-relative linear sRGB) within
    // the ink limit; `amounts` receives the closest amounts found.
    bool solve(const Triple& relative, InkAmounts& amounts) const;
    // L* of the darkest neutral the inks print (relative to the paper).
    double blackLightness() const { return blackLightness_; }
    // What the amounts print, L*a*b* (D50) relative to the paper: by the
    // measured printer's model where the solver has one, else by the ink
    // filters.
    Triple printedLab(const InkAmounts& amounts) const;

private:
    Triple filterOf(const InkAmounts& amounts) const;
    // Lays `density` with the neutral inks; the lighter inks take up to
    // `lightShare` (0 .. 1) of their usual part.
    Triple layNeutrals(double density, double lightShare, InkAmounts& amounts) const;
    double neutralAmount(size_t plane, double density) const;
    // The share of a colour's grey component the neutral inks print, from
    // its grey component (`common`, the share of all three colour inks) and
    // the spread of its densities: neutrals and near-neutrals all of it
    // (with the built-in model; a measured printer's by the grey component).
    double blackShare(double common, double spread) const;
    bool matchColour(const Triple& target, const Triple& neutral, InkAmounts& amounts) const;
    double coverage(const InkAmounts& amounts) const;
    // Each plane's share of a full dot at the amounts.
    std::vector<double> sharesOf(const InkAmounts& amounts) const;
    // Moves the amounts so that the measured printer's model prints the
    // colour asked for (`relative`, paper-relative linear sRGB; colorimetric
    // intents, where the printer reaches it), else what the ink filters meant
    // the amounts to print (their gamut mapping); black generation's black
    // moves only as far as the colour needs.
    void matchPrinter(const Triple& relative, InkAmounts& amounts) const;
    // Damped Newton in L*a*b* (D50, relative to the paper) over the colour
    // planes, within the ink limit; returns the squared miss left (dE76^2).
    double approachPrinter(const Triple& target, InkAmounts& amounts) const;
    static constexpr int kPrinterIterations = 30;
    static constexpr double kPrinterMatched = 1e-6;  // squared delta E76
    // Squared delta E76 within which the colour asked for counts as printed: a
    // colour just past the fitted gamut is printed at its closest, one far
    // outside is mapped at constant hue.
    static constexpr double kPrinterReached = 4.0;
    static constexpr double kPrinterStep = 1e-4;
    bool printable(const Triple& lab, InkAmounts& amounts) const;
    // How far along `ray` (up to `upTo`) the inks print (1: the colour itself).
    double farthest(const HueRay& ray, double upTo) const;
    Triple mapIntoGamut(const Triple& lab) const;
    // The perceptual and relative intents map black onto the mode's own
    // darkest neutral, lifting the shadows by a smooth knee in L*
    // (black-point compensation): the greys below what the inks reach keep
    // their steps instead of merging. Modes that print lightness alone lift
    // the grey of the colour's luminance; colour modes lift L* and keep a*
    // and b*, except with a measured printer's model.
    bool compensatesBlackPoint() const;
    Triple compensated(const Triple& relative) const;
    // L* of the darkest grey the inks print within the ink limit.
    double darkestPrintedGrey() const;

    SeparationSettings settings_;
    Triple paper_;
    std::optional<modeinfo::PrinterModel> printer_;  // what the amounts are matched to
    bool measured_ = false;                           // printer_ is a measured printer's
    std::vector<PlaneTone> tones_;
    std::array<size_t, 3> colourPlanes_{};  // C, M, Y
    bool hasColour_ = false;
    bool greyOnly_ = false;  // the mode prints greyscale
    std::vector<size_t> neutrals_;                   // lightest first
    std::vector<std::vector<double>> neutralTables_;  // density samples to amount
    double greyStart_ = 0, greyFull_ = 1;
    double inkLimit_ = 0;
    double blackLightness_ = 0;
    double compensatedBlack_ = 0;  // L* black-point compensation lifts black to
};

// Each plane's linearisation: the halftoner coverage (0 .. 65535) of a
// 16-bit amount.
class Linearisation {
public:
    explicit Linearisation(const std::vector<PlaneTone>& tones);
    uint16_t coverage(size_t plane, uint16_t amount) const { return curves_[plane << 16 | amount]; }

private:
    std::vector<uint16_t> curves_;  // 65536 entries per plane, one after another
};

class ColourTable {
public:
    static constexpr int kGrid = 17;

    // The table of a mode, from the installed table file or the user's
    // cache, built on first use otherwise, then shared (tablecache.h); a
    // one-plane mode's is computed here, with no file.
    static std::shared_ptr<const ColourTable> forMode(const modeinfo::ModeInfo& mode, const modeinfo::InkModel& model,
                                                      const SeparationSettings& settings);

    explicit ColourTable(const InkSolver& solver);
    // Only the nodes of the cells the colours (16-bit sRGB) fall in, the
    // others left empty: those colours look up as in the whole table.
    ColourTable(const InkSolver& solver, std::span<const std::array<uint16_t, 3>> colours);
    // A table built before (a table file): the amounts of every node, planes
    // interleaved, red slowest.
    ColourTable(const std::vector<PlaneTone>& tones, std::vector<uint16_t> entries);

    static constexpr size_t entryCount(size_t planes) { return size_t(kGrid) * kGrid * kGrid * planes; }
    // The entries of one node, as the table built from `solver` holds them.
    static void nodeEntries(const InkSolver& solver, int r, int g, int b, std::span<uint16_t> out);
    std::span<const uint16_t> entries() const { return entries_; }

    size_t planes() const { return planes_; }
    // The halftoner coverage (0 .. 65535) of every plane for 16-bit sRGB.
    void lookUp(uint16_t red, uint16_t green, uint16_t blue, std::span<uint16_t> coverage) const;
    // The amounts (0 .. 65535) of every plane for 16-bit sRGB.
    void amountsOf(uint16_t red, uint16_t green, uint16_t blue, std::span<uint16_t> amounts) const;

private:
    // The grid cell (its lower node) a 16-bit value falls in, and the
    // position inside it (16 fractional bits, up to 1 in the last cell).
    struct Cell {
        int index;
        uint32_t fraction;
    };
    static Cell cellOf(uint16_t value);
    using Node = std::array<int, 3>;  // red, green, blue grid indices
    // Fills the entries of `nodes`, the others left 0.
    void build(const InkSolver& solver, const std::vector<Node>& nodes);

    template <typename Finish>
    void interpolate(uint16_t red, uint16_t green, uint16_t blue, Finish finish) const;

    size_t nodeIndex(int r, int g, int b) const {
        return ((size_t(r) * kGrid + size_t(g)) * kGrid + size_t(b)) * planes_;
    }
    const uint16_t* node(int r, int g, int b) const { return &entries_[nodeIndex(r, g, b)]; }

    size_t planes_;
    std::vector<uint16_t> entries_;                     // amounts, 16 bits
    Linearisation linearisation_;
};

}  // namespace inkband::host
