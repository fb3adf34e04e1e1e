/*
 * Plans how each output path will be written, then carries the plan out. Planning follows links,
 * checks access and picks a mode without creating or changing a file, so a whole list of outputs
 * can be refused before work starts. An OutputTarget then opens its plan, takes bytes through
 * write and finishes in commit; destroyed without a commit, it discards. In Replace mode the bytes
 * go to a temporary file beside the target, which commit renames over it, so the old file stays
 * whole until then. Bytes sent to standard output or written in place cannot be taken back.
 */
#include "host/output/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "host/output/interrupt.h"

namespace inkband::host {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw std::runtime_error("output '" + path + "': " + why);
}

std::string folderOf(const std::string& path) {
    const std::string parent = fs::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

// The path with every symbolic link of its last component followed; a link to
// nothing gives the name it points at, where the file will be created.
std::string followLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < kMaxLinks; ++hops) {
        struct stat status;
        // A name that does not exist ends the walk as well, which is how a dangling link yields
        // the file to create.
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::error_code error;
        const fs::path target = fs::read_symlink(current, error);
        if (error) refuse(path, "cannot read the link '" + current + "': " + error.message());
        // A relative target counts from the link's own folder, not the working directory: out/a
        // pointing at ../b gives out/../b.
        current = target.is_absolute() ? target.string() : (fs::path(folderOf(current)) / target).string();
    }
    refuse(path, "too many levels of symbolic links");
}

bool writable(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

void planNewFile(TargetPlan& plan) {
    const std::string folder = folderOf(plan.resolved);
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) refuse(plan.path, "the folder '" + folder + "' does not exist");
    if (!S_ISDIR(status.st_mode)) refuse(plan.path, "'" + folder + "' is not a folder");
    // Adding a name to a folder needs both write and search permission on it.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        refuse(plan.path, "cannot create a file in the folder '" + folder + "': " + std::strerror(errno));
    plan.regular = true;
    plan.mode = WriteMode::Replace;
}

void planExistingFile(TargetPlan& plan, const struct stat& status) {
    plan.exists = true;
    plan.device = status.st_dev;
    plan.inode = status.st_ino;
    if (S_ISDIR(status.st_mode)) refuse(plan.path, "is a folder; name a file in it");
    if (!writable(plan.resolved)) refuse(plan.path, std::string("cannot write it: ") + std::strerror(errno));
    plan.regular = S_ISREG(status.st_mode);
    // A file the user may write but whose folder is not theirs is written in
    // place; a device, FIFO or socket is never replaced.
    plan.mode = plan.regular && writable(folderOf(plan.resolved)) ? WriteMode::Replace : WriteMode::InPlace;
}

// The mask can only be read by setting it, so it is put back at once. It belongs to the whole
// process, not to the calling thread.
mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

// Only regular files can clash, so a device may be named for several outputs. Existing files are
// compared by device and inode, which also catches hard links; files yet to be created have
// neither, so their normalised paths are compared.
bool TargetPlan::sameFileAs(const TargetPlan& other) const {
    if (!regular || !other.regular) return false;
    if (exists && other.exists) return device == other.device && inode == other.inode;
    if (exists != other.exists) return false;
    std::error_code error;
    return fs::weakly_canonical(resolved, error) == fs::weakly_canonical(other.resolved, error);
}

TargetPlan planTarget(const std::string& path) {
    TargetPlan plan;
    plan.path = path;
    if (path == "-" || path == "/dev/stdout") {
        plan.mode = WriteMode::StandardOutput;
        return plan;
    }
    if (path.empty()) refuse(path, "an empty name");
    plan.resolved = followLinks(path);
    struct stat status;
    if (stat(plan.resolved.c_str(), &status) == 0) planExistingFile(plan, status);
    else if (errno == ENOENT || errno == ENOTDIR) planNewFile(plan);
    else refuse(path, std::strerror(errno));
    return plan;
}

std::vector<TargetPlan> planTargets(std::span<const std::string> paths) {
    std::vector<TargetPlan> plans;
    for (const std::string& path : paths) {
        TargetPlan plan = planTarget(path);
        for (const TargetPlan& earlier : plans) {
            const bool bothStdout = plan.mode == WriteMode::StandardOutput && earlier.mode == WriteMode::StandardOutput;
            if (bothStdout || plan.sameFileAs(earlier))
                refuse(path, "named twice ('" + earlier.path + "' is the same file); give each output its own");
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// A single picture keeps the name as given; three for out/page.png become out/page-1.png,
// out/page-2.png and out/page-3.png.
std::vector<std::string> numberedPaths(const std::string& path, size_t count) {
    if (count == 1) return {path};
    if (path == "-" || path == "/dev/stdout")
        throw std::runtime_error(std::to_string(count) + " pictures cannot all go to standard output: name a file");
    const fs::path base(path);
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i)
        paths.push_back((base.parent_path() /
                         (base.stem().string() + "-" + std::to_string(i + 1) + base.extension().string()))
                            .string());
    return paths;
}

// If an opener throws, the destructor does not run, so each opener releases what it has acquired
// before it fails.
OutputTarget::OutputTarget(const TargetPlan& plan) : plan_(plan) {
    switch (plan_.mode) {
        case WriteMode::StandardOutput: file_ = stdout; break;
        case WriteMode::Replace: openReplacement(); break;
        case WriteMode::InPlace: openInPlace(); break;
    }
}

OutputTarget::~OutputTarget() {
    if (!done_) discard();
}

void OutputTarget::fail(const std::string& what, int error) const {
    refuse(plan_.path, what + ": " + std::strerror(error));
}

void OutputTarget::openReplacement() {
    const fs::path resolved(plan_.resolved);
    // The temporary file shares the target's folder because rename cannot cross file systems:
    // page.png gets .page.png. and six characters chosen by mkostemp.
    std::string name = (fs::path(folderOf(plan_.resolved)) / ("." + resolved.filename().string() + ".XXXXXX")).string();
    int fd;
    {
        // Created and registered with interrupts held: an interrupt always
        // finds the file to remove.
        const detail::InterruptsHeld held;
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) fail("cannot create a temporary file in its folder", errno);
        // The name is moved into the member first, since the table keeps the pointer and not a
        // copy. temporary_ must then stay unchanged until it is unregistered.
        temporary_ = std::move(name);
        detail::registerTemporary(temporary_.c_str());
    }
    // mkstemp makes the file private: give it the permissions of the file it
    // replaces, or those of a new file.
    struct stat old;
    // The old file's mode is read afresh here; a new file under a umask of 022 gets 0666 & ~022 =
    // 0644.
    const mode_t permissions = plan_.exists && stat(plan_.resolved.c_str(), &old) == 0
                                   ? (old.st_mode & 07777)
                                   : (0666 & ~currentUmask());
    fchmod(fd, permissions);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        // Saved first, since close and the cleanup may change errno. file_ is null here, so
        // discard only removes the temporary file.
        const int error = errno;
        close(fd);
        discard();
        fail("cannot open it", error);
    }
}

void OutputTarget::openInPlace() {
    // A FIFO blocks here until a reader opens it, as with any writer.
    const int fd = open(plan_.resolved.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail("cannot open it", errno);
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int error = errno;
        close(fd);
        fail("cannot open it", error);
    }
}

void OutputTarget::write(std::span<const uint8_t> bytes) {
    // A file written in place loses its old content only when the new begins.
    if (!written_ && plan_.mode == WriteMode::InPlace && plan_.regular && ftruncate(fileno(file_), 0) != 0)
        fail("cannot write it", errno);
    written_ = true;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        fail("cannot write it", errno);
}

void OutputTarget::commit() {
    // An output that got no bytes still has to empty a file written in place.
    if (!written_) write({});
    // Set before anything can fail: commit cleans up after itself, and the destructor must not
    // discard again.
    done_ = true;
    if (plan_.mode == WriteMode::StandardOutput) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail("cannot write to standard output", errno);
        return;
    }
    bool complete = std::fflush(file_) == 0 && !std::ferror(file_);
    // The data reaches the disk before the rename, so that a crash does not leave the final name
    // on a file with missing content.
    if (complete && plan_.mode == WriteMode::Replace) complete = fsync(fileno(file_)) == 0;
    // Kept before fclose, which can overwrite errno. The file is closed even after a failure, but
    // a close error is reported only when nothing failed earlier.
    int error = errno;
    if (std::fclose(file_) != 0 && complete) {
        complete = false;
        error = errno;
    }
    file_ = nullptr;
    if (complete && plan_.mode == WriteMode::Replace && std::rename(temporary_.c_str(), plan_.resolved.c_str()) != 0) {
        complete = false;
        error = errno;
    }
    if (plan_.mode == WriteMode::Replace) {
        if (!complete) unlink(temporary_.c_str());
        // Unregistered only after the rename or unlink, so an interrupt up to then still finds the
        // file, and before clear() changes the text the table points to.
        detail::unregisterTemporary(temporary_.c_str());
        temporary_.clear();
    }
    if (!complete) fail("cannot write it", error);
}

// Gives up the output without reporting errors. Only a temporary file is removed; a file written
// in place keeps whatever reached it, and standard output is flushed but left open.
void OutputTarget::discard() {
    done_ = true;
    if (plan_.mode == WriteMode::StandardOutput) {
        std::fflush(stdout);
        return;
    }
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        detail::unregisterTemporary(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace inkband::host
