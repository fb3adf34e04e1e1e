/*
 * Turns one PrinterClass into the text of its PPD. ppdText runs the section writers in file order
 * over a single string stream, and each appends its part and keeps nothing for the next. The
 * choices and the PostScript code behind them are built from catalog data, while pairs without a
 * mode and pages too wide for one become constraint lines. The quality option has to run before
 * the ink option on the device, because a grey ink choice overrides the colour space and depth
 * that the quality has set.
 */
#include "ppdfile.h"

#include <cups/raster.h>

#include <cstdio>
#include <sstream>

namespace inkband::ppd {
namespace {

// Two decimals, so 12.5 gives "12.50". snprintf takes its decimal separator from the C locale; a
// PPD needs a point, so LC_NUMERIC must stay at "C", as it does in main.
std::string points(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// One PickOne option: its header, default, choices and closing line.
class Option {
public:
    // A lower `order` runs earlier in the job's setup. `defaultChoice` is used only inside the
    // constructor, so a temporary string will do, as in writeResolutions.
    Option(std::ostringstream& out, std::string_view keyword, std::string_view text, int order,
           std::string_view defaultChoice)
        : out_(out), keyword_(keyword) {
        out_ << "*OpenUI *" << keyword << "/" << text << ": PickOne\n"
             << "*OrderDependency: " << order << " AnySetup *" << keyword << "\n"
             << "*Default" << keyword << ": " << defaultChoice << "\n";
    }
    // The closing line is written when the object goes out of scope, so the caller's block decides
    // where the option ends. Whatever else is written to the stream before that lands inside the
    // option.
    ~Option() { out_ << "*CloseUI: *" << keyword_ << "\n\n"; }
    // A copy would write a second closing line when destroyed.
    Option(const Option&) = delete;
    Option& operator=(const Option&) = delete;

    // The code goes between double quotes as it stands, so it must not contain one itself. Empty
    // code is allowed: selecting the choice then changes nothing on the device.
    void choice(std::string_view keyword, std::string_view text, std::string_view code) {
        out_ << "*" << keyword_ << " " << keyword << "/" << text << ": \"" << code << "\"\n";
    }

private:
    std::ostringstream& out_;
    // A view, read again by the destructor: the keyword's characters must outlive the option. The
    // callers pass literals or catalog constants.
    std::string_view keyword_;
};

// The class code goes in twice: class 51 gives the PCFileName "IBC51.PPD" and the cupsModelNumber
// 51. Three letters and at most five digits keep the former within eight characters before the
// dot.
void writeHeader(std::ostringstream& out, const PrinterClass& printer, std::string_view version) {
    const std::string model = printer.modelName();
    out << "*PPD-Adobe: \"4.3\"\n"
        << "*% " << model << ": written by inkband-ppd from the output module's mode table.\n"
        << "*% Regenerate it rather than edit it.\n"
        << "*FormatVersion: \"4.3\"\n"
        << "*FileVersion: \"" << version << "\"\n"
        << "*LanguageVersion: English\n"
        << "*LanguageEncoding: ISOLatin1\n"
        << "*PCFileName: \"IBC" << printer.classCode() << ".PPD\"\n"
        << "*Manufacturer: \"inkband\"\n"
        << "*Product: \"(" << model << ")\"\n"
        << "*ModelName: \"" << model << "\"\n"
        << "*ShortNickName: \"" << model << "\"\n"
        << "*NickName: \"" << model << ", " << version << "\"\n"
        << "*PSVersion: \"(3010.000) 0\"\n"
        << "*LanguageLevel: \"3\"\n"
        << "*ColorDevice: True\n"
        << "*DefaultColorSpace: RGB\n"
        << "*FileSystem: False\n"
        << "*Throughput: \"1\"\n"
        << "*LandscapeOrientation: Plus90\n"
        << "*TTRasterizer: Type42\n"
        << "*cupsVersion: 2.4\n"
        // The filter reads the printer class from here.
        << "*cupsModelNumber: " << printer.classCode() << "\n"
        << "*cupsManualCopies: True\n"
        << "*cupsFilter2: \"application/vnd.cups-raster " << kStreamType << " 100 " << kFilterName
        << "\"\n\n";
}

void writeMedia(std::ostringstream& out) {
    const std::vector<PageSize> sizes = pageSizes();
    // The format wants both keywords, with the same sizes under each, so one loop writes both.
    for (const char* keyword : {"PageSize", "PageRegion"}) {
        Option option(out, keyword, "Media Size", 10, kDefaultPageSize);
        for (const PageSize& size : sizes)
            option.choice(size.keyword, size.text,
                          "<</PageSize[" + std::to_string(size.widthPt) + " " + std::to_string(size.heightPt) +
                              "]/ImagingBBox null>>setpagedevice");
    }
    // The imageable area is given as its lower left and upper right corners, measured from the
    // page's lower left. With a margin of 12 points, a page of 595 by 842 gives "12.00 12.00
    // 583.00 830.00".
    const double margin = marginPoints();
    out << "*DefaultImageableArea: " << kDefaultPageSize << "\n";
    for (const PageSize& size : sizes)
        out << "*ImageableArea " << size.keyword << "/" << size.text << ": \"" << points(margin) << " "
            << points(margin) << " " << points(size.widthPt - margin) << " " << points(size.heightPt - margin)
            << "\"\n";
    out << "*DefaultPaperDimension: " << kDefaultPageSize << "\n";
    for (const PageSize& size : sizes)
        out << "*PaperDimension " << size.keyword << "/" << size.text << ": \"" << size.widthPt << " "
            << size.heightPt << "\"\n";
    out << "\n";
}

// The renderer puts the choice in the raster's MediaType, where the filter
// reads it for the calibration qualifiers.
void writeMediaTypes(std::ostringstream& out) {
    // The first entry of kPaperTypes is the default, so reordering that table changes what a job
    // without a choice prints on.
    Option option(out, kMediaTypeOption, "Paper Type", 10, kPaperTypes[0].keyword);
    for (const PaperType& type : kPaperTypes)
        option.choice(type.keyword, type.text, "<</MediaType(" + std::string(type.keyword) + ")>>setpagedevice");
}

void writeResolutions(std::ostringstream& out) {
    // The keyword form, "300dpi", is spelled again in writeWidthConstraints; the two must stay
    // alike or those constraints name no choice.
    Option option(out, "Resolution", "Resolution", 10, std::to_string(kDefaultResolution) + "dpi");
    for (const int dpi : kResolutions) {
        const std::string value = std::to_string(dpi);
        option.choice(value + "dpi", value + " dpi", "<</HWResolution[" + value + " " + value + "]>>setpagedevice");
    }
}

// The quality sets the raster's colour space and depth; the ink option,
// ordered after it, asks for 8-bit RGB for the grey choices: the filter then
// makes the grey from the colour's luminance in linear light, as every other
// route does, where the renderer's own conversion to black would not.
void writeQualityAndInks(std::ostringstream& out, const PrinterClass& printer) {
    {
        // The block closes this option before the next one opens.
        Option option(out, kQualityOption, "Print Quality", 20, printer.defaultQuality().keyword);
        for (const QualityChoice* quality : printer.qualities()) {
            const RasterRequest raster = printer.rasterFor(*quality);
            option.choice(quality->keyword, quality->text,
                          "<</cupsColorSpace " + std::to_string(raster.colourSpace) + "/cupsColorOrder " +
                              std::to_string(CUPS_ORDER_CHUNKED) + "/cupsBitsPerColor " +
                              std::to_string(raster.bits) + ">>setpagedevice");
        }
    }
    {
        Option option(out, kInkOption, "Color and Inks", 30, printer.defaultInk().keyword);
        // Colour inks get empty code and so keep the raster settings of the quality. Grey inks
        // replace the colour space and depth but leave the colour order, which the quality has
        // already set.
        for (const InkChoice* ink : printer.inks())
            option.choice(ink->keyword, ink->text,
                          ink->printsGrey() ? "<</cupsColorSpace " + std::to_string(CUPS_CSPACE_RGB) +
                                                  "/cupsBitsPerColor 8>>setpagedevice"
                                            : std::string());
    }
    // Pairs without a mode, stated both ways round.
    for (const InkChoice* ink : printer.inks())
        for (const QualityChoice* quality : printer.qualities())
            if (!printer.mode(*ink, *quality))
                out << "*UIConstraints: *" << kInkOption << " " << ink->keyword << " *" << kQualityOption << " "
                    << quality->keyword << "\n"
                    << "*UIConstraints: *" << kQualityOption << " " << quality->keyword << " *" << kInkOption
                    << " " << ink->keyword << "\n";
}

// Page sizes too wide at a resolution for a pair's mode (a raster block could
// not carry its rows): constraints over all four options, or over three when
// no ink of the quality fits.
void writeWidthConstraints(std::ostringstream& out, const PrinterClass& printer) {
    for (const PageSize& size : pageSizes())
        for (const int dpi : kResolutions)
            for (const QualityChoice* quality : printer.qualities()) {
                std::vector<const InkChoice*> tooWide;
                // Counts only inks that have a mode at this quality; the other pairs are already
                // ruled out by writeQualityAndInks.
                size_t printable = 0;
                for (const InkChoice* ink : printer.inks())
                    if (const modeinfo::ModeInfo* mode = printer.mode(*ink, *quality)) {
                        ++printable;
                        if (!pageFits(*mode, size, dpi)) tooWide.push_back(ink);
                    }
                // Has to come before the comparison below: with no mode at all, both counts are 0
                // and would look like every ink being too wide.
                if (tooWide.empty()) continue;
                // cupsUIConstraints is used because a UIConstraints line can relate only two
                // options.
                const std::string common = "*PageSize " + size.keyword + " *Resolution " + std::to_string(dpi) +
                                           "dpi *" + std::string(kQualityOption) + " " + std::string(quality->keyword);
                // With four printable inks, four too wide give one line without an ink, while two
                // too wide give two lines that each name one.
                if (tooWide.size() == printable) {
                    out << "*cupsUIConstraints: \"" << common << "\"\n";
                    continue;
                }
                for (const InkChoice* ink : tooWide)
                    out << "*cupsUIConstraints: \"" << common << " *" << kInkOption << " " << ink->keyword << "\"\n";
            }
}

}  // namespace

// The text carries no time or path, so the same printer, catalog and version give the same file
// again.
std::string ppdText(const PrinterClass& printer, std::string_view version) {
    std::ostringstream out;
    writeHeader(out, printer, version);
    writeMedia(out);
    writeMediaTypes(out);
    writeResolutions(out);
    writeQualityAndInks(out, printer);
    writeWidthConstraints(out, printer);
    out << "*% End of " << printer.fileName() << "\n";
    return out.str();
}

}  // namespace inkband::ppd
