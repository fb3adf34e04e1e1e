/*
 * Serves a printer's Calibration page, a profile for each paper type and the patch list of the
 * last chart, as PAPPL resource callbacks registered when the printer is created. The callbacks
 * get a number that packs the printer id and a paper index. A POST to the page is carried out
 * first, and the page is then built from the CalibrationStore, so it shows the outcome. Uploaded
 * profiles and models go straight into use, while readings become a held fit that waits to be
 * applied or discarded. Chart jobs are remembered by id from creation until isCalibrationChartJob
 * claims them.
 */
#include "calibrationweb.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "calibration.h"
#include "jobplan.h"

namespace inkband::printerapp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPagePath = "calibration";
// Shared by the served paths, the page's table and the profile-url values, which must agree. The
// closing slash matters, as the file name is appended directly: icc/stationery.icc.
constexpr const char* kProfileFolder = "icc/";
constexpr const char* kChartTargetsPath = "calibration-chart.ti2";
constexpr const char* kChartJobName = "Calibration chart";

// Words for the paper types, as the page shows them.
struct PaperWords {
    std::string_view keyword;
    const char* label;
};
// Keep the keywords the same set as kCalibratedPapers: the page and printer-icc-profiles go
// through this table, but the served profiles are registered from that one. A type added only here
// would be listed with no profile behind it.
constexpr PaperWords kPaperWords[] = {{"stationery", "Plain paper"},
                                      {"photographic-matte", "Matte photo paper"},
                                      {"photographic-glossy", "Glossy photo paper"},
                                      {kAnyPaper, "Any other paper"}};

// Resource data: the printer's id (a deleted printer's pages go with it, but
// a request under way finds no printer rather than a freed one), and for a
// profile the paper type's index.
void* resourceData(int printerId, size_t paper = 0) {
    // Paper indexes must stay below 8. Printer 3 with paper 2 packs to 3 * 8 + 2 = 26, and 26 / 8
    // gives back 3, 26 % 8 gives 2. An index of 8 would read as paper 0 of the next printer id.
    return reinterpret_cast<void*>(uintptr_t(printerId) * 8 + paper);
}
int printerIdOf(void* data) { return int(reinterpret_cast<uintptr_t>(data) / 8); }
size_t paperOf(void* data) { return size_t(reinterpret_cast<uintptr_t>(data) % 8); }

pappl_printer_t* printerOf(pappl_client_t* client, void* data) {
    return papplSystemFindPrinter(papplClientGetSystem(client), nullptr, printerIdOf(data), nullptr);
}

std::string printerPath(pappl_printer_t* printer, const char* subpath) {
    char path[1024];
    return papplPrinterGetPath(printer, subpath, path, sizeof path);
}

// The chart jobs the page made: a document with the chart's first line from
// anyone else is no chart.
std::mutex chartJobsMutex;
// The pair is needed because job ids are unique only within a printer.
std::set<std::pair<int, int>> chartJobs;  // (printer id, job id)

constexpr std::string_view kChartDocument = "inkband calibration chart\n";

std::string chartTargetsFile(int printerId) { return CalibrationStore::shared().chartTargetsPath(printerId); }

// An uploaded file is one PAPPL wrote into its temporary folder; a form
// value naming any other file is refused.
std::optional<std::vector<uint8_t>> uploadedBytes(const char* path) {
    if (!path || !*path) return std::nullopt;
    std::error_code error;
    // Resolving symbolic links and ".." on both sides makes the comparison one of real places:
    // /tmp/sub/../../etc/hosts is compared as /etc/hosts. Only files directly in the temporary
    // folder pass, not those in its subfolders.
    const fs::path file = fs::weakly_canonical(path, error);
    if (error || file.parent_path() != fs::weakly_canonical(papplGetTempDir(), error) || error) return std::nullopt;
    // An oversized file is not read. The caller gets 2097153 zero bytes, one over the limit, so it
    // sees a file that is too large rather than none. A failed file_size takes the same way out.
    if (fs::file_size(file, error) > kMostUploadBytes || error) return std::vector<uint8_t>(kMostUploadBytes + 1);
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct PageState {
    std::string status;
    std::vector<std::string> figures;  // of a fit just made
};

std::string uploadCalibration(pappl_printer_t* printer, std::string_view paper, const char* file) {
    const std::optional<std::vector<uint8_t>> bytes = uploadedBytes(file);
    if (!bytes) return "No file was received (choose one; uploads are limited to 2 MiB).";
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(printer, &driver);
    // Relies on the driver set-up having stored a PrinterClass in the extension pointer, as the
    // cast checks nothing.
    const auto& printerClass = *static_cast<const ppd::PrinterClass*>(driver.extension);
    CalibrationStore& store = CalibrationStore::shared();
    const int id = papplPrinterGetID(printer);
    try {
        // The mode comes from the printer's defaults at this moment. The chart job is created
        // without options, so readings belong to this mode only while the defaults are still those
        // the chart was printed with.
        const Upload upload = checkUpload(*bytes, printerClass, defaultModeOf(printer));
        switch (upload.kind) {
            case Upload::Kind::Profile:
                store.give(id, paper, CalibrationKind::Profile, upload.bytes);
                return "The ICC profile is in use for this paper.";
            case Upload::Kind::InkModel:
                store.give(id, paper, CalibrationKind::InkModel, upload.bytes);
                return "The ink model is in use for this paper.";
            case Upload::Kind::Readings:
                // For readings, bytes already holds the fitted model as JSON and fit is set. The
                // model is held rather than given, so jobs keep their present calibration until
                // applyHeldFit.
                store.holdFit(id, paper, std::string(upload.bytes.begin(), upload.bytes.end()),
                              fitFigureLines(*upload.fit));
                return "The readings are fitted: see the figures, then apply the fit or discard it.";
        }
    } catch (const std::exception& error) {
        return std::string("Not used: ") + error.what() + ".";
    }
    return {};
}

std::string printChart(pappl_printer_t* printer, const char* user) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s/inkband-chart-XXXXXX", papplGetTempDir());
    const int fd = mkstemp(path);
    if (fd < 0) return "The chart cannot be printed: no temporary file.";
    const bool written = write(fd, kChartDocument.data(), kChartDocument.size()) == ssize_t(kChartDocument.size());
    close(fd);
    if (!written) {
        unlink(path);
        return "The chart cannot be printed: no room for its file.";
    }
    // Held from before the job exists until its id is in chartJobs. PAPPL may start the job on
    // another thread at once, and isCalibrationChartJob then waits for this lock; without it the
    // entry could be missed and the chart's file taken for an ordinary document.
    const std::lock_guard lock(chartJobsMutex);
    pappl_job_t* job = papplJobCreateWithFile(printer, user && *user ? user : "web-admin", "image/pwg-raster",
                                              kChartJobName, 0, nullptr, path);
    // With no job to own the file, it has to be removed here.
    if (!job) {
        unlink(path);
        return "The chart cannot be printed: the printer takes no job.";
    }
    chartJobs.emplace(papplPrinterGetID(printer), papplJobGetID(job));
    return "The chart is printing (job " + std::to_string(papplJobGetID(job)) +
           "). Measure it with its patch list, then upload the readings.";
}

// The order of the checks matters: PAPPL's form token is verified before the action is looked at,
// so no branch that prints or changes the store runs without it. The returned text becomes the
// page's banner.
std::string handleForm(pappl_client_t* client, pappl_printer_t* printer) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    const auto field = [&](const char* name) { return cupsGetOption(name, count, form); };
    std::string status;
    const char* action = field("action");
    const char* paper = field("paper");
    const int id = papplPrinterGetID(printer);
    CalibrationStore& store = CalibrationStore::shared();
    if (count == 0) {
        status = "Invalid form data.";
    } else if (!papplClientIsValidForm(client, count, form)) {
        status = "Invalid form submission.";
    } else if (action && std::string_view(action) == "chart") {
        // Handled before the paper check because the chart form sends no paper field.
        status = printChart(printer, papplClientGetUsername(client));
    } else if (!action || !paper || !isCalibratedPaper(paper)) {
        // The paper goes into file names in the store, so an unknown one stops here, before the
        // store is called. A missing action ends here too.
        status = "Choose a paper type.";
    } else if (std::string_view(action) == "upload") {
        status = uploadCalibration(printer, paper, field("file"));
    } else if (std::string_view(action) == "remove") {
        status = store.remove(id, paper) ? "Removed: this paper prints as before its calibration."
                                         : "There was no calibration to remove.";
    } else if (std::string_view(action) == "apply") {
        status = store.applyHeldFit(id, paper) ? "The fitted ink model is in use for this paper."
                                               : "There is no fit to apply.";
    } else if (std::string_view(action) == "discard") {
        store.discardHeldFit(id, paper);
        status = "The fit is discarded.";
    } else {
        status = "Unknown action.";
    }
    // action and paper point into these options, so they may not be used after this line.
    cupsFreeOptions(count, form);
    return status;
}

void hiddenField(pappl_client_t* client, const char* name, std::string_view value) {
    papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"%s\" value=\"%s\">", name,
                          std::string(value).c_str());
}

// A one-button form for `action` on `paper`.
void actionButton(pappl_client_t* client, const char* action, std::string_view paper, const char* label) {
    // PAPPL writes the token that handleForm checks into the form it starts here, so a form tag
    // written by hand would be refused. The form stays open until the closing tag below.
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    hiddenField(client, "action", action);
    hiddenField(client, "paper", paper);
    papplClientHTMLPrintf(client, "<input type=\"submit\" value=\"%s\"></form>\n", label);
}

std::string describe(const std::optional<StoredCalibration>& given) {
    if (!given) return "built-in ink model";
    if (given->kind == CalibrationKind::Profile)
        return "ICC profile (" + std::to_string(given->bytes.size()) + " bytes)";
    return "fitted ink model";
}

void showPapers(pappl_client_t* client, int id) {
    const CalibrationStore& store = CalibrationStore::shared();
    papplClientHTMLPuts(client,
                        "<table class=\"list\"><thead><tr><th>Paper</th><th>Color from</th><th>Profile (under this page's folder)</th>"
                        "<th></th></tr></thead><tbody>\n");
    for (const PaperWords& paper : kPaperWords) {
        // Asks for given, not forJob: a row tells what was set for that paper itself, and the
        // fallback has its own row. The Remove button appears on the same terms, since remove
        // takes the exact paper.
        const std::optional<StoredCalibration> given = store.given(id, paper.keyword);
        // The profile's address as text: applications fetch it, a person copies it.
        papplClientHTMLPrintf(client, "<tr><td>%s</td><td>%s</td><td><code>%s%s.icc</code></td><td>", paper.label,
                              describe(given).c_str(), kProfileFolder, std::string(paper.keyword).c_str());
        if (given) actionButton(client, "remove", paper.keyword, "Remove");
        papplClientHTMLPuts(client, "</td></tr>\n");
        // Read from the store on each view, not carried over from the upload, so the figures and
        // their buttons are there on later visits while the fit is held.
        if (const std::optional<std::vector<std::string>> figures = store.heldFigures(id, paper.keyword)) {
            papplClientHTMLPrintf(client, "<tr><td></td><td colspan=\"3\">A fit of readings waits for %s:<pre>",
                                  paper.label);
            for (const std::string& line : *figures) papplClientHTMLPrintf(client, "%s\n", line.c_str());
            papplClientHTMLPuts(client, "</pre>");
            actionButton(client, "apply", paper.keyword, "Apply the fit");
            actionButton(client, "discard", paper.keyword, "Discard the fit");
            papplClientHTMLPuts(client, "</td></tr>\n");
        }
    }
    papplClientHTMLPuts(client, "</tbody></table>\n");
}

void showUploadForm(pappl_client_t* client) {
    papplClientHTMLPuts(client, "<h3>Give a calibration</h3>\n<p>An ICC output profile of the printer, an ink "
                                "model (JSON from <code>inkband inkmodel --fit</code>), or the readings of the "
                                "chart below (CGATS, .ti3), which are fitted and shown before they are used.</p>\n");
    // The last argument asks for a multipart form, which a file upload needs.
    papplClientHTMLStartForm(client, papplClientGetURI(client), true);
    hiddenField(client, "action", "upload");
    papplClientHTMLPuts(client, "<select name=\"paper\">");
    for (const PaperWords& paper : kPaperWords)
        papplClientHTMLPrintf(client, "<option value=\"%s\">%s</option>", std::string(paper.keyword).c_str(),
                              paper.label);
    papplClientHTMLPuts(client, "</select> <input type=\"file\" name=\"file\" required> "
                                "<input type=\"submit\" value=\"Upload\"></form>\n");
}

void showChartForm(pappl_client_t* client, pappl_printer_t* printer) {
    papplClientHTMLPrintf(client,
                          "<h3>Measure the printer</h3>\n<p>The chart prints in mode %s on the loaded paper; "
                          "measure its patches with the patch list, and upload the readings above.</p>\n",
                          defaultModeOf(printer).name().c_str());
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    hiddenField(client, "action", "chart");
    papplClientHTMLPuts(client, "<input type=\"submit\" value=\"Print the chart\"></form>\n");
    if (fs::exists(chartTargetsFile(papplPrinterGetID(printer))))
        papplClientHTMLPrintf(client, "<p><a href=\"%s\">The patch list of the last chart (.ti2)</a></p>\n",
                              printerPath(printer, kChartTargetsPath).c_str());
}

bool calibrationPage(pappl_client_t* client, void* data) {
    // On refusal PAPPL has already sent its own answer, so true reports the request as handled.
    // This must stay ahead of handleForm, which changes calibrations and prints.
    if (!papplClientHTMLAuthorize(client)) return true;
    pappl_printer_t* printer = printerOf(client, data);
    if (!printer) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    std::string status;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) status = handleForm(client, printer);
    papplClientHTMLPrinterHeader(client, printer, "Calibration", 0, nullptr, nullptr);
    // The status can hold exception text. papplClientHTMLPrintf escapes such values, while
    // papplClientHTMLPuts sends its string as it is.
    if (!status.empty()) papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", status.c_str());
    papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n<p>Each paper prints with its own "
                                "calibration, else with the one for any other paper, else with the built-in ink "
                                "model. Applications soft-proof with the profiles listed.</p>\n");
    showPapers(client, papplPrinterGetID(printer));
    showUploadForm(client);
    showChartForm(client, printer);
    papplClientHTMLPuts(client, "</div></div>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

// The header announces bytes.size() as the length, so exactly that many bytes must follow it.
bool sendBytes(pappl_client_t* client, const char* type, std::span<const uint8_t> bytes) {
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, type, 0, bytes.size())) return false;
    httpWrite2(papplClientGetHTTP(client), reinterpret_cast<const char*>(bytes.data()), bytes.size());
    httpFlushWrite(papplClientGetHTTP(client));
    return true;
}

bool profileResource(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = printerOf(client, data);
    if (!printer) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    const std::string_view paper = kCalibratedPapers[paperOf(data)];
    try {
        // forJob gives the profile the same fallback as printing: with only "any" calibrated,
        // icc/stationery.icc comes from that calibration. The mode is the current default, so the
        // served profile can change when the defaults do.
        const auto profile =
            publishedProfile(CalibrationStore::shared().forJob(papplPrinterGetID(printer), paper), defaultModeOf(printer));
        return sendBytes(client, "application/vnd.iccprofile", *profile);
    } catch (const std::exception& error) {
        papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Cannot make the profile for %s: %s",
                       std::string(paper).c_str(), error.what());
        return papplClientRespond(client, HTTP_STATUS_SERVER_ERROR, nullptr, nullptr, 0, 0);
    }
}

bool chartTargetsResource(pappl_client_t* client, void* data) {
    if (!papplClientHTMLAuthorize(client)) return true;
    // The file name follows from the id alone, so no printer is looked up. Until a chart has left
    // its list, the open fails and the answer is 404.
    std::ifstream in(chartTargetsFile(printerIdOf(data)), std::ios::binary);
    if (!in) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    return sendBytes(client, "text/plain", bytes);
}

}  // namespace

void addCalibrationPages(pappl_printer_t* printer, void* /*data*/) {
    pappl_system_t* system = papplPrinterGetSystem(printer);
    const int id = papplPrinterGetID(printer);
    const std::string page = printerPath(printer, kPagePath);
    papplSystemAddResourceCallback(system, page.c_str(), "text/html", calibrationPage, resourceData(id));
    papplPrinterAddLink(printer, "Calibration", page.c_str(), PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
    papplSystemAddResourceCallback(system, printerPath(printer, kChartTargetsPath).c_str(), "text/plain",
                                   chartTargetsResource, resourceData(id));
    // The index comes back to profileResource through paperOf and is used there unchecked, so both
    // must use this array. Index 2 is served at icc/photographic-glossy.icc.
    for (size_t paper = 0; paper < std::size(kCalibratedPapers); ++paper) {
        const std::string path =
            printerPath(printer, (std::string(kProfileFolder) + std::string(kCalibratedPapers[paper]) + ".icc").c_str());
        papplSystemAddResourceCallback(system, path.c_str(), "application/vnd.iccprofile", profileResource,
                                       resourceData(id, paper));
    }
}

void addIccProfilesAttribute(ipp_t* attributes) {
    ipp_attribute_t* list = nullptr;
    for (const PaperWords& paper : kPaperWords) {
        ipp_t* profile = ippNew();
        ippAddString(profile, IPP_TAG_ZERO, IPP_TAG_NAME, "profile-name", nullptr, paper.label);
        ippAddString(profile, IPP_TAG_ZERO, IPP_TAG_URI, "profile-url", nullptr,
                     (kProfileFolder + std::string(paper.keyword) + ".icc").c_str());
        // The first profile creates the attribute and later ones append, as ippGetCount is the
        // index just past the last value: 1 for the second paper. list is passed by address
        // because ippSetCollection may move the attribute.
        if (list) ippSetCollection(attributes, &list, ippGetCount(list), profile);
        else list = ippAddCollection(attributes, IPP_TAG_PRINTER, "printer-icc-profiles", profile);
        // The attribute keeps its own reference to the collection, so this drops only ours.
        ippDelete(profile);
    }
}

// True only once for a job, since finding the entry erases it. The caller must act on that first
// answer; a second call would say no, and the chart would be handled as an ordinary document.
bool isCalibrationChartJob(pappl_job_t* job) {
    const std::lock_guard lock(chartJobsMutex);
    return chartJobs.erase({papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)}) != 0;
}

std::string chartTargetsFileOf(pappl_job_t* job) { return chartTargetsFile(papplPrinterGetID(papplJobGetPrinter(job))); }

}  // namespace inkband::printerapp
