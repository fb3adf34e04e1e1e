// The printer application's request path: each input is the whole of what
// one client sends on one connection (request lines, headers, bodies; several
// requests when kept alive), read by PAPPL's client code and answered by the
// app's driver. The server runs in this process, as inkband-printer-app
// runs it, on a Unix socket in a temporary folder, with one printer.
//
// Each input's connection is served in this thread by PAPPL's own client
// loop (the one the server runs in a thread per connection), so that the
// input's handlers have ended when the input has: the server may close a
// connection before its handler ends (a body shorter than its length), and
// the put-back below must not race that handler.
//
// Between inputs the server is put back: jobs are canceled, the printer is
// paused again (no job prints: documents are document_fuzzer's), printers
// that requests added are deleted, a deleted printer is added again, and a
// server that a request shut down is started anew.
//
// Web forms carry a session token that the server checks: every run of
// kTokenStandIn in an input is replaced by the server's token, so that forms
// get past that check to the handlers behind it.
#include <pappl/pappl.h>

#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "documentfilter.h"
#include "driver.h"

// PAPPL's client loop (private to PAPPL, in its static library): accepts a
// connection on a listening socket, and serves it until it ends, deleting
// the client. Deleting lowers the server's count of clients, which these
// clients never raised: the count only holds back the server's own accepts,
// and stays below its limit.
extern "C" pappl_client_t* _papplClientCreate(pappl_system_t* system, int sock);
extern "C" void* _papplClientRun(pappl_client_t* client);

namespace {

using namespace inkband::printerapp;

constexpr const char* kPrinterName = "fuzz";
constexpr std::string_view kTokenStandIn = "CSRFCSRFCSRFCSRFCSRFCSRFCSRFCSRFCSRFCSRFCSRFCSRFCSRFCSRFCSRFCSRF";
// A form of the system's, whose page carries the session token.
constexpr std::string_view kTokenPage = "GET /config HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "requests_fuzzer: %s\n", what.c_str());
    std::abort();
}

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

int connectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(path);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        fail("cannot connect to " + path + ": " + std::strerror(errno));
    return fd;
}

int listenOn(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(path);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 1) != 0)
        fail("cannot listen on " + path + ": " + std::strerror(errno));
    return fd;
}

// Sends `request` on a new connection to the Unix socket `path` and returns
// the answer, read while the request is written (answers may come before the
// request ends, and a full socket would stall both sides).
std::string exchange(const std::string& path, std::string_view request) {
    const int fd = connectTo(path);
    std::string answer;
    size_t sent = 0;
    bool writing = true;
    if (request.empty()) {
        shutdown(fd, SHUT_WR);
        writing = false;
    }
    for (;;) {
        pollfd watched{fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (poll(&watched, 1, -1) < 0) {
            if (errno == EINTR) continue;
            fail(std::string("poll: ") + std::strerror(errno));
        }
        if (watched.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[16384];
            const ssize_t got = read(fd, buffer, sizeof(buffer));
            if (got <= 0) break;  // the server closed the connection
            answer.append(buffer, size_t(got));
        }
        if (writing && (watched.revents & POLLOUT)) {
            const ssize_t put = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (put < 0 && errno != EAGAIN && errno != EINTR) writing = false;  // the server stopped reading
            if (put > 0) sent += size_t(put);
            if (sent == request.size()) writing = false;
            if (!writing) shutdown(fd, SHUT_WR);
        }
    }
    close(fd);
    return answer;
}

std::string replaced(std::string_view input, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(input.size());
    for (size_t at = 0;;) {
        const size_t found = input.find(from, at);
        out.append(input.substr(at, found - at));
        if (found == std::string_view::npos) return out;
        out.append(to);
        at = found + from.size();
    }
}

// The value of the form field `session` on a web page.
std::string sessionToken(const std::string& page) {
    constexpr std::string_view field = "name=\"session\" value=\"";
    const size_t start = page.find(field);
    if (start == std::string::npos) fail("no session token on the page:\n" + page);
    const size_t from = start + field.size();
    return page.substr(from, page.find('"', from) - from);
}

// Each input starts a thread (the client's side of its connection). Under
// AddressSanitizer a thread's stack is cleared in the shadow memory as it
// ends, a cost that grows with the stack: 1 MiB instead of the default 8 MiB
// is ample for the threads of this program and of the server.
void useSmallThreadStacks() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t{1} << 20);
    pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}

class Server {
public:
    Server() {
        std::string pattern = (std::filesystem::temp_directory_path() / "requests-fuzzer-XXXXXX").string();
        if (!mkdtemp(pattern.data())) fail("cannot make a temporary folder");
        folder_ = pattern;
        socket_ = folder_ + "/socket";
        requests_ = folder_ + "/requests";
        openListener();
        start();
    }

    ~Server() {
        stop();
        close(listener_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void send(std::string_view input) {
        keepListening();
        std::thread client([&, request = replaced(input, kTokenStandIn, token_)] { exchange(requests_, request); });
        // libFuzzer's timer signal may interrupt the accept.
        pappl_client_t* served = nullptr;
        while (!(served = _papplClientCreate(system_, listener_)) && errno == EINTR) {
        }
        if (!served) fail(std::string("cannot accept a connection: ") + std::strerror(errno));
        _papplClientRun(served);
        client.join();
    }

    // Puts back what a request may have changed.
    void restore() {
        pappl_printer_t* printer = cleanPrinters();
        if (papplSystemIsShutdown(system_)) {
            stop();
            start();
        } else if (papplPrinterGetState(printer) != IPP_PSTATE_STOPPED) {
            papplPrinterPause(printer);
        }
    }

private:
    void openListener() {
        listener_ = listenOn(requests_);
        struct stat opened{};
        fstat(listener_, &opened);
        listenerInode_ = opened.st_ino;
    }

    // Now and then (a few times in thousands of inputs, not reproduced from
    // any one input) the listening socket has been found closed by someone
    // else: it is opened again, said on stderr, and the run goes on rather
    // than ending on a fault no input shows. Its number may already be
    // another file's, so it is not closed.
    void keepListening() {
        struct stat now{};
        if (fstat(listener_, &now) == 0 && S_ISSOCK(now.st_mode) && now.st_ino == listenerInode_) return;
        std::fprintf(stderr, "requests_fuzzer: the listening socket was closed behind our back; listening again\n");
        std::filesystem::remove(requests_);
        openListener();
    }

    void start() {
        useSmallThreadStacks();
        std::filesystem::create_directories(folder_ + "/spool");
        system_ = papplSystemCreate(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_NO_TLS,
                                    "inkband-printer-app", 0, "_print,_universal", (folder_ + "/spool").c_str(),
                                    "/dev/null", PAPPL_LOGLEVEL_DEBUG, nullptr, false);
        if (!system_ || !papplSystemAddListeners(system_, socket_.c_str())) fail("cannot make the server");
        papplSystemSetFooterHTML(system_, "inkband printer application");
        papplSystemSetPrinterDrivers(system_, int(driverList().size()), driverList().data(), nullptr, nullptr,
                                     setUpDriver, nullptr);
        registerDocumentFilters(system_, true);
        papplSystemSetMaxWaitingJobs(system_, 100, 50);
        papplPrinterPause(addPrinter());
        thread_ = std::thread([system = system_] { papplSystemRun(system); });
        token_ = sessionToken(exchange(socket_, kTokenPage));
    }

    // A server shuts down once no job is active, at its next wake-up: the
    // jobs are canceled and a connection wakes it.
    void stop() {
        cleanPrinters();
        papplSystemShutdown(system_);
        wake();
        thread_.join();
        papplSystemDelete(system_);
        system_ = nullptr;
    }

    // Connects and waits (a while) for the server to close the connection:
    // its client thread has then ended, or it never accepted the connection.
    void wake() {
        const int fd = connectTo(socket_);
        shutdown(fd, SHUT_WR);
        pollfd closed{fd, POLLIN, 0};
        char byte;
        while (poll(&closed, 1, 2000) > 0 && read(fd, &byte, 1) > 0) {
        }
        close(fd);
    }

    // Our printer, with no job left, and no other printer; the printer is
    // added again when a request deleted it.
    pappl_printer_t* cleanPrinters() {
        struct Printers {
            pappl_printer_t* ours = nullptr;
            std::vector<pappl_printer_t*> others;
        } printers;
        papplSystemIteratePrinters(
            system_,
            [](pappl_printer_t* printer, void* found) {
                Printers& list = *static_cast<Printers*>(found);
                if (std::strcmp(papplPrinterGetName(printer), kPrinterName) == 0 && !papplPrinterIsDeleted(printer))
                    list.ours = printer;
                else
                    list.others.push_back(printer);
            },
            &printers);
        for (pappl_printer_t* other : printers.others) papplPrinterDelete(other);
        pappl_printer_t* printer = printers.ours ? printers.ours : addPrinter();
        papplPrinterCancelAllJobs(printer);
        return printer;
    }

    pappl_printer_t* addPrinter() {
        pappl_printer_t* printer = papplPrinterCreate(system_, 0, kPrinterName, driverList().front().name, nullptr,
                                                      "file:///dev/null");
        if (!printer) fail("cannot add the printer");
        return printer;
    }

    std::string folder_;
    std::string socket_;    // the server's own listener
    std::string requests_;  // the inputs' listener, served in send()
    int listener_ = -1;
    ino_t listenerInode_ = 0;
    pappl_system_t* system_ = nullptr;
    std::thread thread_;
    std::string token_;
};

Server& server() {
    static Server running;
    return running;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    server().send(std::string_view(reinterpret_cast<const char*>(data), size));
    server().restore();
    return 0;
}
