/*
 * Checks the file helpers that the rest of the platform code stores and reads its data with, each
 * against real entries in a temporary directory. The helpers return 0 or an errno value, and a
 * read that fails leaves the caller's string as it was. Private directories and our own files must
 * not be reached through a symbolic link, while ReadSystemFile follows links as long as they end
 * at a regular file. The tests make links, FIFOs and directories with plain system calls to try
 * each refusal.
 */
#include "platform/linux/common/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.h"

namespace qm::lnx {
namespace {

// Uses lstat so that a link would be judged itself, not its target. The mask 07777 also keeps the
// setuid, setgid and sticky bits, so a comparison with 0600 or 0700 fails if one of them is set.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(EnsurePrivateDirTest, CreatesOrTightensToOwnerOnly) {
    testing::TempDir tmp;
    // None of the parents a and b exist yet, so the call has to make the whole chain.
    const std::string nested = tmp.Sub("a/b/run");
    ASSERT_EQ(EnsurePrivateDir(nested), 0);
    EXPECT_EQ(ModeOf(nested), 0700u);
    ::chmod(nested.c_str(), 0777);
    // An existing directory is not taken as it is: the second call brings 0777 back to 0700.
    ASSERT_EQ(EnsurePrivateDir(nested), 0);
    EXPECT_EQ(ModeOf(nested), 0700u);
}

TEST(EnsurePrivateDirTest, RefusesLinksFilesAndRelativePaths) {
    testing::TempDir tmp;
    ASSERT_EQ(EnsurePrivateDir(tmp.Sub("real")), 0);
    // The target is a directory that was just accepted, so only the link itself can be the reason
    // for the refusal.
    ASSERT_EQ(::symlink(tmp.Sub("real").c_str(), tmp.Sub("link").c_str()), 0);
    EXPECT_NE(EnsurePrivateDir(tmp.Sub("link")), 0);
    ASSERT_EQ(WriteFileAtomically(tmp.Path(), "file", "x", 0600), 0);
    EXPECT_NE(EnsurePrivateDir(tmp.Sub("file")), 0);
    EXPECT_EQ(EnsurePrivateDir("relative/dir"), EINVAL);
}

TEST(WriteFileAtomicallyTest, ReplacesContentWithModeAndLeavesNoTemporary) {
    testing::TempDir tmp;
    ASSERT_EQ(WriteFileAtomically(tmp.Path(), "f", "first", 0600), 0);
    ASSERT_EQ(WriteFileAtomically(tmp.Path(), "f", "second", 0600), 0);
    std::string content;
    ASSERT_EQ(ReadWholeFile(tmp.Sub("f"), &content), 0);
    EXPECT_EQ(content, "second");
    EXPECT_EQ(ModeOf(tmp.Sub("f")), 0600u);
    // The iterator skips the . and .. entries, so a count of 1 means that f alone is left after
    // two writes.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomicallyTest, BadNamesAndMissingDirectoryFailCleanly) {
    testing::TempDir tmp;
    // The name must be a single entry of the directory, so a slash or an empty name gives EINVAL.
    // A missing directory is reported as ENOENT and not created, unlike with EnsurePrivateDir.
    EXPECT_EQ(WriteFileAtomically(tmp.Path(), "a/b", "x", 0600), EINVAL);
    EXPECT_EQ(WriteFileAtomically(tmp.Path(), "", "x", 0600), EINVAL);
    EXPECT_EQ(WriteFileAtomically(tmp.Sub("missing"), "f", "x", 0600), ENOENT);
}

TEST(ReadWholeFileTest, RefusesLinksAndDirectories) {
    testing::TempDir tmp;
    ASSERT_EQ(WriteFileAtomically(tmp.Path(), "f", "x", 0600), 0);
    ASSERT_EQ(::symlink(tmp.Sub("f").c_str(), tmp.Sub("l").c_str()), 0);
    std::string content = "untouched";
    EXPECT_NE(ReadWholeFile(tmp.Sub("l"), &content), 0);
    EXPECT_NE(ReadWholeFile(tmp.Path(), &content), 0);
    EXPECT_EQ(ReadWholeFile(tmp.Sub("none"), &content), ENOENT);
    // Checked once after all three failures, so it fails if any of them wrote to the string.
    EXPECT_EQ(content, "untouched");
}

// A system file reached through links, as update-alternatives installs the regulatory
// database (regulatory.db -> /etc/alternatives/regulatory.db -> regulatory.db-debian), is
// read; links that end at anything but a regular file are refused at once.
TEST(ReadSystemFileTest, FollowsLinksToARegularFileOnly) {
    testing::TempDir tmp;
    ASSERT_EQ(WriteFileAtomically(tmp.Path(), "regulatory.db-debian", "RGDB", 0644), 0);
    ASSERT_EQ(::symlink(tmp.Sub("regulatory.db-debian").c_str(), tmp.Sub("alternative").c_str()),
              0);
    ASSERT_EQ(::symlink(tmp.Sub("alternative").c_str(), tmp.Sub("regulatory.db").c_str()), 0);
    std::string content;
    ASSERT_EQ(ReadSystemFile(tmp.Sub("regulatory.db"), &content), 0);
    EXPECT_EQ(content, "RGDB");
    EXPECT_NE(ReadWholeFile(tmp.Sub("regulatory.db"), &content), 0) << "ours stay link-free";

    // A plain blocking open of a FIFO for reading waits until a writer comes, and there is none
    // here, so a reader that did this would hang the test.
    ASSERT_EQ(::mkfifo(tmp.Sub("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(tmp.Sub("fifo").c_str(), tmp.Sub("to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.Path().c_str(), tmp.Sub("to-dir").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.Sub("none").c_str(), tmp.Sub("dangling").c_str()), 0);
    for (const std::string& path : {tmp.Sub("to-fifo"), tmp.Sub("to-dir"), tmp.Sub("dangling")}) {
        // Reset for each path, so a write is blamed on the path that caused it.
        content = "untouched";
        EXPECT_NE(ReadSystemFile(path, &content), 0) << path;
        EXPECT_EQ(content, "untouched") << path;
    }
}

// A log's tail: the last bytes of a large file, all of a small one; what is no regular file
// (a link, a directory, a FIFO nobody writes to) is refused at once, never waited on.
TEST(ReadFileTailTest, LastBytesOfARegularFileOnly) {
    testing::TempDir tmp;
    // Over 3 MiB, which is more than ReadWholeFile accepts, hence EFBIG below. The newline and the
    // last line take 15 bytes, so a tail of 20 also holds five x: the cut is made by bytes, not at
    // the start of a line.
    const std::string big = std::string(3 << 20, 'x') + "\nthe last line\n";
    ASSERT_EQ(WriteFileAtomically(tmp.Path(), "big", big, 0600), 0);
    ASSERT_EQ(WriteFileAtomically(tmp.Path(), "small", "one line\n", 0600), 0);
    std::string content;
    EXPECT_EQ(ReadWholeFile(tmp.Sub("big"), &content), EFBIG);
    ASSERT_EQ(ReadFileTail(tmp.Sub("big"), 20, &content), 0);
    EXPECT_EQ(content, "xxxxx\nthe last line\n");
    ASSERT_EQ(ReadFileTail(tmp.Sub("small"), 20, &content), 0);
    EXPECT_EQ(content, "one line\n");

    ASSERT_EQ(::symlink(tmp.Sub("small").c_str(), tmp.Sub("l").c_str()), 0);
    ASSERT_EQ(::mkfifo(tmp.Sub("fifo").c_str(), 0600), 0);
    // Both readers get the same three paths, the directory itself being the second, and must
    // refuse without touching the string.
    for (const std::string& path : {tmp.Sub("l"), tmp.Path(), tmp.Sub("fifo")}) {
        content = "untouched";
        EXPECT_NE(ReadFileTail(path, 20, &content), 0) << path;
        EXPECT_NE(ReadWholeFile(path, &content), 0) << path;
        EXPECT_EQ(content, "untouched") << path;
    }
}

}  // namespace
}  // namespace qm::lnx
