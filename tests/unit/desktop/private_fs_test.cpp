#include "desktop/private_fs.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

class UmaskGuard {
public:
    explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(previous_); }

private:
    mode_t previous_;
};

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

    harden_data_dir(data);

    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "settings.json"), 0600u);
    EXPECT_EQ(mode_of(data / "logs"), 0700u);
    EXPECT_EQ(mode_of(data / "logs" / "larkspurnote.log.2026-01-01"), 0644u) << "sub-folders are not descended into";
    EXPECT_EQ(mode_of(root / "outside.txt"), 0644u) << "a link's target is left alone";
    EXPECT_EQ(mode_of(root / "outside-dir"), 0755u) << "a link's target is left alone";
    EXPECT_TRUE(fs::is_symlink(data / "link-to-file"));
}

TEST(HardenDataDir, SurvivesAFolderThatCannotBeListed) {
    TempDir root;
    harden_data_dir(root / "missing");
    write_bytes(root / "plain-file", "x");
    ::chmod((root / "plain-file").c_str(), 0644);
    harden_data_dir(root / "plain-file");
    EXPECT_EQ(mode_of(root / "plain-file"), 0700u) << "the path itself is still narrowed before listing";
}

TEST(CreatePrivateDir, CreatesEveryMissingFolderOwnerOnly) {
    TempDir root;
    const UmaskGuard open_umask(0);
    ::chmod(root.path().c_str(), 0755);
    const fs::path logs = root / "share" / "app" / "logs";
    ASSERT_FALSE(create_private_dir(logs));
    EXPECT_EQ(mode_of(root / "share"), 0700u);
    EXPECT_EQ(mode_of(root / "share" / "app"), 0700u);
    EXPECT_EQ(mode_of(logs), 0700u);
    EXPECT_EQ(mode_of(root.path()), 0755u) << "existing folders keep their mode";
    EXPECT_FALSE(create_private_dir(logs)) << "an existing folder is fine";

    write_bytes(root / "file", "x");
    EXPECT_EQ(create_private_dir(root / "file"), std::make_error_code(std::errc::not_a_directory));
}

TEST(WritePrivateFile, ReplacesContentOwnerOnlyWithoutLeftovers) {
    TempDir dir;
    const UmaskGuard open_umask(0);
    const fs::path target = dir / "auth_session.json";
    write_bytes(target, "old content that is longer than the new one");
    ::chmod(target.c_str(), 0644);

    ASSERT_FALSE(write_private_file(target, "new"));
    EXPECT_EQ(read_bytes(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);

    ASSERT_FALSE(write_private_file(dir / "fresh.json", ""));
    EXPECT_EQ(mode_of(dir / "fresh.json"), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "no temporary file remains";
}

TEST(WritePrivateFile, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
    TempDir dir;
    write_bytes(dir / "victim", "keep me");
    ::chmod((dir / "victim").c_str(), 0644);
    fs::create_symlink(dir / "victim", dir / "settings.json");

    ASSERT_FALSE(write_private_file(dir / "settings.json", "{}"));
    EXPECT_FALSE(fs::is_symlink(dir / "settings.json"));
    EXPECT_EQ(read_bytes(dir / "settings.json"), "{}");
    EXPECT_EQ(read_bytes(dir / "victim"), "keep me");
    EXPECT_EQ(mode_of(dir / "victim"), 0644u);
}

TEST(WritePrivateFile, ReportsTheSystemErrorForAMissingFolder) {
    TempDir dir;
    const std::error_code error = write_private_file(dir / "missing" / "settings.json", "{}");
    ASSERT_TRUE(error);
    EXPECT_EQ(os_error_text(error), "No such file or directory (os error 2)");
}

TEST(WritePrivateFile, FailsOnAFolderAtThePathAndCleansUp) {
    TempDir dir;
    fs::create_directory(dir / "settings.json");
    EXPECT_TRUE(write_private_file(dir / "settings.json", "{}"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace larkspurnote
