/*
 * Reads ICC profiles for printing and writes the profile that describes a mode's own inks, all
 * through lcms2. On the reading side, bytes become a profile handle, its class and colour space
 * are checked, and a 16-bit pixel transform is built from it, ending either in the ink amounts of
 * an output profile or in sRGB. An output profile that does not fit raises an exception, while an
 * embedded one that does not fit costs a warning and a null result. On the writing side,
 * modeProfile samples an InkSolver into the forward table and one ColourTable per rendering intent
 * into the inverse tables. The samplers get their inputs through small cargo structs that must
 * outlive the sampling call.
 */
#include "host/colour/iccprofiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "host/colour/hueray.h"
#include "host/image/image.h"
#include "modeinfo/colourspace.h"

namespace inkband::host {
namespace {

// Lets a unique_ptr hold lcms2's untyped handle. unique_ptr skips the deleter for a null pointer,
// so a failed open needs no special case.
struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

// Returns an empty handle for bytes that are missing, over the size limit or not a profile;
// callers word the error themselves. The limit is tested before the size is narrowed to 32 bits.
// lcms2 copies the block it opens, so the bytes may go away while the profile stays open, as they
// do in OutputProfile::load.
ProfileHandle openProfile(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > kMaxProfileBytes) return ProfileHandle();
    return ProfileHandle(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
}

cmsUInt32Number icIntent(Intent intent) {
    switch (intent) {
        case Intent::Perceptual: return INTENT_PERCEPTUAL;
        case Intent::RelativeColorimetric: return INTENT_RELATIVE_COLORIMETRIC;
        case Intent::Saturation: return INTENT_SATURATION;
        case Intent::AbsoluteColorimetric: return INTENT_ABSOLUTE_COLORIMETRIC;
    }
    // Reached only by a value outside the four enumerators.
    return INTENT_PERCEPTUAL;
}

// The colour spaces of ink amounts, by channel count.
struct InkSpace {
    cmsColorSpaceSignature signature;
    size_t channels;
    const char* name;
};
// The order matters: inkSpaceFor takes the first entry with a matching channel count, so a
// three-plane mode is written as CMY and a two-plane one as MCH2. The later entries of the same
// count serve reading, where inkSpaceOf accepts each of them.
constexpr InkSpace kInkSpaces[] = {
    {cmsSigGrayData, 1, "grey"},        {cmsSigMCH2Data, 2, "2 inks"},     {cmsSig2colorData, 2, "2 inks"},
    {cmsSigCmyData, 3, "CMY"},          {cmsSigMCH3Data, 3, "3 inks"},     {cmsSig3colorData, 3, "3 inks"},
    {cmsSigCmykData, 4, "CMYK"},        {cmsSigMCH4Data, 4, "4 inks"},     {cmsSig4colorData, 4, "4 inks"},
    {cmsSigMCH5Data, 5, "5 inks"},      {cmsSig5colorData, 5, "5 inks"},   {cmsSigMCH6Data, 6, "6 inks"},
    {cmsSig6colorData, 6, "6 inks"},
};

// Null for spaces that are not in the table, such as RGB or Lab. The pointer refers to the
// constant table and stays valid.
const InkSpace* inkSpaceOf(cmsColorSpaceSignature signature) {
    for (const InkSpace& space : kInkSpaces)
        if (space.signature == signature) return &space;
    return nullptr;
}

// The space a mode's profile is written in: the first of its channel count.
cmsColorSpaceSignature inkSpaceFor(size_t channels) {
    if (channels == 5) return cmsSigMCH5Data;
    if (channels == 6) return cmsSigMCH6Data;
    for (const InkSpace& space : kInkSpaces)
        if (space.channels == channels) return space.signature;
    // Reached for no channels or more than six; one to six each have an entry.
    throw std::invalid_argument("no ink colour space of " + std::to_string(channels) + " channels");
}

// The four letters of a signature, for messages.
std::string signatureText(uint32_t signature) {
    std::string text;
    // The first letter sits in the highest byte: 0x4C616220 gives 'L', 'a', 'b' and a blank at
    // shifts 24, 16, 8 and 0, and the trailing blank is then dropped, leaving "Lab".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((signature >> shift) & 0xFF);
        // isprint is undefined for negative values, and char may be signed, hence the cast.
        // Unprintable bytes from a broken profile show as '?'.
        text += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Counts by sourcePlanes but takes the letters from outputPlanes at the same index, so the mode
// must have at least as many output planes as source planes.
std::string planeLetters(const modeinfo::ModeInfo& mode) {
    std::string letters;
    for (size_t p = 0; p < mode.sourcePlanes.size(); ++p) letters += modeinfo::inkLabel(mode.outputPlanes[p].letter);
    return letters;
}

std::string plural(size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Ink amounts in the profile's own colour space: lcms2 resamples a transform
// into one table only when its formats name one (otherwise it evaluates the
// whole chain per pixel, several times slower).
cmsUInt32Number inkFormat(const OutputProfile& output) {
    // Two bytes per sample, as integers and not floats, to match the uint16_t buffers
    // PixelTransform::apply passes.
    return cmsFormatterForColorspaceOfProfile(output.handle(), 2, FALSE);
}

// RGB pixels, or the first of three samples for a grey profile.
cmsUInt32Number pixelFormat(bool grey) {
    // Both layouts take six bytes per pixel: the grey one reads one 16-bit sample and skips two,
    // so the same three-sample buffer serves either way.
    return grey ? COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | EXTRA_SH(2) | BYTES_SH(2) : TYPE_RGB_16;
}

// Null if lcms2 cannot link the two profiles; callers decide whether that is an error or a
// warning. The PixelTransform owns the transform and deletes it. lcms2 lets both profiles be
// closed once the transform exists, which callers rely on for their temporary sRGB profiles.
std::shared_ptr<const PixelTransform> makeTransform(void* from, bool grey, void* to, cmsUInt32Number toFormat,
                                                    size_t toChannels, Intent intent, cmsUInt32Number flags = 0) {
    cmsHTRANSFORM transform = cmsCreateTransform(from, pixelFormat(grey), to, toFormat, icIntent(intent), flags);
    if (!transform) return nullptr;
    return std::make_shared<const PixelTransform>(transform, toChannels);
}

// Into ink amounts: the profile's tables say what white takes (lcms2 would
// otherwise pin it to the colour space's white, which for grey is full ink).
std::shared_ptr<const PixelTransform> makeInkTransform(void* from, bool grey, const OutputProfile& output,
                                                       Intent intent) {
    return makeTransform(from, grey, output.handle(), inkFormat(output), output.channels(), intent,
                         cmsFLAGS_NOWHITEONWHITEFIXUP);
}

std::vector<uint8_t> readProfileFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read profile '" + path + "': " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    char buffer[1 << 16];
    // The last block is usually short, which makes read() fail although bytes arrived, so gcount()
    // must be asked too. A file of 70000 bytes comes as 65536, then a failed read with 4464, then
    // one with 0 that ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        // Tested after each block, so an endless or huge file is given up at most one block past
        // the limit.
        if (bytes.size() > kMaxProfileBytes)
            throw std::runtime_error("profile '" + path + "' is too large to be an ICC profile");
    }
    // Reaching the end of the file sets the fail and end flags but not the bad one, which marks a
    // real read error.
    if (in.bad()) throw std::runtime_error("cannot read profile '" + path + "': " + std::strerror(errno));
    return bytes;
}

// Why an embedded profile cannot describe the image's pixels; empty if it can.
std::string embeddedProblem(void* profile, bool grey) {
    // The image's pixels are the source of the conversion, so a printer profile or a device link
    // is turned down here even if its colour space would match.
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile);
    if (kind != cmsSigInputClass && kind != cmsSigDisplayClass && kind != cmsSigColorSpaceClass)
        return "it is not an input, display or colour space profile (class '" + signatureText(kind) + "')";
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    const cmsColorSpaceSignature wanted = grey ? cmsSigGrayData : cmsSigRgbData;
    if (space != wanted)
        return std::string("it describes ") + signatureText(space) + " pixels, the image has " + (grey ? "grey" : "RGB") +
               " ones";
    return {};
}

// Does not stop the job: in embeddedProfileTransform each warning is followed by a null result.
void warnOfProfile(const std::string& imageName, const std::string& why) {
    std::fprintf(stderr, "inkband: warning: %s: embedded colour profile not used (%s); taking the image as sRGB\n",
                 imageName.c_str(), why.c_str());
}

// ---- The profile of a mode ---------------------------------------------------------

// ICC's connection space is D50; the ink model's colours are D65 (Bradford
// adaptation between them, as lcms2's own sRGB profile does).
const cmsCIEXYZ& d65White() {
    // Taken from the same RGB to XYZ conversion as the colours, so that linear white (1, 1, 1)
    // adapts onto D50 itself and comes out as L* 100 with a* and b* 0, up to rounding.
    static const cmsCIEXYZ white = [] {
        const colour::Triple xyz = colour::linearRgbToXyz({1, 1, 1});
        return cmsCIEXYZ{xyz[0], xyz[1], xyz[2]};
    }();
    return white;
}

cmsCIELab pcsLabOf(const colour::Triple& linearRgb) {
    const colour::Triple xyz = colour::linearRgbToXyz(linearRgb);
    const cmsCIEXYZ d65{xyz[0], xyz[1], xyz[2]};
    cmsCIEXYZ d50;
    cmsAdaptToIlluminant(&d50, &d65White(), cmsD50_XYZ(), &d65);
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &d50);
    return lab;
}

// The reverse of pcsLabOf. Lab values beyond sRGB give channels below 0 or above 1, which intoSrgb
// brings back.
colour::Triple linearRgbOfPcs(const cmsCIELab& lab) {
    cmsCIEXYZ d50, d65;
    cmsLab2XYZ(cmsD50_XYZ(), &d50, &lab);
    cmsAdaptToIlluminant(&d65, cmsD50_XYZ(), &d65White(), &d50);
    return colour::xyzToLinearRgb({d65.X, d65.Y, d65.Z});
}

// Grid points of the forward table by channel count (its size grows as the
// points to the power of the channels).
int forwardGridPoints(size_t channels) {
    // Four channels give 17^4 = 83521 nodes, five 9^5 = 59049 and six 7^6 = 117649. The index is
    // not checked: it must be 1 to 6, which modeProfile ensures by calling inkSpaceFor first, as
    // that throws for other counts. Entry 0 only fills the place.
    constexpr int kPoints[] = {0, 33, 33, 17, 17, 9, 7};
    return kPoints[channels];
}
// With 33 points the middle node lies at 16 * 65535 / 32 = 32767.5, rounded to 32768, which is the
// version 2 Lab code for a* or b* of zero. An even number of points would leave neutrals between
// nodes.
constexpr int kInverseGridPoints = 33;

// Borrows the solver; `paper` is the ink model's paper in linear sRGB, used only where the solver
// has no printer model.
struct ForwardCargo {
    const InkSolver* solver;
    Triple paper;
    size_t planes;
};

// Called by lcms2 once per grid node. The node's 16-bit values become amounts from 0 to 1, and
// array slots past the mode's planes stay zero. Either branch yields Lab relative to the paper,
// the form a profile's connection space expects. Returning TRUE keeps the sampling going.
cmsInt32Number sampleForward(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto& forward = *static_cast<const ForwardCargo*>(cargo);
    InkAmounts amounts{};
    for (size_t p = 0; p < forward.planes; ++p) amounts[p] = in[p] / 65535.0;
    cmsCIELab lab;
    if (forward.solver->printer() != nullptr) {  // what the amounts are matched to
        const Triple relative = forward.solver->relativeLab(amounts);
        lab = {relative[0], relative[1], relative[2]};
    } else {
        const Triple printed = forward.solver->print(amounts);
        // Dividing by the paper makes the colour media-relative: a print of 0.4 on paper of 0.8
        // counts as 0.5, and a print equal to the paper becomes (1, 1, 1), hence L* 100. No paper
        // channel may be zero.
        lab = pcsLabOf({printed[0] / forward.paper[0], printed[1] / forward.paper[1], printed[2] / forward.paper[2]});
    }
    // The version 2 encoding belongs to the version 2.4 profile modeProfile writes; sampleInverse
    // reads its input in the same encoding, and the three must change together.
    cmsFloat2LabEncodedV2(out, &lab);
    return TRUE;
}

struct InverseCargo {
    const ColourTable* table;
    size_t planes;
};

// The tolerance keeps colours on the surface, such as white, from counting as outside through
// rounding. Callers must therefore still clamp before encoding.
bool insideSrgb(const colour::Triple& linear) {
    return std::ranges::all_of(linear, [](double v) { return v >= -1e-9 && v <= 1 + 1e-9; });
}

// The colour sRGB holds nearest along the line of constant hue towards the
// mid grey (colours beyond sRGB are mapped onto its surface, as converting an
// image into sRGB first would).
colour::Triple intoSrgb(const colour::Triple& linear) {
    if (insideSrgb(linear)) return linear;
    constexpr double kFocus = 50;
    // Testing a colour against sRGB is cheap, and each profile's inverse
    // table is sampled once: 24 halvings put the edge within 2^-24 of the
    // ray, below what the table's 16-bit entries can tell apart.
    constexpr int kEdgeSteps = 24;
    colour::Triple lch = colour::labToLch(colour::linearRgbToLab(linear));
    // The top code of version 2 Lab stands for 65535 / 652.8 = 100.39, so the lightest grid nodes
    // ask for more than white. Clamping makes the ray end at a real lightness.
    lch[0] = std::clamp(lch[0], 0.0, 100.0);
    const HueRay ray{lch, kFocus};
    // The search stops at t = 1, so a colour is only ever pulled towards the grey. It returns the
    // inner end of the last interval, which keeps the result on the printable side of the edge.
    const double edge = farthestInside(ray, 1.0, kEdgeSteps,
                                       [](const colour::Triple& lab) { return insideSrgb(colour::labToLinearRgb(lab)); });
    return colour::labToLinearRgb(ray.at(edge));
}

// The mode's colour table at the PCS colour: the profile separates sRGB
// colours as the built-in route does.
cmsInt32Number sampleInverse(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    // Runs per grid node: PCS Lab to linear sRGB, into the sRGB gamut, through the transfer curve
    // to 16 bits, then a lookup in the ColourTable. Gamut mapping to the inks has already happened
    // in that table, according to its intent.
    const auto& inverse = *static_cast<const InverseCargo*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2FloatV2(&lab, in);
    const colour::Triple linear = intoSrgb(linearRgbOfPcs(lab));
    // The buffer has room for the largest ink set, while `out` holds only the mode's planes, so
    // just those are copied.
    uint16_t encoded[3], amounts[kMaxInkPlanes];
    for (size_t c = 0; c < 3; ++c)
        encoded[c] =
            static_cast<uint16_t>(std::lround(colour::linearToSrgb(std::clamp(linear[c], 0.0, 1.0)) * 65535.0));
    // Amounts and not halftoner coverage: the planes' linearisation stays out of the profile,
    // which matches the amounts sampleForward takes as input.
    inverse.table->amountsOf(encoded[0], encoded[1], encoded[2], amounts);
    std::copy_n(amounts, inverse.planes, out);
    return TRUE;
}

struct PipelineFree {
    void operator()(cmsPipeline* pipeline) const { cmsPipelineFree(pipeline); }
};
using PipelineHandle = std::unique_ptr<cmsPipeline, PipelineFree>;

// Identity curves, a table, identity curves: the form of lut16.
PipelineHandle tablePipeline(size_t inputs, size_t outputs, int gridPoints, cmsSAMPLER16 sampler, void* cargo) {
    // The sampler runs gridPoints to the power of inputs times before this function returns, so
    // the cargo need not live longer. Stages inserted into the pipeline belong to it and are freed
    // with it.
    PipelineHandle pipeline(cmsPipelineAlloc(nullptr, cmsUInt32Number(inputs), cmsUInt32Number(outputs)));
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(gridPoints), cmsUInt32Number(inputs),
                                             cmsUInt32Number(outputs), nullptr);
    // The checks run left to right, so a failed allocation is caught before it is used, and the
    // table is filled before it joins the pipeline. Curve stages allocated with null curves are
    // identities; inserting a null stage fails and ends in the exception too.
    if (!pipeline || !table || !cmsStageSampleCLut16bit(table, sampler, cargo, 0) ||
        !cmsPipelineInsertStage(pipeline.get(), cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(inputs), nullptr)) ||
        !cmsPipelineInsertStage(pipeline.get(), cmsAT_END, table) ||
        !cmsPipelineInsertStage(pipeline.get(), cmsAT_END, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(outputs), nullptr)))
        throw std::runtime_error("cannot build the profile's tables");
    return pipeline;
}

// Stores the text as a single US English entry, so it must be plain ASCII. lcms2 copies what
// cmsWriteTag is given, which is why the text object can be freed on return.
void writeText(cmsHPROFILE profile, cmsTagSignature tag, const std::string& text) {
    std::unique_ptr<cmsMLU, void (*)(cmsMLU*)> mlu(cmsMLUalloc(nullptr, 1), &cmsMLUfree);
    if (!mlu || !cmsMLUsetASCII(mlu.get(), "en", "US", text.c_str()) || !cmsWriteTag(profile, tag, mlu.get()))
        throw std::runtime_error("cannot write the profile's text");
}

struct IntentTable {
    Intent intent;
    cmsTagSignature tag;
};
// Absolute colorimetric has no table of its own: ICC readers derive it from the relative
// colorimetric one and the media white point tag.
constexpr IntentTable kInverseTables[] = {
    {Intent::Perceptual, cmsSigBToA0Tag},
    {Intent::RelativeColorimetric, cmsSigBToA1Tag},
    {Intent::Saturation, cmsSigBToA2Tag},
};

}  // namespace

PixelTransform::~PixelTransform() { cmsDeleteTransform(handle_); }

// For transforms from makeTransform, `in` holds three samples per pixel, grey or not, and `out`
// needs the transform's channel count per pixel. The pixel count is narrowed to 32 bits.
void PixelTransform::apply(const uint16_t* in, uint16_t* out, size_t pixels) const {
    cmsDoTransform(handle_, in, out, cmsUInt32Number(pixels));
}

OutputProfile::~OutputProfile() { cmsCloseProfile(handle_); }

std::shared_ptr<const OutputProfile> OutputProfile::load(const std::string& path, const modeinfo::ModeInfo& mode) {
    return fromBytes(readProfileFile(path), "profile '" + path + "'", mode);
}

std::shared_ptr<const OutputProfile> OutputProfile::fromBytes(std::span<const uint8_t> bytes, const std::string& name,
                                                              const modeinfo::ModeInfo& mode) {
    ProfileHandle profile = openProfile(bytes);
    const std::string named = name + " ";
    if (!profile) throw std::runtime_error(named + "is not an ICC profile");
    const cmsProfileClassSignature kind = cmsGetDeviceClass(profile.get());
    // Only printer profiles carry tables into ink amounts for each intent, so display and input
    // profiles are refused before their colour space is looked at.
    if (kind != cmsSigOutputClass)
        throw std::runtime_error(named + "is not an output (printer) profile (class '" + signatureText(kind) + "')");
    const cmsColorSpaceSignature signature = cmsGetColorSpace(profile.get());
    const InkSpace* space = inkSpaceOf(signature);
    const size_t planes = mode.sourcePlanes.size();
    if (!space)
        throw std::runtime_error(named + "has colour space '" + signatureText(signature) +
                                 "', not ink amounts; mode " + mode.name() + " needs " + plural(planes, "channel") +
                                 " (" + planeLetters(mode) + ")");
    // Only the number of channels is compared, not which inks they stand for; channels and planes
    // are paired by position.
    if (space->channels != planes)
        throw std::runtime_error(named + "has " + plural(space->channels, "channel") + " (" + space->name +
                                 ") but mode " + mode.name() + " prints " + plural(planes, "plane") + " (" +
                                 planeLetters(mode) + ")");
    // release() passes the handle on, and from here OutputProfile's destructor closes it. On each
    // throw above, the ProfileHandle still does.
    return std::shared_ptr<const OutputProfile>(new OutputProfile(profile.release(), planes));
}

std::shared_ptr<const PixelTransform> srgbToOutput(const OutputProfile& output, Intent intent) {
    const ProfileHandle srgb(cmsCreate_sRGBProfile());
    auto transform = makeInkTransform(srgb.get(), false, output, intent);
    // Unlike an embedded profile, an output profile was asked for by the caller, so there is no
    // fallback to sRGB here.
    if (!transform) throw std::runtime_error("the output profile has no table lcms2 can use for sRGB");
    return transform;
}

std::shared_ptr<const PixelTransform> embeddedProfileTransform(const Image& image, Intent intent,
                                                               const OutputProfile* output,
                                                               const std::string& imageName) {
    // Tested before the empty check, so a damaged profile that left no bytes still gets its
    // warning.
    if (image.iccProfile.damaged) {
        warnOfProfile(imageName, "it is cut short or corrupt");
        return nullptr;
    }
    // An image without a profile is the ordinary case: null without a warning.
    if (image.iccProfile.bytes.empty()) return nullptr;
    const bool greyImage = image.grey;
    const ProfileHandle profile = openProfile(image.iccProfile.bytes);
    if (!profile) {
        warnOfProfile(imageName, "it is not a readable ICC profile");
        return nullptr;
    }
    if (const std::string problem = embeddedProblem(profile.get(), greyImage); !problem.empty()) {
        warnOfProfile(imageName, problem);
        return nullptr;
    }
    std::shared_ptr<const PixelTransform> transform;
    // With an output profile the pixels go straight to ink amounts in one transform. Without one
    // they become 16-bit sRGB, three channels even for a grey image.
    if (output) {
        transform = makeInkTransform(profile.get(), greyImage, *output, intent);
    } else {
        const ProfileHandle srgb(cmsCreate_sRGBProfile());
        transform = makeTransform(profile.get(), greyImage, srgb.get(), TYPE_RGB_16, 3, intent);
    }
    if (!transform) warnOfProfile(imageName, "lcms2 cannot convert from it");
    return transform;
}

std::vector<uint8_t> modeProfile(const modeinfo::ModeInfo& mode, const modeinfo::InkModel& model,
                                 const SeparationSettings& settings) {
    const size_t planes = mode.sourcePlanes.size();
    const ProfileHandle profile(cmsCreateProfilePlaceholder(nullptr));
    if (!profile) throw std::runtime_error("cannot create a profile");
    cmsHPROFILE handle = profile.get();
    // Version 2.4: lcms2 (and others) compensate the black point of version 4
    // profiles under the perceptual intent, which would lift the shadows the
    // table already maps; v2 Lab also puts a* = b* = 0 on a grid point.
    cmsSetProfileVersion(handle, 2.4);
    cmsSetDeviceClass(handle, cmsSigOutputClass);
    // Throws for a plane count outside 1 to 6, before the grid size is looked up by that count.
    cmsSetColorSpace(handle, inkSpaceFor(planes));
    cmsSetPCS(handle, cmsSigLabData);
    cmsSetHeaderRenderingIntent(handle, INTENT_PERCEPTUAL);
    // Decides only the wording of the description.
    const bool builtIn = model.fingerprint() == modeinfo::InkModel::builtIn().fingerprint();
    writeText(handle, cmsSigProfileDescriptionTag,
              "inkband " + mode.name() + " (" + planeLetters(mode) + "), " +
                  (builtIn ? "built-in ink model" : "measured ink model"));
    writeText(handle, cmsSigCopyrightTag, "No copyright, use freely");
    SeparationSettings forward = settings;
    forward.intent = Intent::RelativeColorimetric;
    const InkSolver forwardSolver(mode, model, forward);
    const Triple paper = model.paper();
    cmsCIEXYZ paperXyz;
    if (const modeinfo::PrinterModel* printer = forwardSolver.printer(); printer != nullptr) {
        paperXyz = {printer->paper()[0], printer->paper()[1], printer->paper()[2]};
    } else {
        // pcsLabOf does the adaptation to D50, and converting back from Lab leaves the paper as
        // D50 XYZ, the form the tag needs. A printer model's paper is written as it stands.
        const cmsCIELab paperLab = pcsLabOf(paper);
        cmsLab2XYZ(cmsD50_XYZ(), &paperXyz, &paperLab);
    }
    // The tables are relative to the paper, so this tag is what lets absolute colorimetric put the
    // paper's colour back.
    if (!cmsWriteTag(handle, cmsSigMediaWhitePointTag, &paperXyz)) throw std::runtime_error("cannot write the media white");
    ForwardCargo forwardCargo{&forwardSolver, paper, planes};
    // The one forward table serves all intents, as readers fall back to AToB0 when the others are
    // absent.
    const PipelineHandle a2b = tablePipeline(planes, 3, forwardGridPoints(planes), sampleForward, &forwardCargo);
    if (!cmsWriteTag(handle, cmsSigAToB0Tag, a2b.get())) throw std::runtime_error("cannot write the forward table");

    for (const IntentTable& entry : kInverseTables) {
        SeparationSettings inverse = settings;
        inverse.intent = entry.intent;
        // `cargo` holds a bare pointer, so this shared pointer must stay alive until the table has
        // been sampled.
        const std::shared_ptr<const ColourTable> table = ColourTable::forMode(mode, model, inverse);
        InverseCargo cargo{table.get(), planes};
        const PipelineHandle b2a = tablePipeline(3, planes, kInverseGridPoints, sampleInverse, &cargo);
        if (!cmsWriteTag(handle, entry.tag, b2a.get())) throw std::runtime_error("cannot write an inverse table");
    }
    cmsUInt32Number size = 0;
    // The first call, with no buffer, only reports the size; the second fills the buffer, and the
    // final resize keeps the size that call returned.
    if (!cmsSaveProfileToMem(handle, nullptr, &size)) throw std::runtime_error("cannot write the profile");
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(handle, bytes.data(), &size)) throw std::runtime_error("cannot write the profile");
    bytes.resize(size);
    return bytes;
}

}  // namespace inkband::host
