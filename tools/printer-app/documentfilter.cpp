/*
 * Decides how each spooled document is printed and hands it to the matching image, PDF, raster,
 * test page or chart code. filterDocument and printSpooledDocument, the two ways in from PAPPL,
 * meet in printDocument, which picks out the application's own jobs first and then goes by the
 * file's leading bytes. registerDocumentFilters belongs at start-up, as it also sets the PDF
 * switch that printDocument and typeByContent read.
 */
#include "documentfilter.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "calibrationweb.h"
#include "host/image/image.h"
#include "jobcontrol.h"
#include "pdffilter.h"
#include "rasterjob.h"
#include "sniff.h"

namespace inkband::printerapp {
namespace {

// Atomic because PAPPL's threads may read it while it is set.
std::atomic<bool> pdfAccepted{true};

// The types PAPPL hands to our filter (PWG raster comes to
// printSpooledDocument); Apple raster only when a client sent something else
// as it, since true raster is streamed.
constexpr const char* kFilteredTypes[] = {"image/jpeg", "image/png", "image/tiff", "image/urf"};
constexpr const char* kPdfType = "application/pdf";

// A file descriptor closed on destruction.
struct FileHandle {
    int fd;
    // A failed open leaves fd at -1, which the caller must check. O_CLOEXEC keeps the descriptor
    // out of programs started meanwhile.
    explicit FileHandle(const char* path) : fd(open(path, O_RDONLY | O_CLOEXEC)) {}
    ~FileHandle() {
        if (fd >= 0) close(fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
};

struct Head {
    std::array<uint8_t, kSniffBytes> bytes{};
    size_t size = 0;
    std::span<const uint8_t> span() const { return std::span(bytes).first(size); }
};

Head readHead(int fd) {
    Head head;
    while (head.size < head.bytes.size()) {
        // pread leaves the file offset at 0, so printRasterStream can read the same descriptor
        // from the start. Short reads are continued; an empty file gives a head of size 0.
        const ssize_t got = pread(fd, head.bytes.data() + head.size, head.bytes.size() - head.size, off_t(head.size));
        if (got <= 0) break;
        head.size += size_t(got);
    }
    return head;
}

using PrintOptions = std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)>;

PrintOptions optionsOf(pappl_job_t* job) {
    pappl_pr_driver_data_t driver;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &driver);
    // No page has been read yet, so INT_MAX is passed as the page count. A driver with a colour
    // speed above 0 gets colour options.
    return PrintOptions(papplJobCreatePrintOptions(job, INT_MAX, driver.ppm_color > 0), papplJobDeletePrintOptions);
}

// The images the print command's loader reads by rows.
bool isImage(DocumentKind kind) {
    return kind == DocumentKind::Jpeg || kind == DocumentKind::Png || kind == DocumentKind::Tiff;
}

bool printImage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, DocumentKind kind) {
    const char* path = papplJobGetFilename(job);
    host::Image header;
    try {
        // Opened here for the header alone, so that an unreadable image ends the job with a clear
        // message before any page starts. printImagePages gets the path, not this reader.
        header = host::openImageRows(path)->header();
    } catch (const std::exception& error) {
        endJobWith(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                   "the document is " + std::string(describeKind(kind)) + " that cannot be read: " + error.what());
        return false;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Image of %d x %d pixels%s.", header.width, header.height,
                header.iccProfile.bytes.empty() ? "" : " with an embedded ICC profile");
    return printImagePages(job, options, device, path);
}

bool refuse(pappl_job_t* job, const std::string& why) {
    endJobWith(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, why);
    return false;
}

std::string unprintable(DocumentKind kind, const Head& head, const char* declared) {
    std::string what = "the document (sent as " + std::string(declared) + ") is " + std::string(describeKind(kind));
    if (kind == DocumentKind::Unknown) what += " (its first bytes: " + hexHead(head.span()) + ")";
    return what + ", which this printer cannot print";
}

// The test page's job file: a file of ours in PAPPL's temporary folder
// (where no client's document goes; PAPPL removes it with the job). Its
// content only says what it is: the page is drawn for the job's mode.
std::string testPagePrefix() { return std::string(papplGetTempDir()) + "/inkband-test-page-"; }

// Goes by the path, not the content, so makeTestPageFile must build its names from the same
// prefix.
bool isTestPage(const char* path) { return path && std::string_view(path).starts_with(testPagePrefix()); }

bool printDocument(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    // The application's own jobs come before the sniffing, because their files hold just a line of
    // text and not the page to print.
    if (isTestPage(papplJobGetFilename(job))) return printTestPage(job, options, device);
    // Asking also forgets the job, so this must be the only call for it.
    if (isCalibrationChartJob(job)) return printCalibrationChart(job, options, device, chartTargetsFileOf(job));
    const FileHandle file(papplJobGetFilename(job));
    if (file.fd < 0) {
        endJobWith(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "cannot open the spooled document");
        return false;
    }
    const Head head = readHead(file.fd);
    const DocumentKind kind = sniffDocument(head.span());
    const char* declared = papplJobGetFormat(job) ? papplJobGetFormat(job) : "no type";
    if (mimeTypeOf(kind) != declared && !mimeTypeOf(kind).empty())
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The document sent as %s is %s: printed as such.", declared,
                    std::string(describeKind(kind)).c_str());
    switch (kind) {
        case DocumentKind::Jpeg:
        case DocumentKind::Png:
        case DocumentKind::Tiff:
            return printImage(job, options, device, kind);
        case DocumentKind::Pdf:
            // Leaving out the PDF filter does not stop a PDF sent under another type, which is
            // refused here.
            if (!pdfAccepted) return refuse(job, unprintable(kind, head, declared) + " (PDF is turned off)");
            return printPdf(job, options, device);
        case DocumentKind::PwgRaster:
        case DocumentKind::CupsRaster:
        case DocumentKind::AppleRaster:
            return printRasterStream(job, options, device, file.fd);
        default:
            return refuse(job, unprintable(kind, head, declared));
    }
}

bool filterDocument(pappl_job_t* job, pappl_device_t* device, void* /*data*/) {
    const PrintOptions options = optionsOf(job);
    return printDocument(job, options.get(), device);
}

// Documents sent as application/octet-stream that PAPPL's own typing misses
// (a JPEG whose first segment is not an APPn one).
const char* typeByContent(const unsigned char* header, size_t size, void* /*data*/) {
    const DocumentKind kind = sniffDocument(std::span(header, size));
    // PAPPL takes the result as a C string, so mimeTypeOf must return views of null-terminated
    // text that outlives the call.
    if (isImage(kind) || (kind == DocumentKind::Pdf && pdfAccepted))
        return mimeTypeOf(kind).data();
    return nullptr;
}

}  // namespace

void registerDocumentFilters(pappl_system_t* system, bool acceptPdf) {
    pdfAccepted = acceptPdf;
    for (const char* type : kFilteredTypes)
        papplSystemAddMIMEFilter(system, type, "image/pwg-raster", filterDocument, nullptr);
    // Without PDF, clients send raster (CUPS sends Apple raster).
    if (acceptPdf) papplSystemAddMIMEFilter(system, kPdfType, "image/pwg-raster", filterDocument, nullptr);
    papplSystemSetMIMECallback(system, typeByContent, nullptr);
}

bool printSpooledDocument(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    const int counted = papplJobGetImpressionsCompleted(job);
    const bool printed = printDocument(job, options, device);
    // PAPPL counts an impression for the whole file when this succeeds; the
    // pages printed have counted themselves.
    if (printed && papplJobGetImpressionsCompleted(job) > counted) papplJobSetImpressionsCompleted(job, -1);
    return printed;
}

const char* makeTestPageFile(pappl_printer_t* printer, char* buffer, size_t size) {
    const std::string path = testPagePrefix() + "XXXXXX";
    // Equal sizes are refused too, as the ending null needs a byte: /tmp/inkband-test-page-XXXXXX
    // has 29 characters and needs a buffer of 30.
    if (path.size() >= size) return nullptr;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    const int fd = mkstemp(buffer);
    constexpr std::string_view kContent = "inkband test page\n";
    const bool written = fd >= 0 && write(fd, kContent.data(), kContent.size()) == ssize_t(kContent.size());
    if (fd >= 0) close(fd);
    if (!written) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Cannot write the test page's job file %s.", buffer);
        if (fd >= 0) unlink(buffer);
        return nullptr;
    }
    return buffer;
}

}  // namespace inkband::printerapp
