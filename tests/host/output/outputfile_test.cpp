// Output targets: what each kind of path becomes after a write, a failed
// write and an unfinished one, and the paths refused before any work.
#include "host/output/outputfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "fixtures.h"

namespace inkband::host {
namespace {

namespace fs = std::filesystem;

// The stream holds zero bytes, so a writer that stopped at a terminator would lose its end. At six
// bytes it is shorter than the ten and fifty byte files it overwrites elsewhere, so any old bytes
// left behind it make the comparison fail.
const std::vector<uint8_t> kStream{0x1B, 0x28, 0x46, 0x00, 0x00, 0x0C};

// Directory iteration has no defined order, so the names are sorted to compare equal to a fixed
// list. A symbolic link is listed under its own name, even when it leads nowhere.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat looks at the path itself and does not follow a link, so a link replaced by a plain file
// would show. A path that does not exist gives 0, which equals none of the S_IF kinds the tests
// expect.
mode_t typeOf(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

// An empty result means that the action did not throw. Only std::runtime_error and its descendants
// are turned into text; any other exception passes through and fails the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// Goes through the whole life of a target. Whichever step throws, the exception reaches the
// caller, so errorOf does not depend on whether a failure surfaces in the constructor, in write or
// in commit.
void writeAll(const std::string& path) {
    OutputTarget target(path);
    target.write(kStream);
    target.commit();
}

// Every kind of path a user may name: after a complete write the bytes are
// where the path leads, the path itself is of the kind it was, and the folder
// holds no temporary file.
TEST(hostOutputTarget, WritesWhereThePathLeadsAndKeepsItsKind) {
    struct Case {
        const char* name;
        std::function<std::string(const test::TempDir&)> prepare;  // returns the path to write
        mode_t kind;                                               // of the path afterwards
        const char* dataFile;                                      // where the bytes end up
    };
    const Case cases[] = {
        {"new file", [](const test::TempDir& dir) { return dir.file("job.prn"); }, S_IFREG, "job.prn"},
        {"existing file",
         [](const test::TempDir& dir) {
             // Ten old bytes against six new ones: a write that did not drop the old content would
             // leave a tail of four.
             test::writeBytes(dir.file("job.prn"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
             return dir.file("job.prn");
         },
         S_IFREG, "job.prn"},
        {"link to a file",
         [](const test::TempDir& dir) {
             test::writeBytes(dir.file("real.prn"), {1});
             // A relative link target is resolved from the folder of the link, not from the
             // working directory, so the target has to be found the same way.
             fs::create_symlink("real.prn", dir.file("link.prn"));
             return dir.file("link.prn");
         },
         S_IFLNK, "real.prn"},
        {"link to nothing yet",
         [](const test::TempDir& dir) {
             // The link dangles, so the write must create target.prn where the link points and
             // leave the link in place.
             fs::create_symlink(dir.file("target.prn"), dir.file("link.prn"));
             return dir.file("link.prn");
         },
         S_IFLNK, "target.prn"},
        {"link to a link",
         [](const test::TempDir& dir) {
             test::writeBytes(dir.file("real.prn"), {1});
             fs::create_symlink("real.prn", dir.file("one.prn"));
             // The chain runs from two.prn through one.prn to real.prn. Following just one step
             // would put the bytes in place of one.prn and leave real.prn with its old byte.
             fs::create_symlink("one.prn", dir.file("two.prn"));
             return dir.file("two.prn");
         },
         S_IFLNK, "real.prn"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder, so names left by one case cannot hide an error in the
        // next.
        const test::TempDir dir;
        const std::string path = c.prepare(dir);
        const std::vector<std::string> before = namesIn(dir.path());
        writeAll(path);
        EXPECT_EQ(typeOf(path), c.kind) << c.name;
        EXPECT_EQ(test::readBytes(dir.file(c.dataFile)), kStream) << c.name;
        std::vector<std::string> expected = before;
        // The data file is added only if the preparation did not make it. For the dangling link
        // the list grows from link.prn to link.prn and target.prn; for an existing file it stays
        // as it was.
        if (std::find(expected.begin(), expected.end(), c.dataFile) == expected.end()) expected.push_back(c.dataFile);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(dir.path()), expected) << c.name << ": a file too many or missing";
    }
}

TEST(hostOutputTarget, AReplacedFileKeepsItsPermissions) {
    const test::TempDir dir;
    const std::string path = dir.file("job.prn");
    test::writeBytes(path, {1});
    // The permissions are set on the finished file because a chmod, unlike the creation of a file,
    // is not reduced by the umask. The mode is therefore exactly 0640 before the write.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    writeAll(path);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(hostOutputTarget, AFifoIsWrittenInPlace) {
    const test::TempDir dir;
    const std::string path = dir.file("pipe");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader, so the reader needs its own thread.
    // With a deferred launch it would not start until get(), which comes after the write. It reads
    // until the writing end is closed.
    auto reader = std::async(std::launch::async, [&] {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    });
    writeAll(path);
    EXPECT_EQ(reader.get(), kStream);
    EXPECT_EQ(typeOf(path), S_IFIFO);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(hostOutputTarget, DevicesAreWrittenInPlaceAndTheirErrorsReported) {
    EXPECT_EQ(planTarget("/dev/null").mode, WriteMode::InPlace);
    EXPECT_EQ(errorOf([] { writeAll("/dev/null"); }), "");
    EXPECT_EQ(typeOf("/dev/null"), S_IFCHR);
    // /dev/full can be opened but fails every write with "no space", which gives a write error
    // without filling a disk.
    const std::string full = errorOf([] { writeAll("/dev/full"); });
    EXPECT_NE(full.find("output '/dev/full': cannot write it: No space left on device"), std::string::npos) << full;
    EXPECT_EQ(typeOf("/dev/full"), S_IFCHR);
    EXPECT_EQ(planTarget("-").mode, WriteMode::StandardOutput);
    EXPECT_EQ(planTarget("/dev/stdout").mode, WriteMode::StandardOutput);
}

TEST(hostOutputTarget, AnUnfinishedWriteLeavesTheOldFileAndNoTemporary) {
    const test::TempDir dir;
    const std::string path = dir.file("job.prn");
    test::writeBytes(path, {1, 2, 3});
    // Declared outside the block because the name is needed after the target is gone, to check
    // that its file went with it.
    std::string temporary;
    {
        OutputTarget target(path);
        temporary = target.temporary();
        target.write(std::vector<uint8_t>(100, 7));
        // A rename can replace a file in one step only within one file system, which a temporary
        // file in the target's own folder ensures.
        EXPECT_EQ(fs::path(temporary).parent_path(), dir.path()) << "the temporary file is made beside the target";
        EXPECT_EQ(test::readBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(test::readBytes(path), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"job.prn"});
}

TEST(hostOutputTarget, TemporaryNamesAreUniqueAndNeverFollowALink) {
    const test::TempDir dir;
    const std::string path = dir.file("job.png");
    // What an attacker would plant under a predictable name.
    test::writeBytes(dir.file("victim"), {9});
    fs::create_symlink(dir.file("victim"), dir.file("job.png.partial"));
    OutputTarget first(path);
    // Both targets are open for the same path at once, so a name derived from the path alone would
    // collide. The second is never committed.
    OutputTarget second(path);
    EXPECT_NE(first.temporary(), second.temporary());
    first.write(kStream);
    first.commit();
    EXPECT_EQ(test::readBytes(dir.file("victim")), std::vector<uint8_t>{9});
}

// Paths refused before anything is created, each with a message that says why.
TEST(hostOutputTarget, RefusesUpFront) {
    const test::TempDir dir;
    fs::create_directory(dir.file("folder"));
    test::writeBytes(dir.file("readonly.prn"), {1});
    fs::permissions(dir.file("readonly.prn"), fs::perms::owner_read);
    // The link points to itself, so following it never reaches a file and has to end in an error.
    fs::create_symlink("loop", dir.file("loop"));
    test::writeBytes(dir.file("a.prn"), {1});
    fs::create_symlink("a.prn", dir.file("b.prn"));
    struct Case {
        std::vector<std::string> paths;
        std::string message;
        bool asUser;  // permission checks mean nothing to root
    };
    // Duplicates are judged by the file reached, not by the spelling: a detour through a folder, a
    // link to the same file and a leading "./" all count. The new.png pair shows that this must
    // also work for a file that does not exist yet.
    const Case cases[] = {
        {{dir.file("folder")}, "is a folder", false},
        {{dir.file("missing/job.prn")}, "the folder '" + dir.file("missing") + "' does not exist", false},
        {{dir.file("a.prn/job.prn")}, "is not a folder", false},
        {{dir.file("loop")}, "too many levels of symbolic links", false},
        {{""}, "an empty name", false},
        {{dir.file("a.prn"), dir.file("a.prn")}, "named twice", false},
        {{dir.file("a.prn"), dir.file("folder/../a.prn")}, "named twice", false},
        {{dir.file("a.prn"), dir.file("b.prn")}, "named twice", false},
        {{dir.file("new.png"), dir.file("./new.png")}, "named twice", false},
        {{"-", "/dev/stdout"}, "named twice", false},
        {{dir.file("readonly.prn")}, "cannot write it: Permission denied", true},
    };
    for (const Case& c : cases) {
        if (c.asUser && geteuid() == 0) continue;  // the user case runs below as nobody
        const std::string error = errorOf([&] { planTargets(c.paths); });
        EXPECT_NE(error.find(c.message), std::string::npos) << c.paths.back() << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    // The list equals what the setup made, so neither new.png nor the missing folder was created
    // along the way.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.prn", "b.prn", "folder", "loop", "readonly.prn"}));
    // Writing a device twice is harmless.
    EXPECT_EQ(errorOf([] { planTargets(std::vector<std::string>{"/dev/null", "/dev/null"}); }), "");
}

// Runs `check` as an ordinary user: as nobody in a child process when the
// tests run as root. Returns the check's result.
bool asOrdinaryUser(const std::function<bool()>& check) {
    if (geteuid() != 0) return check();
    // The check runs in a copy of the process, and only the exit status comes back. A failed
    // expectation inside it would be lost to the parent, which is why the check returns a bool.
    const pid_t child = fork();
    if (child == 0) {
        // The group is changed first, since a process that has given up root may no longer change
        // it. If either call fails, the check is not run at all and the result is false.
        const bool ok = setgid(65534) == 0 && setuid(65534) == 0 && check();
        // _exit ends the child at once, without running exit handlers or flushing output buffers
        // copied from the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal counts as a failed check.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file the user may write in a folder they may not: written in place; a
// read-only file is refused; a new file there cannot be made.
TEST(hostOutputTarget, AFolderTheUserCannotWrite) {
    const test::TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                    fs::perms::group_read | fs::perms::group_exec);
    const std::string mine = dir.file("mine.prn");
    const std::string theirs = dir.file("theirs.prn");
    test::writeBytes(mine, std::vector<uint8_t>(50, 1));
    test::writeBytes(theirs, {1});
    fs::permissions(mine, fs::perms::all);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
    }
    // Write permission is taken away only after both files exist, because creating them needs it.
    // For root this step is skipped: the check then runs as nobody, whom the folder's mode already
    // keeps from adding files.
    if (geteuid() != 0) fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const bool ok = asOrdinaryUser([&] {
        if (planTarget(mine).mode != WriteMode::InPlace) return false;
        writeAll(mine);
        const bool theirsRefused = errorOf([&] { planTarget(theirs); }).find("Permission denied") != std::string::npos;
        const bool newRefused =
            errorOf([&] { planTarget(dir.file("new.prn")); }).find("cannot create a file") != std::string::npos;
        return theirsRefused && newRefused;
    });
    // Removing entries from a folder needs write permission on it, so that is given back before
    // the test ends.
    if (geteuid() != 0) fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_TRUE(ok);
    EXPECT_EQ(test::readBytes(mine), kStream) << "written in place, the old tail cut off";
    EXPECT_EQ(test::readBytes(theirs), std::vector<uint8_t>{1});
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"mine.prn", "theirs.prn"}));
}

TEST(hostOutputTarget, NumberedPathsForSeveralPictures) {
    // A single picture keeps the name as given. From two on, a number counting from 1 goes before
    // the extension, and standard output is refused because it cannot be split into several files.
    EXPECT_EQ(numberedPaths("out/page.png", 1), std::vector<std::string>{"out/page.png"});
    EXPECT_EQ(numberedPaths("out/page.png", 2), (std::vector<std::string>{"out/page-1.png", "out/page-2.png"}));
    EXPECT_NE(errorOf([] { numberedPaths("-", 2); }).find("standard output"), std::string::npos);
}

}  // namespace
}  // namespace inkband::host
