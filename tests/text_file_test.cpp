/*
 * Tests reading a file up to a size cap and replacing a file's contents, both on real files in a
 * scratch folder. The replace tests look at more than the returned flag: they read the target back
 * with ReadBytes and count folder entries with EntryCount, which shows a temporary left behind.
 */
#include "platform/text_file.h"

#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/cli_runner.h"
#include "support/nonregular_files.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Reads without the code under test. A file that cannot be opened gives an empty string, so it
// fails a comparison with expected text.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts direct entries only, so a folder adds one whatever it holds.
size_t EntryCount(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ReadWholeFile, ReadsUpToTheCapAndRefusesMore) {
    test::ScratchFolder folder;
    const std::string path = (folder.path() / "f").string();
    const struct {
        std::string bytes;
        // The cap is inclusive: 5 bytes pass a cap of 5, 6 bytes are refused as a whole, not cut
        // short.
        uint64_t cap;
        bool read;
    } cases[] = {
        {"", 0, true},
        {std::string("a\0b\r\n", 5), 5, true},
        {"abcdef", 5, false},
        {std::string(200000, 'z'), 200000, true},
        {std::string(200001, 'z'), 200000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before it is read.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        auto read = ReadWholeFile(path, c.cap);
        ASSERT_EQ(read.has_value(), c.read);
        if (read) {
            EXPECT_EQ(*read, c.bytes);
        }
    }
}

// Through a symbolic link the file it names is replaced, from a temporary in
// that file's folder, and the link stays; a dangling link makes its file.
TEST(ReplaceFile, ReplacesTheFileALinkNamesAndLeavesNoTemporary) {
    test::ScratchFolder folder;
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path other = elsewhere / "other";
    const fs::path link = folder.path() / "link";
    std::ofstream(other) << "other's contents";
    // A relative target resolves against the folder of the link, not the working folder.
    fs::create_symlink("elsewhere/other", link);

    ASSERT_TRUE(ReplaceFile(link.string(), "new\r\n"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(other), "new\r\n");
    // Two entries are the link and elsewhere; the folder elsewhere holds just other.
    EXPECT_EQ(EntryCount(folder.path()), 2u);
    EXPECT_EQ(EntryCount(elsewhere), 1u);

    const fs::path dangling = folder.path() / "dangling";
    fs::create_symlink(elsewhere / "made", dangling);
    ASSERT_TRUE(ReplaceFile(dangling.string(), "made"));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(ReadBytes(elsewhere / "made"), "made");
}

// Only a regular file or a new name is replaced: never a folder, a FIFO or a
// device node, itself or named by a link.
TEST(ReplaceFile, RefusesWhatIsNoRegularFile) {
    test::ScratchFolder folder;
    fs::create_directory(folder.path() / "dir");
    test::MakeFifo(folder.path(), "fifo");
    const fs::path device = test::MakeNullDevice(folder.path(), "null");
    fs::create_symlink("dir", folder.path() / "to-dir");
    fs::create_symlink("null", folder.path() / "to-null");
    for (const char* name : {"dir", "fifo", "null", "to-dir", "to-null"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ReplaceFile((folder.path() / name).string(), "x"));
    }
    EXPECT_TRUE(fs::is_fifo(folder.path() / "fifo"));
    // This check follows links, so it holds for a node as well as for the link MakeNullDevice
    // falls back to.
    EXPECT_TRUE(fs::is_character_file(device));
    EXPECT_TRUE(fs::is_symlink(folder.path() / "to-null"));
    // Five entries are the names tried above; a sixth would be a leftover temporary.
    EXPECT_EQ(EntryCount(folder.path()), 5u);
    EXPECT_TRUE(fs::is_empty(folder.path() / "dir"));
}

// Root writes into read-only folders: as root, the replace runs in a child
// that has become the user nobody.
TEST(ReplaceFile, FailsInAFolderItCannotWriteAndLeavesTheOldFile) {
    test::ScratchFolder folder;
    const fs::path locked = folder.path() / "locked";
    fs::create_directory(locked);
    std::ofstream(locked / "f") << "old";
    const auto readable = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    // Other users need to search this folder to reach locked; without that the child would fail
    // here, and the test would prove nothing about locked.
    fs::permissions(folder.path(), readable | fs::perms::owner_write);
    fs::permissions(locked, readable);

    if (::geteuid() != 0) {
        EXPECT_FALSE(ReplaceFile((locked / "f").string(), "new"));
    } else {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first, since setgid is refused once the user is no longer root. _exit
            // ends the child without running destructors or the rest of the tests; its status is 0
            // when the replace failed as expected.
            bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(!dropped ? 2 : ReplaceFile((locked / "f").string(), "new") ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status to compare.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the replace succeeded; 2: could not become nobody";
    }
    EXPECT_EQ(ReadBytes(locked / "f"), "old");
    EXPECT_EQ(EntryCount(locked), 1u);
    // Gives the owner write access again, without which a user other than root could not remove
    // the file inside.
    fs::permissions(locked, fs::perms::owner_all);
}

}  // namespace
}  // namespace velmora::platform
