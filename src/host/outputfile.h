// Where a job's stream goes: a file, written under a temporary name beside
// it and renamed once complete (so a failed job never leaves a file that
// looks finished), or standard output for "-".
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace inkband::host {

class OutputFile {
public:
    // Throws std::runtime_error when the temporary file cannot be created.
    explicit OutputFile(std::string path);
    // Removes the temporary file unless commit() succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::span<const uint8_t> bytes);
    // Flushes and renames the file into place; throws on failure.
    void commit();

    const std::string& path() const { return path_; }
    bool isStdout() const { return path_ == "-"; }

private:
    [[noreturn]] void fail(const std::string& what) const;

    std::string path_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace inkband::host
