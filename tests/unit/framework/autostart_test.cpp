/*
 * Checks the desktop entry that Autostart writes below a configuration folder, using a temporary
 * one in place of the user's. The entry must satisfy desktop-file-validate and its Exec line must
 * split back into the original arguments. is_enabled() depends on the entry's content as well as
 * its presence, and errors surface as exceptions.
 */
#include <fw/autostart.hpp>

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>

namespace fw {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each use, deleted with its contents at the end of the scope.
struct TempDir {
    TempDir() {
        // GLib replaces the X characters to make the name unique.
        g_autofree char* dir = g_dir_make_tmp("fw-autostart-XXXXXX", nullptr);
        path = dir;
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// What the desktop's own validator says of a file: empty when it is valid.
std::string validate(const fs::path& file) {
    g_autofree char* out = nullptr;
    g_autofree char* err = nullptr;
    gint status = 0;
    const char* argv[] = {"desktop-file-validate", file.c_str(), nullptr};
    g_autoptr(GError) error = nullptr;
    // If the tool cannot be started, the returned text is not empty, so the test fails instead of
    // passing unchecked.
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                      &status, &error)) {
        return std::string("cannot run desktop-file-validate: ") + error->message;
    }
    return g_spawn_check_wait_status(status, nullptr) ? "" : std::string(out) + err;
}

TEST(Autostart, EnableWritesAValidEntryAndDisableRemovesIt) {
    // The second command holds the characters that need care in an Exec line: spaces, a percent
    // sign, a quote, a dollar sign, a backquote and a backslash.
    const std::vector<std::string> commands[] = {
        {"/opt/Larkspurnote/larkspurnote"},
        {"/home/ann lee/My Apps/larkspurnote", "--flag=100%", "a\"b$c`d\\e"},
    };
    for (const auto& argv : commands) {
        TempDir home;
        const Autostart autostart("Larkspurnote", argv, home.path / ".config");
        // The .config folder does not exist yet either, so enable() has to create the whole path.
        EXPECT_FALSE(autostart.is_enabled());
        autostart.enable();
        EXPECT_TRUE(autostart.is_enabled());
        EXPECT_EQ(autostart.entry_path(), home.path / ".config/autostart/Larkspurnote.desktop");
        EXPECT_EQ(validate(autostart.entry_path()), "") << argv[0];

        // The session splits Exec back into the same arguments.
        g_autoptr(GKeyFile) entry = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_file(entry, autostart.entry_path().c_str(), G_KEY_FILE_NONE, nullptr));
        // Reading through GKeyFile undoes the file's own escaping first. Percent signs and shell
        // quoting remain for the steps below.
        g_autofree char* exec = g_key_file_get_string(entry, "Desktop Entry", "Exec", nullptr);
        std::string unescaped_percent;
        // A literal percent sign is doubled in Exec, so "100%%" becomes "100%" again: the first is
        // kept and the second skipped.
        for (const char* p = exec; *p; ++p) {
            unescaped_percent += *p;
            if (p[0] == '%' && p[1] == '%') ++p;
        }
        g_auto(GStrv) parsed = nullptr;
        ASSERT_TRUE(g_shell_parse_argv(unescaped_percent.c_str(), nullptr, &parsed, nullptr)) << exec;
        EXPECT_EQ(std::vector<std::string>(parsed, parsed + g_strv_length(parsed)), argv);

        autostart.enable();  // twice is fine
        autostart.disable();
        EXPECT_FALSE(autostart.is_enabled());
        EXPECT_FALSE(fs::exists(autostart.entry_path()));
        autostart.disable();  // and so is disabling what is off
    }
}

TEST(Autostart, AnEntryHiddenByTheUserCountsAsOff) {
    TempDir home;
    const Autostart autostart("Larkspurnote", {"/usr/bin/larkspurnote"}, home.path / ".config");
    autostart.enable();
    // Appended, so the line joins the last group in the file. The entry still exists, and only its
    // content now says off.
    std::ofstream(autostart.entry_path(), std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(autostart.is_enabled());
}

TEST(Autostart, FailuresAreReported) {
    TempDir home;
    std::ofstream(home.path / "file") << "x";  // config home is a file, so the folder cannot be made
    const Autostart autostart("Larkspurnote", {"/usr/bin/larkspurnote"}, home.path / "file");
    // The constructor accepts the unusable folder, and the error comes only when enable() tries to
    // write.
    EXPECT_THROW(autostart.enable(), std::runtime_error);
    // The name becomes a file name, so a slash in it is refused at construction.
    EXPECT_THROW(Autostart("a/b", {"/x"}, home.path), std::invalid_argument);
}

}  // namespace
}  // namespace fw
