/*
 * Checks that a file written through OutputFile shows up under its name only after commit. Bytes
 * passed to write stay out of sight until then, and leaving the scope without commit discards them
 * and keeps the old file. Folder counts reveal leftovers under other names.
 */
#include "host/outputfile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"

namespace inkband::host {
namespace {

// Counts every entry, so a forgotten temporary file makes the count 2 instead of 1.
size_t filesIn(const std::filesystem::path& dir) {
    return size_t(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

TEST(hostOutputFile, AppearsOnlyWhenComplete) {
    const test::TempDir dir;
    const std::string path = dir.file("job.prn");
    const std::vector<uint8_t> bytes{0x1B, 0x28, 0x46, 0x00};
    {
        OutputFile file(path);
        file.write(bytes);
        EXPECT_FALSE(std::filesystem::exists(path));
        file.commit();
    }
    EXPECT_EQ(test::readBytes(path), bytes);
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(hostOutputFile, AnUnfinishedFileLeavesNothingAndKeepsTheOldOne) {
    const test::TempDir dir;
    const std::string path = dir.file("job.prn");
    test::writeBytes(path, {1, 2, 3});
    {
        OutputFile file(path);
        file.write(std::vector<uint8_t>(100, 7));
    }
    EXPECT_EQ(test::readBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(hostOutputFile, RefusesAFolderThatDoesNotExist) {
    const test::TempDir dir;
    try {
        OutputFile file(dir.file("missing/job.prn"));
        // Reached only if the constructor accepted the path; without it the test would pass
        // silently when nothing is thrown.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("missing/job.prn"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace inkband::host
