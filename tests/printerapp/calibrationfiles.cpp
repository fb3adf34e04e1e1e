/*
 * Builds small ICC profiles in memory with lcms2, computes readings for a chart, and drives a
 * printer's web page through curl. Each profile is a pair of two-point tables, one per direction,
 * framed by identity curves and saved to a byte vector. To learn which inks a print used, a red
 * picture drawn once per server directory is printed, and the server's output file is decoded
 * plane by plane. Page requests share one base address, and a post first fetches the page for its
 * session token unless the caller brings one.
 */
#include "calibrationfiles.h"

#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "host/colour/cgats.h"
#include "modeinfo/colourspace.h"
#include "stream/stream.h"

namespace inkband::printerapp_test {
namespace {

// A two-point CLUT stage from `inputs` channels to `outputs`, each output at
// a grid corner given by `corner(index bits)`.
template <typename Corner>
cmsStage* cornerTable(cmsUInt32Number inputs, cmsUInt32Number outputs, Corner corner) {
    // The finished table holds 2^inputs * outputs values, 16 * 3 = 48 for CMYK to Lab. lcms2 reads
    // that many without knowing the vector's size, so `corner` has to return exactly `outputs`
    // values.
    std::vector<cmsUInt16Number> table;
    for (unsigned bits = 0; bits < (1u << inputs); ++bits) {
        // lcms2 orders the grid with the first input varying slowest.
        std::vector<bool> high(inputs);
        // With four inputs, bits = 1 sets only high[3], the last channel, and bits = 8 sets only
        // high[0].
        for (unsigned i = 0; i < inputs; ++i) high[i] = (bits >> (inputs - 1 - i)) & 1;
        for (const cmsUInt16Number value : corner(high)) table.push_back(value);
    }
    // lcms2 copies the values into the stage, so the local vector may go out of scope.
    return cmsStageAllocCLut16bit(nullptr, 2, inputs, outputs, table.data());
}

// A table between identity curves: the form lcms2 writes as an ICC v4 lut.
cmsPipeline* framed(cmsUInt32Number inputs, cmsUInt32Number outputs, cmsStage* table) {
    // The pipeline takes over the stages inserted into it: freeing it frees `table` too, so a
    // table belongs to one pipeline only.
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
    // Null in place of the curves makes lcms2 build identity curves.
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, inputs, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, outputs, nullptr));
    return pipeline;
}

// Lab (v4 encoding: L over 0 .. 0xffff, a and b 0 at 0x8080) from device
// values through `toLab`, and back through `fromLab`.
std::vector<uint8_t> profileOf(cmsColorSpaceSignature space, cmsUInt32Number channels) {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // The version has to be set before the tags are written, because cmsWriteTag picks the type of
    // a lut tag by it.
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, space);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // Device to Lab: as light as the last channel leaves it (black, or the
    // third of three).
    cmsPipeline* toLab = framed(channels, 3, cornerTable(channels, 3, [&](const std::vector<bool>& high) {
        // Only the last channel counts: K at 50 % interpolates to L 50, whatever the other inks
        // are. 0x8080 keeps every corner neutral.
        return std::vector<cmsUInt16Number>{cmsUInt16Number(high.back() ? 0 : 0xffff), 0x8080, 0x8080};
    }));
    // Lab to device: only the last channel, as dark as the colour.
    cmsPipeline* fromLab = framed(3, channels, cornerTable(3, channels, [&](const std::vector<bool>& high) {
        std::vector<cmsUInt16Number> device(channels, 0);
        // high[0] is L. A colour of L 54 lands at 46 % of the last channel, whatever its a and b.
        device.back() = high[0] ? 0 : 0xffff;
        return device;
    }));
    cmsWriteTag(profile, cmsSigAToB0Tag, toLab);
    // The same table serves all three intents, so the choice of intent does not change the inks.
    for (const cmsTagSignature tag : {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag})
        cmsWriteTag(profile, tag, fromLab);
    // cmsWriteTag stored copies of the pipelines, so they are still ours to free.
    cmsPipelineFree(toLab);
    cmsPipelineFree(fromLab);
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size; the second call fills the buffer.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// An existing picture is reused, so later prints from the same server skip Ghostscript. At 72 dpi
// a point is a pixel, which makes it 60 by 60 pixels.
fs::path redPicture(const AppServer& server) {
    const fs::path picture = server.dir() / "docs" / "red.png";
    if (fs::exists(picture)) return picture;
    const fs::path source = server.dir() / "docs" / "red.ps";
    cups_test::writeFile(source, "<< /PageSize [60 60] >> setpagedevice 1 0 0 setrgbcolor 0 0 60 60 rectfill showpage\n");
    const cups_test::RunResult drawn = cups_test::run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                                                       "-r72", "-sOutputFile=" + picture.string(), source.string()});
    if (drawn.exitCode != 0) throw std::runtime_error("gs failed: " + cups_test::describe(drawn));
    return picture;
}

}  // namespace

// A job that does not complete, or an output without exactly one page, comes back as a message in
// place of the ink letters. An empty string means that none of the four planes carries ink.
std::string inksOfRed(AppServer& server, const std::string& printer, const std::string& paper,
                      const std::string& name, std::string* logged) {
    const JobEnd end = server.print(printer, redPicture(server), "image/png", name,
                                    {"ATTR collection media-col { MEMBER keyword media-type " + paper +
                                     " MEMBER keyword media-size-name iso_a5_148x210mm }"});
    if (logged) {
        // The log is copied before the state is checked, so a failed job's lines reach the caller
        // too. The closing bracket in the tag keeps job 1 from matching job 12.
        const std::string log = server.log(), tag = "[Job " + std::to_string(end.id) + "] ";
        logged->clear();
        for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1))
            *logged += log.substr(at, log.find('\n', at) - at + 1);
    }
    if (end.state != "completed") return "job " + end.state + ": " + end.output;
    const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(name)));
    if (!decoded.ok() || decoded.pages.size() != 1) return "no page";
    std::string inks;
    // The letters are tried in this fixed order, so magenta and yellow give "MY" in whatever order
    // the stream holds its planes. A plane that is present but has no inked bytes does not count.
    for (const uint8_t letter : {'C', 'M', 'Y', 'K'})
        if (const stream::PlaneImage* plane = decoded.pages[0].plane(letter); plane && plane->inkedBytes)
            inks += char(letter);
    return inks;
}

std::vector<uint8_t> blackOnlyProfile() { return profileOf(cmsSigCmykData, 4); }
std::vector<uint8_t> threeChannelProfile() { return profileOf(cmsSigRgbData, 3); }

bool isCmykOutputProfile(const std::vector<uint8_t>& bytes) {
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    if (!profile) return false;
    // LCMS_USED_AS_OUTPUT asks for the Lab to device direction; a CMYK profile with only the AToB
    // table is refused.
    const bool cmykOutput = cmsGetDeviceClass(profile) == cmsSigOutputClass &&
                            cmsGetColorSpace(profile) == cmsSigCmykData &&
                            cmsIsIntentSupported(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT);
    cmsCloseProfile(profile);
    return cmykOutput;
}

std::string chartReadings(const std::string& targets) {
    const host::CgatsTable table = host::readCgats(targets);
    const char* fields[] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
    // Columns are found by name, so the patch list may hold them in any order.
    std::array<size_t, 4> at{};
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<size_t> field = table.field(fields[i]);
        if (!field) throw std::runtime_error(std::string("the patch list has no ") + fields[i]);
        at[i] = *field;
    }
    std::string text = "CTI3\n\nBEGIN_DATA_FORMAT\nCMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
                       "BEGIN_DATA\n";
    for (size_t row = 0; row < table.rows.size(); ++row) {
        std::array<double, 4> ink{};
        for (size_t i = 0; i < 4; ++i) ink[i] = table.number(row, at[i]) / 100;
        // Full black leaves 1 - 0.92 = 0.08 of the light in every channel.
        const double black = 1 - 0.92 * ink[3];
        // Each ink dims one channel: full cyan without black gives red 0.88 * 0.2 = 0.176 and
        // leaves green at 0.9 and blue at 0.93, the bare paper's values.
        const colour::Triple reflectance{0.88 * (1 - 0.8 * ink[0]) * black, 0.9 * (1 - 0.75 * ink[1]) * black,
                                         0.93 * (1 - 0.85 * ink[2]) * black};
        const colour::Triple lab = colour::labD65ToD50(colour::linearRgbToLab(reflectance));
        // Inks go back to percent here. Seven numbers of about eight characters each stay well
        // below 160.
        char line[160];
        std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", ink[0] * 100, ink[1] * 100,
                      ink[2] * 100, ink[3] * 100, lab[0], lab[1], lab[2]);
        text += line;
    }
    return text + "END_DATA\n";
}

// The port is read once, here, so the server must already have it.
CalibrationPage::CalibrationPage(const AppServer& server, const std::string& printer)
    : base_("http://127.0.0.1:" + std::to_string(server.port()) + "/" + printer + "/") {}

std::string CalibrationPage::url(const std::string& path) const { return base_ + path; }

// Without -f, curl hands back the body of an HTTP error page like any other page.
std::string CalibrationPage::get(const std::string& path) const {
    return cups_test::run({"curl", "-s", url(path)}).out;
}

// A fit of readings, or a profile made from the built-in model, takes a
// while under the sanitizers.
constexpr std::chrono::seconds kSlowAnswer{240};

// Takes a whole address, where get() takes a path. With -f an HTTP error yields no body, so the
// result is then empty.
std::vector<uint8_t> CalibrationPage::download(const std::string& from) const {
    cups_test::RunOptions options;
    options.timeout = kSlowAnswer;
    const std::string text = cups_test::run({"curl", "-s", "-f", from}, options).out;
    return {text.begin(), text.end()};
}

std::string CalibrationPage::post(const std::string& action, const std::string& paper, const fs::path& file,
                                  const std::string& token) const {
    std::string session = token;
    // A token given by the caller is sent as it is, without fetching the page.
    if (session.empty()) {
        const std::string page = get();
        const std::string marker = "name=\"session\" value=\"";
        const size_t at = page.find(marker);
        if (at == std::string::npos) return "no session token in the page";
        // The marker is 22 characters long: found at 100, with the closing quote at 154, it gives
        // the 32 characters from 122.
        session = page.substr(at + marker.size(), page.find('"', at + marker.size()) - at - marker.size());
    }
    std::vector<std::string> argv{"curl", "-s", "-F", "session=" + session, "-F", "action=" + action};
    // An empty paper or file leaves its field out of the form instead of sending it blank.
    if (!paper.empty()) argv.insert(argv.end(), {"-F", "paper=" + paper});
    if (!file.empty()) argv.insert(argv.end(), {"-F", "file=@" + file.string()});
    argv.push_back(url());
    cups_test::RunOptions options;
    options.timeout = kSlowAnswer;
    return cups_test::run(argv, options).out;
}

// Returns the text up to the first closing div, inner markup included, or "" when the page has no
// banner.
std::string CalibrationPage::banner(const std::string& page) {
    const std::string marker = "<div class=\"banner\">";
    const size_t at = page.find(marker);
    if (at == std::string::npos) return "";
    return page.substr(at + marker.size(), page.find("</div>", at) - at - marker.size());
}

}  // namespace inkband::printerapp_test
