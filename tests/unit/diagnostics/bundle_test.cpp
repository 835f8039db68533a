/*
 * Builds diagnostics archives from made-up log, crash and dump folders, opens them again and
 * checks which entries they hold, in which order and with which counts. Each test fills a Folders
 * object, calls its build method and reads the resulting archive as a list of entries. The
 * selection depends on file names, sizes and ages, so these are set explicitly. The last tests
 * take away read permission to see which files may be missing and which make the build fail.
 */
#include "diagnostics/bundle.hpp"
#include "support/child_process.hpp"
#include "support/env_override.hpp"
#include "support/logged_lines.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_check.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
constexpr std::uint64_t kMiB = 1024 * 1024;

// A log folder with its crash folders, files aged by the minute so "newest" is plain.
struct Folders {
    // Must stay the first member: the paths below are built from it, and members are initialized
    // in the order of their declaration.
    testing::TempDir dir;
    fs::path logs = dir / "logs";
    fs::path crashes = logs / "crashes";
    fs::path dumps = dir / "dumps";

    // A file of `size` bytes; sparse beyond its first line, so large ones cost no disk.
    fs::path file(const fs::path& path, std::uint64_t size, int minutes_old, const std::string& first = "") {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << first;
        // The size never falls below the length of the first text, so a small size cannot cut that
        // text off.
        fs::resize_file(path, std::max<std::uint64_t>(size, first.size()));
        // Set last, because writing and resizing would both move the time back to now.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_old));
        return path;
    }

    // Dumps are left out unless asked for: without a dump folder the builder gets an empty
    // optional, even if the folder exists.
    Outcome<DiagnosticsBundle> build(const std::string& message = "", bool with_dumps = false) const {
        return build_diagnostics_bundle(
            {message, logs, crashes, with_dumps ? std::optional<fs::path>(dumps) : std::nullopt, "0.19.74"});
    }
};

TEST(DiagnosticsBundle, SystemInfoAloneWhenThereIsNothingElse) {
    const testing::EnvOverride language("LANGUAGE", "de_AT.UTF-8");
    Folders folders;
    const auto built = folders.build();
    ASSERT_TRUE(built.succeeded()) << built.error();
    EXPECT_EQ(built.value().crash_count + built.value().log_file_count + built.value().dump_count, 0u);
    const auto entries = testing::ArchiveFile(built.value().archive).entries();
    ASSERT_EQ(testing::entry_names(entries), Names{"system-info.txt"});
    // The time is in UTC, and its fraction may be absent or have 3, 6 or 9 digits. The locale
    // de_AT.UTF-8 set above must appear as de-AT.
    const std::regex expected(
        "=== Larkspurnote system info ===\n"
        "timestamp: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})?\\+00:00\n"
        "app_version: 0\\.19\\.74\nos: linux\narch: x86_64\nfamily: unix\nlocale: de-AT\n"
        "============================\n");
    const std::string text = entries[0].at("text");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    EXPECT_TRUE(system_info_text("t", "v", std::nullopt).ends_with("\nlocale: unknown\n============================\n"));
}

// What each setup puts into the archive, in order, with the counts.
TEST(DiagnosticsBundle, EntriesFollowTheSelectionRules) {
    struct Case {
        const char* what;
        std::string message;
        std::function<void(Folders&)> setup;
        Names names;
        std::uint64_t logs;
        // Only reports not yet sent are listed here, by their plain file names; those from the
        // sent folder go into the archive but not into this list or the crash count.
        Names crash_files;
    };
    // In the first log row 3 MiB and 2 MiB fill the 5 MiB exactly, so the oldest log, 1 MiB, is
    // left out. In the next row the newest log of 8 MiB is taken although it exceeds the limit,
    // and then not even 10 more bytes are added. The blank message ends in an em space (U+2003),
    // so trimming has to know more than ASCII blanks.
    const Case cases[] = {
        {"a message of blanks is left out", " \n\t\xE2\x80\x83 ", [](Folders&) {}, {"system-info.txt"}, 0, {}},
        {"a message keeps its blanks", "  froze  ", [](Folders&) {}, {"system-info.txt", "user-report.txt"}, 0, {}},
        {"logs within 5 MiB, newest first", "",
         [](Folders& f) {
             f.file(f.logs / "larkspurnote.log.2026-12-12", 1 * kMiB, 3);
             f.file(f.logs / "larkspurnote.log.2026-12-14", 3 * kMiB, 1);
             f.file(f.logs / "larkspurnote.log.2026-12-13", 2 * kMiB, 2);
             f.file(f.logs / "other.log", 10, 0);
             f.file(f.logs / "larkspurnote.txt", 10, 0);
             fs::create_directories(f.logs / "larkspurnote.log.d");
         },
         {"system-info.txt", "logs/larkspurnote.log.2026-12-14", "logs/larkspurnote.log.2026-12-13"}, 2, {}},
        {"the newest log alone however large", "",
         [](Folders& f) {
             f.file(f.logs / "larkspurnote.log.2026-12-14", 8 * kMiB, 1);
             f.file(f.logs / "larkspurnote.log.2026-12-13", 10, 2);
         },
         {"system-info.txt", "logs/larkspurnote.log.2026-12-14"}, 1, {}},
        {"pending and reported reports of one name", "",
         [](Folders& f) {
             f.file(f.crashes / "crash-x.json", 5, 0, "{\"a\"}");
             f.file(f.crashes / "sent" / "crash-x.json", 5, 0, "{\"b\"}");
         },
         {"system-info.txt", "crashes/crash-x.json", "crashes/sent-crash-x.json"}, 0, {"crash-x.json"}},
        {"report names", "",
         [](Folders& f) {
             f.file(f.crashes / "crash-.json", 2, 0, "{}");
             f.file(f.crashes / "crash-y.txt", 2, 0);
             f.file(f.crashes / "crash.json", 2, 0);
             fs::create_directories(f.crashes / "crash-a.json");
             f.file(f.crashes / "sent" / "crash-old.json", 2, 9);
             f.file(f.crashes / "sent" / "crash-new.json", 2, 1);
             fs::create_directories(f.crashes / "sent" / "crash-b.json");
         },
         {"system-info.txt", "crashes/crash-.json", "crashes/sent-crash-new.json", "crashes/sent-crash-old.json"}, 0,
         {"crash-.json"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folders folders;
        c.setup(folders);
        const auto built = folders.build(c.message);
        ASSERT_TRUE(built.succeeded()) << built.error();
        const auto& bundle = built.value();
        const auto entries = testing::ArchiveFile(bundle.archive).entries();
        EXPECT_EQ(testing::entry_names(entries), c.names);
        EXPECT_EQ(bundle.log_file_count, c.logs);
        EXPECT_EQ(bundle.crash_files, c.crash_files);
        EXPECT_EQ(bundle.crash_count, c.crash_files.size());
        // A blank message yields no entry, so the text is compared only when a second entry
        // exists; the report then comes directly after the system information.
        if (!c.message.empty() && c.names.size() > 1) {
            EXPECT_EQ(entries[1].at("text"), c.message);
        }
        // Both reports have the same file name, so their texts show that the sent- prefix went to
        // the one from the sent folder.
        for (const auto& entry : entries) {
            if (entry.at("name") == "crashes/crash-x.json") {
                EXPECT_EQ(entry.at("text"), "{\"a\"}");
            }
            if (entry.at("name") == "crashes/sent-crash-x.json") {
                EXPECT_EQ(entry.at("text"), "{\"b\"}");
            }
        }
    }
}

TEST(DiagnosticsBundle, OneCrashDumpThatFitsBothCapsStoredAsItIs) {
    Folders folders;
    // The dumps are tried from the newest on. 210 MiB exceed the 200 MiB allowed for one dump; 150
    // MiB with the 120 MiB log make 270, above the total of 250 MiB; 10 MiB with 120 fit. The dump
    // of one byte would fit as well but stays out, since one dump has been taken.
    folders.file(folders.logs / "larkspurnote.log.2026-12-14", 120 * kMiB, 0);
    folders.file(folders.dumps / "larkspurnote.exe.9.dmp", 210 * kMiB, 1);
    folders.file(folders.dumps / "Larkspurnote.EXE.4242.dmp", 150 * kMiB, 2);
    folders.file(folders.dumps / "larkspurnote.exe.dmp", 10 * kMiB, 3, "MDMP");
    folders.file(folders.dumps / "larkspurnote.exe.1.dmp", 1, 4);
    folders.file(folders.dumps / "larkspurnote.exe-2.dmp", 1, 0);
    folders.file(folders.dumps / "other.exe.3.dmp", 1, 0);
    // The name is matched without regard to case and the number is optional, which gives four;
    // "-2" in place of a dot and another program's name do not match.
    EXPECT_EQ(collect_minidumps(folders.dumps).size(), 4u);

    const auto archive_file = folders.dir / "out.zip";
    const auto lines = testing::lines_logged_by([&] {
        const auto built = folders.build("", true);
        if (built.failed() || built.value().dump_count != 1) std::exit(1);
        std::ofstream(archive_file, std::ios::binary) << built.value().archive;
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         " WARN larkspurnote_lib::diagnostics: [Diagnostics] skipping minidump larkspurnote.exe.9.dmp "
                         "\xE2\x80\x94 size 220200960 B exceeds per-dump cap 209715200 B",
                         " WARN larkspurnote_lib::diagnostics: [Diagnostics] skipping minidump "
                         "Larkspurnote.EXE.4242.dmp \xE2\x80\x94 would exceed total bundle cap 262144000 B (used "
                         "125829120 + size 157286400)",
                         " INFO larkspurnote_lib::diagnostics: [Diagnostics] included minidump larkspurnote.exe.dmp "
                         "(10485760 B)"}));
    const auto entries = testing::ArchiveFile(testing::read_bytes(archive_file)).entries();
    ASSERT_EQ(testing::entry_names(entries),
              (Names{"system-info.txt", "logs/larkspurnote.log.2026-12-14", "dumps/larkspurnote.exe.dmp"}));
    // Method 0 in a ZIP archive means stored without compression.
    EXPECT_EQ(entries[2].at("compress_type"), 0);
    EXPECT_EQ(entries[2].at("size"), 10 * kMiB);
}

TEST(DiagnosticsBundle, AReportedCrashReportThatCannotBeOpenedLeavesAnEmptyEntry) {
    Folders folders;
    folders.file(folders.crashes / "sent" / "crash-locked.json", 4, 0, "{\"k\"");
    fs::permissions(folders.crashes / "sent" / "crash-locked.json", fs::perms::none);
    // Others get the right to pass through the folder but not to write in it, so the unprivileged
    // user below can reach the files inside.
    fs::permissions(folders.dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const auto archive_file = folders.dir / "out.zip";
    testing::run_in_child([&] {
        // Opened before the rights are given up: afterwards the process could no longer create a
        // file in this folder. The file also carries the archive back from the child process to
        // the test.
        std::ofstream out(archive_file, std::ios::binary);
        // The owner's rights are not enough to make a file unreadable for root.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::exit(2);
        const auto built = folders.build();
        if (built.failed()) std::exit(1);
        out << built.value().archive;
    });
    const auto entries = testing::ArchiveFile(testing::read_bytes(archive_file)).entries();
    ASSERT_EQ(testing::entry_names(entries), (Names{"system-info.txt", "crashes/sent-crash-locked.json"}));
    // The unreadable report keeps its name in the archive with no content, and the build as a
    // whole still succeeds.
    EXPECT_EQ(entries[1].at("size"), 0);
}

TEST(DiagnosticsBundle, ASelectedFileThatCannotBeOpenedFailsTheBuild) {
    Folders folders;
    // The same unreadable file as in the test before, but among the reports not yet sent, where it
    // has to stop the build.
    folders.file(folders.crashes / "crash-locked.json", 4, 0, "{\"k\"");
    fs::permissions(folders.crashes / "crash-locked.json", fs::perms::none);
    fs::permissions(folders.dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    testing::run_in_child([&] {
        // The group is changed first, because after giving up the root user the process could no
        // longer change it. This happens in the child so that the test program keeps its own
        // rights.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::exit(2);
        const auto built = folders.build();
        // The error has to name the file as well as the system's reason, so that a failed build
        // can be traced to it.
        if (built.succeeded() || built.error().find("crash-locked.json: Permission denied") == std::string::npos) {
            std::exit(1);
        }
    });
}

}  // namespace
}  // namespace larkspurnote
