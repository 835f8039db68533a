/*
 * Checks that the application's files stay readable by their owner alone, on a real file system
 * inside temporary folders. One part narrows the modes of an existing data folder; the other
 * replaces single files by way of a temporary file and later sweeps up temporaries that were left
 * behind. Writer and sweeper are tied together by the temporary name pattern, so a change to one
 * must be matched in the other. The writer returns an error code, so a false value means success.
 */
#include "desktop/private_fs.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/umask_guard.hpp"

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::read_bytes;
using testing::TempDir;
using testing::UmaskGuard;
using testing::write_bytes;

TEST(HardenDataDir, NarrowsTheFolderAndItsDirectEntriesOnly) {
    TempDir root;
    const fs::path data = root / "data";
    fs::create_directory(data);
    write_bytes(data / "settings.json", "{}");
    fs::create_directory(data / "logs");
    write_bytes(data / "logs" / "larkspurnote.log.2026-01-01", "line");
    write_bytes(root / "outside.txt", "not ours");
    fs::create_symlink(root / "outside.txt", data / "link-to-file");
    fs::create_directory(root / "outside-dir");
    fs::create_directory_symlink(root / "outside-dir", data / "link-to-dir");
    ::chmod(data.c_str(), 0755);
    ::chmod((data / "settings.json").c_str(), 0644);
    ::chmod((data / "logs").c_str(), 0755);
    ::chmod((data / "logs" / "larkspurnote.log.2026-01-01").c_str(), 0644);
    ::chmod((root / "outside.txt").c_str(), 0644);
    ::chmod((root / "outside-dir").c_str(), 0755);

    // The starting modes above are set explicitly because the modes of new files depend on the
    // umask. All of them are wider than owner-only, so each entry shows whether it was narrowed.
    harden_data_dir(data);

    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "settings.json"), 0600u);
    EXPECT_EQ(mode_of(data / "logs"), 0700u);
    EXPECT_EQ(mode_of(data / "logs" / "larkspurnote.log.2026-01-01"), 0644u) << "sub-folders are not descended into";
    // chmod follows symbolic links, so narrowing a link by its path would change a file outside
    // the data folder.
    EXPECT_EQ(mode_of(root / "outside.txt"), 0644u) << "a link's target is left alone";
    EXPECT_EQ(mode_of(root / "outside-dir"), 0755u) << "a link's target is left alone";
    EXPECT_TRUE(fs::is_symlink(data / "link-to-file"));
}

TEST(HardenDataDir, SurvivesAFolderThatCannotBeListed) {
    TempDir root;
    // Passes if the call returns without throwing.
    harden_data_dir(root / "missing");
    write_bytes(root / "plain-file", "x");
    ::chmod((root / "plain-file").c_str(), 0644);
    harden_data_dir(root / "plain-file");
    // The file gets 0700 rather than 0600 because the given path is treated as a folder before the
    // listing fails.
    EXPECT_EQ(mode_of(root / "plain-file"), 0700u) << "the path itself is still narrowed before listing";
}

TEST(WritePrivateFile, ReplacesContentOwnerOnlyWithoutLeftovers) {
    TempDir dir;
    // A umask of 0 removes no permission bits, so the 0600 checked below can only come from the
    // writer itself.
    const UmaskGuard open_umask(0);
    const fs::path target = dir / "auth_session.json";
    // The old content is longer on purpose: overwriting it in place without truncation would leave
    // its tail behind "new".
    write_bytes(target, "old content that is longer than the new one");
    ::chmod(target.c_str(), 0644);

    ASSERT_FALSE(write_private_file(target, "new"));
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);

    ASSERT_FALSE(write_private_file(dir / "fresh.json", ""));
    EXPECT_EQ(mode_of(dir / "fresh.json"), 0600u);
    // The two entries are the target and fresh.json.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "no temporary file remains";
}

TEST(WritePrivateFile, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
    TempDir dir;
    write_bytes(dir / "victim", "keep me");
    ::chmod((dir / "victim").c_str(), 0644);
    fs::create_symlink(dir / "victim", dir / "settings.json");

    ASSERT_FALSE(write_private_file(dir / "settings.json", "{}"));
    // The link itself is replaced by a regular file. Writing through it would have changed the
    // content of victim, and setting the mode through it would have changed its permissions.
    EXPECT_FALSE(fs::is_symlink(dir / "settings.json"));
    EXPECT_EQ(read_bytes(dir / "settings.json"), "{}");
    EXPECT_EQ(read_bytes(dir / "victim"), "keep me");
    EXPECT_EQ(mode_of(dir / "victim"), 0644u);
}

TEST(WritePrivateFile, ReportsTheSystemErrorForAMissingFolder) {
    TempDir dir;
    // The parent folder is not created on demand; the caller gets ENOENT, which is error 2 on
    // Linux.
    const std::error_code error = write_private_file(dir / "missing" / "settings.json", "{}");
    ASSERT_TRUE(error);
    EXPECT_EQ(os_error_text(error), "No such file or directory (os error 2)");
}

TEST(WritePrivateFile, FailsOnAFolderAtThePathAndCleansUp) {
    TempDir dir;
    fs::create_directory(dir / "settings.json");
    EXPECT_TRUE(write_private_file(dir / "settings.json", "{}"));
    // The one entry left is the folder itself, so the failed write removed its temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PrivateWriteTempName, MatchesOnlyTheWritersOwnNames) {
    // The pattern is a dot, a target name that is not empty, another dot, exactly 16 lowercase hex
    // digits and .tmp at the very end. The refused names each break one part of it, for example
    // with 15 or 17 digits, capitals or a trailing tilde. It has to be this strict because the
    // sweep deletes what matches.
    const struct {
        std::string_view name;
        bool matches;
    } cases[] = {
        {".settings.json.0123456789abcdef.tmp", true},
        {".auth_session.json.ffffffffffffffff.tmp", true},
        {".a.0000000000000000.tmp", true},
        {"..0000000000000000.tmp", false},  // no target name
        {".settings.json.0123456789ABCDEF.tmp", false},
        {".settings.json.0123456789abcde.tmp", false},
        {".settings.json.0123456789abcdefa.tmp", false},
        {".settings.json-0123456789abcdef.tmp", false},
        {"settings.json.0123456789abcdef.tmp", false},
        {".settings.json.0123456789abcdef.tmp~", false},
        {".settings.json.tmp", false},
        {"settings.json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_private_write_temp_name(c.name), c.matches) << c.name;
}

TEST(SweepPrivateWriteLeftovers, RemovesOnlyPlainFilesWithTheWritersNames) {
    TempDir dir;
    const std::string leftover = ".settings.json.0123456789abcdef.tmp";
    write_bytes(dir / leftover, "half a settings file");
    write_bytes(dir / ".auth_session.json.fedcba9876543210.tmp", "{");
    write_bytes(dir / "settings.json", "{}");
    write_bytes(dir / ".settings.json.tmp", "not ours");
    // A folder and a symbolic link with matching names show that the name alone is not enough: the
    // entry must also be a plain file.
    fs::create_directory(dir / ".cache.0123456789abcdef.tmp");
    write_bytes(dir / "elsewhere", "keep me");
    fs::create_symlink(dir / "elsewhere", dir / ".link.0123456789abcdef.tmp");

    // Counts the files removed: the two plain files whose names match, out of eight entries.
    EXPECT_EQ(sweep_private_write_leftovers(dir.path()), 2u);

    EXPECT_FALSE(fs::exists(dir / leftover));
    EXPECT_FALSE(fs::exists(dir / ".auth_session.json.fedcba9876543210.tmp"));
    for (const auto* kept : {"settings.json", ".settings.json.tmp", ".cache.0123456789abcdef.tmp", "elsewhere"}) {
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;
    }
    // Asked with is_symlink because exists() follows the link and would only tell whether its
    // target is still there.
    EXPECT_TRUE(fs::is_symlink(dir / ".link.0123456789abcdef.tmp"));
    // A folder that does not exist counts as nothing to sweep, not as a failure.
    EXPECT_EQ(sweep_private_write_leftovers(dir / "missing"), 0u);
}

}  // namespace
}  // namespace larkspurnote
