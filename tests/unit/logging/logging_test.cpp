/*
 * Exercises the process-wide logging entry points: calls made before initialisation, a failed
 * start, a complete run, and the fallback folder. Logging can be initialised only once per
 * process, so the complete run happens in a child process and the parent stays uninitialised for
 * the other tests. The fallback tests need no logging and work on folders inside a temporary
 * directory.
 */
#include "logging/logging.hpp"

#include "support/child_process.hpp"
#include "support/logged_lines.hpp"
#include "support/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <system_error>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::log_file_without_times;
using testing::run_in_child;
using testing::mode_of;
using testing::TempDir;

// Holds only while nothing in this process has initialised logging; a successful init_logging call
// in another test here would break it.
TEST(LoggingFacade, WritesNothingBeforeInit) {
    EXPECT_FALSE(log_enabled(LogLevel::Error, "larkspurnote_lib"));
    log_info("larkspurnote_lib", "[App] {}", "ignored");
    EXPECT_EQ(collect_log_tail(), "");
    EXPECT_EQ(crash_log_dir(), std::nullopt);
    EXPECT_EQ(record_frontend_log("info", "main", "no logging"), nullptr);
}

TEST(InitLogging, FailsWhenTheFolderCannotBeCreatedAndLeavesLoggingOff) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so creating "logs" below it must
    // fail, even for root.
    std::ofstream(dir.path() / "blocker") << "a file where the folder should go";
    EXPECT_THROW(init_logging(dir.path() / "blocker" / "logs", "1.0.0"), fs::filesystem_error);
    EXPECT_FALSE(log_enabled(LogLevel::Error, "larkspurnote_lib"));
}

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST(InitLoggingDeathTest, WritesApplicationAndPageLinesThatReachTheFileAtExit) {
    TempDir dir;
    const auto logs = dir.path() / "data" / "logs";
    run_in_child([&] {
        ::setenv("LARKSPURNOTE_LOG", "debug,larkspurnote_lib::noisy=off", 1);
        // Never released: what reaches the file does so through the flush at exit.
        static auto guard = std::make_unique<LoggingGuard>(init_logging(logs, "0.19.74"));
        log_info("larkspurnote_lib", "[App] Started v{} on {} {}", "0.19.74", "linux", "x86_64");
        log_debug("larkspurnote_lib::db", "[Db] opened");
        log_trace("larkspurnote_lib::db", "[Db] not kept");
        log_error("larkspurnote_lib::noisy", "[Noisy] not kept");
        // Level names are matched in lower case only, so "WARN" is written as INFO, just as the
        // unknown "fatal" is below. The empty target becomes "frontend", and the tab turns into a
        // space while the line feed is kept.
        record_frontend_log("WARN", "", "tab\there\nnext line");
        record_frontend_log("error", "settings", "save failed");
        // This target is not empty, so it gets no substitute: its two control characters become
        // the two spaces in "[  ]".
        record_frontend_log("fatal", "\t\r", "odd target");
        // The exit codes 3 and 4 tell the two failed checks in the child apart.
        if (collect_log_tail().find("ERROR log [settings] save failed") == std::string::npos) std::exit(3);
        try {
            init_logging(logs, "again");
            std::exit(4);
        } catch (const std::logic_error&) {
        }
    });

    // Initialisation creates the whole chain of folders, down to the one for sent crash reports.
    EXPECT_TRUE(fs::is_directory(logs / "crashes" / "sent"));
    EXPECT_EQ(log_file_without_times(logs),
              " INFO larkspurnote_lib: [App] Started v0.19.74 on linux x86_64\n"
              "DEBUG larkspurnote_lib::db: [Db] opened\n"
              " INFO frontend: [frontend] tab here\n"
              "next line\n"
              "ERROR frontend: [settings] save failed\n"
              " INFO frontend: [  ] odd target\n");
}

TEST(FallbackLogDir, IsAPrivateFolderOfThisUser) {
    TempDir temp;
    // The user id in the name keeps users who share a temporary directory from colliding.
    const auto expected = temp.path() / ("larkspurnote-logs-" + std::to_string(::getuid()));

    EXPECT_EQ(prepare_fallback_log_dir(temp.path()), expected);
    EXPECT_EQ(mode_of(expected), 0700u);

    ::chmod(expected.c_str(), 0777);  // ours but open to everyone: tightened
    EXPECT_EQ(prepare_fallback_log_dir(temp.path()), expected);
    EXPECT_EQ(mode_of(expected), 0700u);
}

TEST(FallbackLogDir, RefusesWhatSomeoneElseMayHavePlanted) {
    struct Case {
        const char* name;
        void (*plant)(const fs::path& dir, const fs::path& elsewhere);
    };
    const Case cases[] = {
        {"symlink to a folder", [](const fs::path& dir, const fs::path& elsewhere) {
             fs::create_directory(elsewhere);
             // The link leads to a real folder of this user, so a check that followed it would see
             // nothing wrong; the link itself has to be examined.
             fs::create_directory_symlink(elsewhere, dir);
         }},
        {"regular file", [](const fs::path& dir, const fs::path&) { std::ofstream(dir) << "x"; }},
        {"folder of another user", [](const fs::path& dir, const fs::path&) {
             fs::create_directory(dir);
             // A group of -1 leaves the group unchanged, so the owner is all that differs.
             ASSERT_EQ(::chown(dir.c_str(), ::getuid() + 1, static_cast<gid_t>(-1)), 0);
         }},
    };
    for (const auto& c : cases) {
        TempDir temp;
        const auto dir = temp.path() / ("larkspurnote-logs-" + std::to_string(::getuid()));
        if (::getuid() != 0 && std::string_view(c.name) == "folder of another user") continue;  // needs root
        c.plant(dir, temp.path() / "elsewhere");
        // filesystem_error derives from system_error, so either type satisfies this.
        EXPECT_THROW(prepare_fallback_log_dir(temp.path()), std::system_error) << c.name;
    }
}

}  // namespace
}  // namespace larkspurnote
