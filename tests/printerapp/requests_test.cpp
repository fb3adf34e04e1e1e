// Whatever a client sends besides documents: requests nested or sized to
// exhaust the reader, settings outside what the printer supports (through
// IPP and the web forms), a state file written by hand, jobs that never get
// their document and more jobs than the printer keeps. Each is refused or
// ended with a reason, the server stays up, a good job prints afterwards and
// the state it saves loads again.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appserver.h"
#include "documents.h"
#include "stream/stream.h"

namespace inkband::printerapp_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPrinter = "hostile";
constexpr const char* kPrinterPath = "/ipp/print/hostile";
constexpr const char* kWebPath = "/hostile";  // the printer's web pages
// Good jobs print on A5, to keep the run short.
constexpr const char* kSmallPaper = "ATTR keyword media iso_a5_148x210mm";

// ---- Raw HTTP ------------------------------------------------------------------

// Whether `response` holds a whole HTTP response: the server keeps the
// connection open for the next request.
bool complete(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::string headers = response.substr(0, end);
    if (headers.find("chunked") != std::string::npos) return response.ends_with("\r\n0\r\n\r\n");
    const size_t length = headers.find("Content-Length: ");
    return length != std::string::npos &&
           response.size() - end - 4 >= std::stoul(headers.substr(length + std::strlen("Content-Length: ")));
}

// Sends `request` on a connection of its own and reads the response, until
// the server closes the connection or `timeout` passes. A server that stops reading (a refused
// request) may reset the connection: what was read until then is returned.
std::string httpExchange(int port, const std::string& request, std::chrono::seconds timeout = 30s) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        return "";
    }
    timeval wait{timeout.count(), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    std::string response;
    char buffer[65536];
    for (ssize_t n; !complete(response) && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        response.append(buffer, size_t(n));
    close(fd);
    return response;
}

std::string post(int port, const std::string& path, const std::string& type, const std::string& body) {
    return httpExchange(port, "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\nConnection: close\r\n\r\n" + body);
}

std::string get(int port, const std::string& path) {
    return httpExchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\n\r\n");
}

// The body of an HTTP response, its chunks joined.
std::string bodyOf(const std::string& response) {
    const size_t start = response.find("\r\n\r\n");
    if (start == std::string::npos) return "";
    std::string body = response.substr(start + 4);
    if (response.substr(0, start).find("chunked") == std::string::npos) return body;
    std::string joined;
    for (size_t at = 0;;) {
        const size_t line = body.find("\r\n", at);
        if (line == std::string::npos) break;
        const size_t size = std::stoul(body.substr(at, line - at), nullptr, 16);
        if (size == 0) break;
        joined += body.substr(line + 2, size);
        at = line + 2 + size + 2;
    }
    return joined;
}

// ---- IPP encoding --------------------------------------------------------------

std::string be16(size_t n) { return {char(n >> 8), char(n)}; }
std::string be32(uint32_t n) { return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; }

enum Tag : uint8_t {
    kOperationGroup = 0x01,
    kJobGroup = 0x02,
    kEnd = 0x03,
    kPrinterGroup = 0x04,
    kInteger = 0x21,
    kEnum = 0x23,
    kBeginCollection = 0x34,
    kEndCollection = 0x37,
    kName = 0x42,
    kKeyword = 0x44,
    kUri = 0x45,
    kCharset = 0x47,
    kLanguage = 0x48,
    kMimeType = 0x49,
    kMemberName = 0x4A,
};

std::string value(Tag tag, const std::string& name, const std::string& bytes) {
    return char(tag) + be16(name.size()) + name + be16(bytes.size()) + bytes;
}
std::string keyword(const std::string& name, const std::string& text) { return value(kKeyword, name, text); }
std::string enumValue(const std::string& name, int32_t n) { return value(kEnum, name, be32(uint32_t(n))); }
std::string integer(const std::string& name, int32_t n) { return value(kInteger, name, be32(uint32_t(n))); }

// A collection of (member name, member value encoded without a name).
using Members = std::vector<std::pair<std::string, std::string>>;
std::string collection(const std::string& name, const Members& members) {
    std::string bytes = value(kBeginCollection, name, "");
    for (const auto& [member, encoded] : members) bytes += value(kMemberName, "", member) + encoded;
    return bytes + value(kEndCollection, "", "");
}

// media-col holding media-col holding ... `depth` levels in all.
std::string nestedMediaCol(int depth) {
    std::string bytes = value(kBeginCollection, "media-col", "");
    for (int level = 1; level < depth; ++level)
        bytes += value(kMemberName, "", "media-col") + value(kBeginCollection, "", "");
    for (int level = 0; level < depth; ++level) bytes += value(kEndCollection, "", "");
    return bytes;
}

constexpr uint16_t kPrintJob = 0x0002, kValidateJob = 0x0004, kCreateJob = 0x0005, kSendDocument = 0x0006,
                   kSetPrinterAttributes = 0x0013;

// A request to the printer by `user`; `groups` follow the operation
// attributes (a group tag, then its attributes).
std::string ippRequestBytes(int port, uint16_t operation, const std::string& groups,
                            const std::string& user = "hostile", const std::string& operationExtra = "") {
    const std::string uri = "ipp://127.0.0.1:" + std::to_string(port) + kPrinterPath;
    return std::string("\x02\x00", 2) + be16(operation) + be32(1) + char(kOperationGroup) +
           value(kCharset, "attributes-charset", "utf-8") + value(kLanguage, "attributes-natural-language", "en") +
           value(kUri, "printer-uri", uri) + value(kName, "requesting-user-name", user) + operationExtra + groups +
           char(kEnd);
}

struct IppAnswer {
    std::string http;   // the whole HTTP response
    int status = -1;    // the IPP status code, -1 when there is none
    int jobId = 0;      // job-id of the response, 0 when none
};

// The IPP status and job-id of the HTTP response `http`.
IppAnswer answerOf(std::string http) {
    IppAnswer answer;
    answer.http = std::move(http);
    const std::string body = bodyOf(answer.http);
    if (answer.http.rfind("HTTP/1.1 200", 0) == 0 && body.size() >= 8)
        answer.status = (uint8_t(body[2]) << 8) | uint8_t(body[3]);
    const std::string jobId = value(kInteger, "job-id", "").substr(0, 9) + be16(4);
    if (const size_t at = body.find(jobId); at != std::string::npos && at + jobId.size() + 4 <= body.size()) {
        const std::string n = body.substr(at + jobId.size(), 4);
        answer.jobId = int((uint8_t(n[0]) << 24) | (uint8_t(n[1]) << 16) | (uint8_t(n[2]) << 8) | uint8_t(n[3]));
    }
    return answer;
}

IppAnswer sendIpp(int port, const std::string& request, const std::string& document = "") {
    return answerOf(post(port, kPrinterPath, "application/ipp", request + document));
}

constexpr int kOk = 0x0000;
constexpr int kAttributesOrValuesNotSupported = 0x040B;
constexpr int kTooManyJobs = 0x050B;

// ---- Checks ----------------------------------------------------------------------

struct Fixture {
    AppServer server;
    fs::path jpeg;
    int goodJobs = 0;

    explicit Fixture(const std::vector<std::string>& options = {}) : server(options) {
        server.addPrinter(kPrinter, "inkband_c0");
        jpeg = server.dir() / "docs" / "good.jpg";
        drawSample("jpeg", jpeg);
    }

    // A JPEG that names no setting prints whole with the printer's defaults.
    void expectAGoodJobPrints() {
        ASSERT_TRUE(server.alive()) << server.errors();
        const std::string name = "good_" + std::to_string(++goodJobs);
        const JobEnd good = server.print(kPrinter, jpeg, "image/jpeg", name, {kSmallPaper});
        EXPECT_EQ(good.state, "completed") << good.output << server.log();
        const stream::DecodedStream decoded = stream::decodeStream(cups_test::readBytes(server.outputOf(name)));
        EXPECT_TRUE(decoded.ok() && decoded.pages.size() == 1);
    }

    // The printer's attributes pass ipptool's checks of their syntax, and
    // its defaults are values it supports.
    void expectValidPrinterAttributes() {
        const fs::path test = server.dir() / "docs" / "attributes.test";
        cups_test::writeFile(test, ippRequest("Printer attributes", "Get-Printer-Attributes",
                                              "  STATUS successful-ok\n"
                                              "  EXPECT print-quality-default OF-TYPE enum WITH-VALUE >2\n"
                                              "  EXPECT print-quality-default WITH-VALUE <6\n"
                                              "  EXPECT orientation-requested-default WITH-VALUE <8\n"
                                              "  EXPECT inkband-ink-default WITH-VALUE-FROM inkband-ink-supported\n"
                                              "  EXPECT print-rendering-intent-default "
                                              "WITH-VALUE-FROM print-rendering-intent-supported\n"
                                              "  EXPECT media-default WITH-VALUE-FROM media-supported\n"
                                              "  EXPECT printer-dns-sd-name\n"));
        const cups_test::RunResult result = server.ipptool(kPrinter, {}, test, 60s);
        EXPECT_EQ(result.exitCode, 0) << cups_test::describe(result) << result.out;
    }
};

// ---- Requests that exhaust the reader ------------------------------------------

struct ReaderCase {
    const char* name;
    std::string groups;
    const char* refusal;  // in the log; nullptr: answered as IPP
};

TEST(PrinterAppRequests, RequestsBeyondTheReadersBoundsAreRefusedBeforeTheyAreParsed) {
    Fixture f;
    std::string manyValues = keyword("requested-attributes", "all");
    for (int i = 0; i < 20000; ++i) manyValues += keyword("", "all");
    std::string large;
    for (int i = 0; i < 40; ++i) large += value(kName, "job-name", std::string(30000, 'x'));
    const ReaderCase cases[] = {
        // The reproduced fault: libcups recursed once per level and the
        // stack overflowed (a segmentation fault in the release build).
        {"media-col nested 10,000 deep", char(kJobGroup) + nestedMediaCol(10000), "collections nested too deep"},
        {"media-col nested 17 deep", char(kJobGroup) + nestedMediaCol(17), "collections nested too deep"},
        {"20,000 values", char(kJobGroup) + manyValues, "too many attribute values"},
        {"1.2 MB of attributes", char(kJobGroup) + large, "attributes larger than 1 MiB"},
        // Real collections nest a few levels: they are read and answered.
        {"media-col nested 4 deep", char(kJobGroup) + nestedMediaCol(4), nullptr},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const IppAnswer answer = sendIpp(f.server.port(), ippRequestBytes(f.server.port(), kValidateJob, c.groups));
        ASSERT_TRUE(f.server.alive()) << f.server.errors();
        if (c.refusal) {
            EXPECT_EQ(answer.status, -1) << answer.http.substr(0, 200);
            EXPECT_NE(f.server.log().find(std::string("IPP request refused: ") + c.refusal), std::string::npos);
        } else {
            EXPECT_NE(answer.status, -1) << answer.http.substr(0, 200);
        }
    }
    f.expectAGoodJobPrints();
    expectNoSanitizerReport(f.server);
}

// ---- Settings through IPP ---------------------------------------------------------

struct SettingCase {
    const char* name;
    std::string attribute;  // in the printer group of Set-Printer-Attributes
};

std::vector<SettingCase> unsupportedSettings() {
    return {
        // The reproduced faults: NULL dereferences in PAPPL's media import.
        {"media-col-ready of an unknown size",
         collection("media-col-ready", {{"media-size-name", keyword("", "../../etc")}})},
        {"media-col-default of 0 x 0",
         collection("media-col-default",
                    {{"media-size", collection("", {{"x-dimension", integer("", 0)}, {"y-dimension", integer("", 0)}})}})},
        // Stored, and every later job read an invalid ipp_quality_t.
        {"print-quality-default 99", enumValue("print-quality-default", 99)},
        {"print-quality-default -1", enumValue("print-quality-default", -1)},
        {"inkband-ink-default a path", keyword("inkband-ink-default", "../../etc")},
        {"inkband-ink-default 2,000 characters", keyword("inkband-ink-default", std::string(2000, 'k'))},
        {"inkband-ink-default invalid UTF-8", keyword("inkband-ink-default", "\xC3\x28\xFF")},
        {"inkband-ink-default as an integer", integer("inkband-ink-default", 3)},
        {"print-rendering-intent-default bogus", keyword("print-rendering-intent-default", "bogus")},
        {"printer-geo-location of NaN", value(kUri, "printer-geo-location", "geo:nan,0")},
        // Ignored while the answer said saved.
        {"orientation-requested-default 999", enumValue("orientation-requested-default", 999)},
        {"media-default a path", keyword("media-default", "../../etc")},
        {"media-ready a path", keyword("media-ready", "../../etc")},
        {"print-content-optimize-default bogus", keyword("print-content-optimize-default", "bogus")},
    };
}

TEST(PrinterAppRequests, UnsupportedSettingsAreRefusedAndNeverStored) {
    Fixture f;
    for (const SettingCase& c : unsupportedSettings()) {
        SCOPED_TRACE(c.name);
        const IppAnswer answer = sendIpp(
            f.server.port(), ippRequestBytes(f.server.port(), kSetPrinterAttributes, char(kPrinterGroup) + c.attribute));
        EXPECT_EQ(answer.status, kAttributesOrValuesNotSupported) << answer.http.substr(0, 300);
        f.expectAGoodJobPrints();
    }
    // A supported value is still taken.
    const IppAnswer good = sendIpp(f.server.port(), ippRequestBytes(f.server.port(), kSetPrinterAttributes,
                                                                   char(kPrinterGroup) +
                                                                       enumValue("print-quality-default", 5)));
    EXPECT_EQ(good.status, kOk) << good.http.substr(0, 300);
    f.expectValidPrinterAttributes();
    f.server.restart();
    const std::string state = cups_test::readFile(f.server.stateFile());
    EXPECT_NE(state.find("print-quality-default high"), std::string::npos) << state;
    for (const char* stored : {"../../etc", "bogus", "nan", "kkkk", "999"})
        EXPECT_EQ(state.find(stored), std::string::npos) << stored << "\n" << state;
    f.expectValidPrinterAttributes();
    f.expectAGoodJobPrints();
    expectNoSanitizerReport(f.server);
}

// ---- Settings through the web forms --------------------------------------------------

// The form's session token, from the page that holds the form.
std::string sessionToken(int port, const std::string& page) {
    const std::string html = bodyOf(get(port, page));
    const std::string marker = "name=\"session\" value=\"";
    const size_t at = html.find(marker);
    if (at == std::string::npos) return "";
    return html.substr(at + marker.size(), html.find('"', at + marker.size()) - at - marker.size());
}

struct FormCase {
    const char* name;
    const char* page;  // under the printer's path
    std::string fields;
};

TEST(PrinterAppRequests, UnsupportedFormValuesAreRefusedOnThePage) {
    Fixture f;
    const FormCase cases[] = {
        {"print-quality abc", "/printing", "print-quality=abc"},
        {"orientation-requested 999", "/printing", "orientation-requested=999"},
        {"inkband-ink a path", "/printing", "inkband-ink=..%2F..%2Fetc"},
        {"geo-location nan, inf", "/config", "geo_location_lat=nan&geo_location_lon=inf"},
        {"geo-location beyond the poles", "/config", "geo_location_lat=95&geo_location_lon=10"},
        {"DNS-SD name of 1,000 characters", "/config", "dns_sd_name=" + std::string(1000, 'n')},
        {"empty DNS-SD name", "/config", "dns_sd_name="},
        {"DNS-SD name of invalid UTF-8", "/config", "dns_sd_name=%C3%28"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = std::string(kWebPath) + c.page;
        const std::string token = sessionToken(f.server.port(), page);
        ASSERT_FALSE(token.empty());
        const std::string response =
            post(f.server.port(), page, "application/x-www-form-urlencoded", "session=" + token + "&" + c.fields);
        EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response.substr(0, 200);
        const std::string html = bodyOf(response);
        EXPECT_EQ(html.find("Changes saved."), std::string::npos) << html;
        EXPECT_TRUE(html.find("Bad printer defaults.") != std::string::npos ||
                    html.find("Invalid form data.") != std::string::npos)
            << html;
        f.expectAGoodJobPrints();
    }
    // A form without a body is answered.
    const std::string empty = post(f.server.port(), std::string(kWebPath) + "/printing",
                                   "application/x-www-form-urlencoded", "");
    EXPECT_EQ(empty.rfind("HTTP/1.1 ", 0), 0u) << empty;
    f.expectValidPrinterAttributes();
    f.server.restart();
    f.expectValidPrinterAttributes();
    f.expectAGoodJobPrints();
    expectNoSanitizerReport(f.server);
}

// ---- A state file written by hand -------------------------------------------------------

// Replaces the line of the state file that starts with `key` by `line`.
void replaceLine(std::string& state, const std::string& key, const std::string& line) {
    size_t at = state.find("\n" + key + " ");
    if (at == std::string::npos) at = state.find("\n" + key + "\n");
    ASSERT_NE(at, std::string::npos) << key << "\n" << state;
    state.replace(at + 1, state.find('\n', at + 1) - at - 1, line);
}

TEST(PrinterAppRequests, UnsupportedValuesOfTheStateFileAreRepairedOnLoad) {
    Fixture f;
    f.server.restart([&] {
        std::string state = cups_test::readFile(f.server.stateFile());
        replaceLine(state, "print-quality-default", "print-quality-default 99");
        replaceLine(state, "orientation-requested-default", "orientation-requested-default 999");
        replaceLine(state, "inkband-ink-default", "inkband-ink-default ../../etc");
        replaceLine(state, "print-rendering-intent-default", "print-rendering-intent-default bogus");
        replaceLine(state, "DNSSDName hostile", "DNSSDName " + std::string(1000, 'n') + "\nGeolocation geo:nan,inf");
        cups_test::writeFile(f.server.stateFile(), state);
    });
    // The reproduced fault: every job read the stored quality 99 (UBSan).
    f.expectAGoodJobPrints();
    // (The log is written behind: read once a job has printed.)
    for (const char* repaired : {"print-quality-default", "orientation-requested-default", "inkband-ink-default",
                                 "print-rendering-intent-default"})
        EXPECT_NE(f.server.log().find(std::string("The state file's ") + repaired + " is not supported"),
                  std::string::npos)
            << repaired << "\n" << f.server.log();
    EXPECT_NE(f.server.log().find("Unsupported DNS-SD name ignored."), std::string::npos);
    EXPECT_NE(f.server.log().find("Unsupported geo-location ignored."), std::string::npos);
    f.expectValidPrinterAttributes();
    f.server.restart();
    f.expectValidPrinterAttributes();
    expectNoSanitizerReport(f.server);
}

// ---- Jobs without a document, and too many jobs -------------------------------------------

TEST(PrinterAppRequests, JobsWithoutADocumentEndAndTheJobsWaitingAreBounded) {
    constexpr int kPerPrinter = 4, kPerUser = 2;
    // Shorter than the default 60 s, long enough for the requests below to
    // find the jobs still waiting.
    constexpr std::chrono::seconds kDocumentTimeOut{15};
    const std::string timeOut = std::to_string(kDocumentTimeOut.count());
    Fixture f({"max-waiting-jobs=" + std::to_string(kPerPrinter),
               "max-waiting-jobs-per-user=" + std::to_string(kPerUser), "multiple-operation-time-out=" + timeOut});
    const int port = f.server.port();
    const auto createJob = [&](const std::string& user) {
        return sendIpp(port, ippRequestBytes(port, kCreateJob, "", user));
    };
    std::vector<int> waiting;
    for (const char* user : {"ann", "ann", "bob"}) {
        const IppAnswer job = createJob(user);
        ASSERT_EQ(job.status, kOk) << job.http.substr(0, 200);
        waiting.push_back(job.jobId);
    }
    EXPECT_EQ(createJob("ann").status, kTooManyJobs);  // her limit
    // A document refused for a malformed last-document leaves its job waiting.
    const IppAnswer refused = sendIpp(
        port, ippRequestBytes(port, kSendDocument, "", "bob",
                              integer("job-id", waiting.back()) + integer("last-document", 7) +
                                  value(kMimeType, "document-format", "image/jpeg")),
        cups_test::readFile(f.jpeg));
    EXPECT_NE(refused.status, kOk);
    waiting.push_back(createJob("bob").jobId);
    EXPECT_EQ(createJob("cid").status, kTooManyJobs);  // the printer's limit
    const JobEnd printJob = f.server.print(kPrinter, f.jpeg, "image/jpeg", "refused", {}, 60s,
                                           "server-error-too-many-jobs");
    EXPECT_TRUE(printJob.answered) << printJob.output;
    EXPECT_EQ(printJob.id, 0);

    // The printer tells clients the time-out it keeps.
    const fs::path test = f.server.dir() / "docs" / "timeout.test";
    cups_test::writeFile(test, ippRequest("Time-out", "Get-Printer-Attributes",
                                          "  STATUS successful-ok\n"
                                          "  EXPECT multiple-operation-time-out OF-TYPE integer WITH-VALUE " +
                                              timeOut + "\n"));
    const cups_test::RunResult attributes = f.server.ipptool(kPrinter, {}, test, 60s);
    EXPECT_EQ(attributes.exitCode, 0) << cups_test::describe(attributes) << attributes.out;

    // Jobs are looked at every 5 s. (Their owners, not this test's user, may
    // ask their state.)
    for (const int id : waiting) {
        SCOPED_TRACE(id);
        const std::string aborted =
            "[Job " + std::to_string(id) + "] Aborted: no document within " + timeOut + " seconds.";
        EXPECT_TRUE(cups_test::waitFor([&] { return f.server.log().find(aborted) != std::string::npos; },
                                       kDocumentTimeOut + 60s));
    }
    f.expectAGoodJobPrints();
    expectNoSanitizerReport(f.server);
}

// A client that stops sending in the middle of its document (the
// connection left open): the server's read times out, and what arrived is
// not printed as if it were the whole document.
TEST(PrinterAppRequests, ADocumentWhoseClientStopsSendingIsNotPrinted) {
    Fixture f;
    const int port = f.server.port();
    const std::string jpeg = cups_test::readFile(f.jpeg);
    const std::string body =
        ippRequestBytes(port, kPrintJob, "", "hostile",
                        value(kName, "job-name", "stalled") + value(kMimeType, "document-format", "image/jpeg")) +
        jpeg.substr(0, jpeg.size() / 2);
    std::ostringstream chunk;
    chunk << std::hex << body.size() << "\r\n" << body << "\r\n";  // and no last chunk
    const IppAnswer answer = answerOf(httpExchange(
        port,
        "POST " + std::string(kPrinterPath) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nContent-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk.str(),
        180s));
    EXPECT_NE(answer.status, kOk) << answer.http.substr(0, 300);
    EXPECT_FALSE(fs::exists(f.server.outputOf("stalled")));
    EXPECT_NE(f.server.log().find("The document ended early"), std::string::npos) << f.server.log();
    f.expectAGoodJobPrints();
    expectNoSanitizerReport(f.server);
}

// A number option out of its range stops the server before it starts, with
// a message naming the option (a time-out of 0 would abort every Create-Job).
TEST(PrinterAppRequests, NumberOptionsOutOfRangeStopTheServer) {
    const std::string options[] = {"multiple-operation-time-out=0", "multiple-operation-time-out=86401",
                                   "job-time-limit=-1", "max-waiting-jobs=abc", "max-waiting-jobs-per-user="};
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        cups_test::TempDir dir;
        cups_test::RunOptions run;
        run.env = appEnvironment(dir.path());
        run.timeout = 60s;
        const cups_test::RunResult result = cups_test::run(
            {appPath(), "server", "-o", "server-port=0", "-o", "listen-hostname=127.0.0.1", "-o",
             "spool-directory=" + (dir / "spool").string(), "-o", "state-file=" + (dir / "state").string(), "-o",
             "log-file=" + (dir / "log").string(), "-o", "no-tls=true", "-o", option},
            run);
        EXPECT_EQ(result.exitCode, 1) << cups_test::describe(result);
        const std::string named = "bad " + option.substr(0, option.find('=')) + " '";
        EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace inkband::printerapp_test
