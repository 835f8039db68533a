/*
 * Checks the modes of folders made by create_private_dir and ensure_private_dir on a real file
 * system under a TempDir. Both return an error code, which is false on success. They differ on a
 * folder that already exists: the first leaves its mode alone, the second narrows it to 0700.
 */
#include "base/private_dir.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/umask_guard.hpp"

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::TempDir;
using testing::UmaskGuard;
using testing::write_bytes;

TEST(CreatePrivateDir, CreatesEveryMissingFolderOwnerOnly) {
    TempDir root;
    // With a umask of 0 nothing is masked away, so a mode of 0700 must come from the function
    // itself. A umask of 077 would hide a folder created with 0777.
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
    // A plain file in the folder's place is an error, unlike an existing folder.
    EXPECT_EQ(create_private_dir(root / "file"), std::make_error_code(std::errc::not_a_directory));
}

TEST(EnsurePrivateDir, CreatesOrNarrowsTheFolderButNotItsParents) {
    TempDir root;
    const UmaskGuard open_umask(0);
    ::chmod(root.path().c_str(), 0755);
    // The modes are set by hand to differ from 0700, so narrowing `crashes` and sparing `logs`
    // both show.
    fs::create_directories(root / "logs" / "crashes");
    ::chmod((root / "logs").c_str(), 0755);
    ::chmod((root / "logs" / "crashes").c_str(), 0750);

    ASSERT_FALSE(ensure_private_dir(root / "logs" / "crashes"));
    ASSERT_FALSE(ensure_private_dir(root / "logs" / "crashes" / "sent"));

    EXPECT_EQ(mode_of(root / "logs" / "crashes"), 0700u);
    EXPECT_EQ(mode_of(root / "logs" / "crashes" / "sent"), 0700u);
    EXPECT_EQ(mode_of(root / "logs"), 0755u) << "a parent is not the folder asked for";

    fs::create_directory(root / "elsewhere");
    ::chmod((root / "elsewhere").c_str(), 0755);
    fs::create_directory_symlink(root / "elsewhere", root / "link");
    // The call succeeds on a link to a folder but must not change the mode through it.
    ASSERT_FALSE(ensure_private_dir(root / "link"));
    EXPECT_EQ(mode_of(root / "elsewhere"), 0755u) << "a link's target is left alone";
}

}  // namespace
}  // namespace larkspurnote
