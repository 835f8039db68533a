/*
 * Checks how the home, configuration and download folders are found from environment variables and
 * the user-dirs file, and what stands in when a value is missing or not absolute. Variables are
 * set through scoped objects, and the file is written into a temporary folder.
 */
#include "desktop/xdg_dirs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/env_override.hpp"
#include "support/temp_dir.hpp"

namespace larkspurnote {
namespace {

using testing::EnvOverride;
using testing::TempDir;

TEST(XdgDirs, HomeFolderIsHomeWhenSetElseTheAccountsOwn) {
    {
        const EnvOverride home("HOME", "/home/me");
        EXPECT_EQ(home_folder(), "/home/me");
    }
    // With HOME unset the answer depends on the account running the test, so only its presence is
    // checked.
    const EnvOverride home("HOME", nullptr);
    EXPECT_FALSE(home_folder().empty());
}

TEST(XdgDirs, ConfigHomeTakesOnlyAnAbsoluteXdgConfigHome) {
    const struct {
        const char* configured;
        const char* folder;
    } cases[] = {
        {"/etc/me", "/etc/me"},
        {"relative/conf", "/home/me/.config"},
        {"", "/home/me/.config"},
        {nullptr, "/home/me/.config"},
    };
    for (const auto& c : cases) {
        const EnvOverride configured("XDG_CONFIG_HOME", c.configured);
        EXPECT_EQ(config_home("/home/me"), c.folder) << (c.configured ? c.configured : "(unset)");
    }
}

TEST(XdgDirs, DownloadFolderFromTheUserDirsFile) {
    const std::filesystem::path home = "/home/me";
    // A value counts only in quotes and when it is absolute or begins with $HOME. The key must
    // match whole, so XDG_DOWNLOAD_DIRX is passed over.
    const struct {
        const char* config;
        std::optional<std::filesystem::path> folder;
    } cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/me/Downloads"},
        {"# comment\n  XDG_DOWNLOAD_DIR = \"/data/dl\"\n", "/data/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/me"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"", "/home/me/My \"Files\""},
        {"XDG_DOWNLOAD_DIR=$HOME/Downloads\nXDG_DOWNLOAD_DIR=\"relative\"", std::nullopt},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
        {"XDG_DOWNLOAD_DIRX=\"/x\"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(user_dir_from_config(c.config, "DOWNLOAD", home), c.folder) << c.config;

    TempDir dir;
    // The fallbacks are tried from the last to the first: no file gives the current folder, a
    // desktop entry is better, and a download entry wins over both.
    EXPECT_EQ(download_folder(dir.path(), home), ".");
    std::ofstream(dir / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
    EXPECT_EQ(download_folder(dir.path(), home), "/home/me/Desktop");
    std::ofstream(dir / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"/dl\"\n";
    EXPECT_EQ(download_folder(dir.path(), home), "/dl");
}

}  // namespace
}  // namespace larkspurnote
