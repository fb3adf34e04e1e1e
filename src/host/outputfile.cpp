/*
 * Writes a stream to a temporary file beside its destination and renames it into place on commit,
 * or passes it straight to standard output. The constructor opens the stream, write appends and
 * commit closes it, so commit comes once and last.
 */
#include "host/outputfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace inkband::host {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (isStdout()) {
        file_ = stdout;
        return;
    }
    // mkstemp fills in the X's in place, so it needs a writable, terminated copy. Sharing the
    // destination's folder keeps the later rename within one directory.
    std::vector<char> name(path_.begin(), path_.end());
    const std::string suffix = ".partial-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) fail("cannot create a file beside it");
    temporary_ = name.data();
    // mkstemp makes the file private; the output gets the usual permissions.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    // A throwing constructor runs no destructor, so descriptor and file are released here.
    if (!file_) {
        const int error = errno;
        close(fd);
        std::remove(temporary_.c_str());
        errno = error;
        fail("cannot open it");
    }
}

OutputFile::~OutputFile() {
    if (isStdout() || committed_) return;
    std::fclose(file_);
    std::remove(temporary_.c_str());
}

void OutputFile::fail(const std::string& what) const {
    throw std::runtime_error("output '" + path_ + "': " + what + ": " + std::strerror(errno));
}

void OutputFile::write(std::span<const uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail("write failed");
}

void OutputFile::commit() {
    if (isStdout()) {
        if (std::fflush(stdout) != 0) fail("write failed");
        committed_ = true;
        return;
    }
    // Synced before the rename, so the final name does not appear ahead of its data.
    const bool written = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    const int error = errno;
    if (std::fclose(file_) != 0 || !written) {
        // Reports the first failure: fclose may have overwritten errno.
        errno = written ? errno : error;
        std::remove(temporary_.c_str());
        committed_ = true;  // nothing left to clean up
        fail("write failed");
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const int renameError = errno;
        std::remove(temporary_.c_str());
        committed_ = true;
        errno = renameError;
        fail("cannot rename the finished file into place");
    }
    committed_ = true;
}

}  // namespace inkband::host
