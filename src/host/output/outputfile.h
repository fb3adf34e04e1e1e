// Where the tools write: checked before any work, written without harming
// what was there.
//
// - "-" and /dev/stdout: standard output.
// - An ordinary file (or a name not yet taken): written under a unique
//   temporary name in the same folder and renamed over it once complete; a
//   failed or interrupted run leaves the old file as it was and no temporary
//   file. A replaced file keeps its permissions.
// - A writable file in a folder the user cannot write: written in place.
// - Anything else (character or block device, FIFO, socket): opened and
//   written in place, never replaced.
// - A symbolic link: followed to its target, which is written as above.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace inkband::host {

enum class WriteMode { StandardOutput, Replace, InPlace };

// A checked output path: how it will be written and what it names.
struct TargetPlan {
    std::string path;      // as the user gave it
    std::string resolved;  // symbolic links followed
    WriteMode mode = WriteMode::Replace;
    bool exists = false;
    bool regular = false;  // an ordinary file, or one to be created
    dev_t device = 0;      // of an existing file
    ino_t inode = 0;

    // Whether both name the same file (for ordinary files only: writing a
    // device twice is harmless).
    bool sameFileAs(const TargetPlan& other) const;
};

// Checks `path` without creating anything. Throws std::runtime_error with a
// plain message: a folder, a missing folder, no permission.
TargetPlan planTarget(const std::string& path);

// Checks every path and refuses one named twice (also through a link or
// "a/../a").
std::vector<TargetPlan> planTargets(std::span<const std::string> paths);

// `path` for a single picture; for several, path-1.png, path-2.png, ... (the
// number before the extension).
std::vector<std::string> numberedPaths(const std::string& path, size_t count);

class OutputTarget {
public:
    // Opens the target (creates the temporary file); throws
    // std::runtime_error when it cannot.
    explicit OutputTarget(const TargetPlan& plan);
    explicit OutputTarget(const std::string& path) : OutputTarget(planTarget(path)) {}
    // Without commit(): removes the temporary file; a target written in place
    // keeps what was written.
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    std::FILE* file() const { return file_; }
    void write(std::span<const uint8_t> bytes);
    // Flushes and puts the file in place; throws on failure.
    void commit();

    const std::string& path() const { return plan_.path; }
    WriteMode mode() const { return plan_.mode; }
    // The temporary file while one is open (tests).
    const std::string& temporary() const { return temporary_; }

private:
    void openReplacement();
    void openInPlace();
    void discard();
    [[noreturn]] void fail(const std::string& what, int error) const;

    TargetPlan plan_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool written_ = false;
    bool done_ = false;
};

}  // namespace inkband::host
