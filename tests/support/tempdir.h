// A fresh folder under the system's temporary folder, made with mkdtemp (so
// never one that already existed) and removed with its content at the end.
#pragma once

#include <filesystem>
#include <string>

namespace inkband::test {

class TempDir {
public:
    // The folder is named `prefix` followed by six random characters.
    explicit TempDir(const std::string& prefix = "inkband-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace inkband::test
