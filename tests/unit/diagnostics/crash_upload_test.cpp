/*
 * Fills a temporary crash folder with well-formed, damaged and unrelated files, runs
 * report_crash_files over it once, and checks two results: where each file ended up, and which
 * events reached the callback. The callback both collects events and inspects the folder, which
 * ties the order of the two effects together. A second test covers a log folder that does not
 * exist.
 */
#include "crash/report.hpp"
#include "diagnostics/crash_upload.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

struct QueuedEvent {
    std::string name;
    TrackingProperties properties;
};

TEST(CrashUpload, ReportsAreFiledAwayFirstThenEachReadableOneBecomesAnEvent) {
    testing::TempDir logs;
    const auto crashes = logs.path() / "crashes";
    fs::create_directories(crashes);
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(crashes / name, std::ios::binary) << text;
    };
    CrashRecord record{"native_panic", "2026-12-17T22:00:00+00:00", "0.19.70", "linux", "x86_64", "boom",
                       "src/a.cpp:1", std::nullopt, std::nullopt, "0xC0000005", "mod.dll", "22631"};
    // Indented here and compact below, so both layouts have to parse.
    write("crash-full.json", crash_record_to_json(record).dump(2));
    auto nulls = crash_record_to_json(record);
    nulls["kind"] = "frontend_uncaught";
    nulls["exception_code_hex"] = nullptr;
    nulls["faulting_module"] = nullptr;
    nulls["os_build"] = nullptr;
    write("crash-nulls.json", nulls.dump());
    // Copied after the nulls were set, so it keeps the frontend_uncaught kind. A missing key and a
    // null one must then give the same event.
    auto absent = nulls;
    for (const auto* key : {"location", "backtrace", "log_tail", "exception_code_hex", "faulting_module", "os_build"}) {
        absent.erase(key);
    }
    write("crash-absent.json", absent.dump());
    // Without panic_msg the report counts as unreadable, unlike the keys erased above.
    auto no_message = nulls;
    no_message.erase("panic_msg");
    write("crash-no-message.json", no_message.dump());
    // substr(1) drops the opening brace, so the joined text is one object holding "kind" twice.
    write("crash-twice.json", "{\"kind\":\"again\"," + nulls.dump().substr(1));
    auto latin1 = nulls.dump();
    // A lone 0xE9 byte is not valid UTF-8. It is patched into the finished text because dump()
    // would throw on such a string.
    latin1.replace(latin1.find("boom"), 4, "\xe9");
    write("crash-latin1.json", latin1);
    // This name lacks the crash- prefix, the next has the wrong extension, and the third is a
    // folder. All three must stay where they are.
    write("foo.json", nulls.dump());
    write("crash-x.txt", nulls.dump());
    fs::create_directory(crashes / "crash-a.json");
    // The target lies outside the crash folder, so the move has to take the link itself while the
    // event is read through it.
    const auto target = logs.path() / "elsewhere.json";
    std::ofstream(target) << crash_record_to_json(record).dump();
    fs::create_symlink(target, crashes / "crash-link.json");

    std::vector<QueuedEvent> queued;
    report_crash_files(logs.path(), [&](std::string_view name, std::optional<TrackingProperties> properties) {
        // Every report has been moved before the first event goes.
        EXPECT_EQ(names_in(crashes), (std::set<std::string>{"sent", "foo.json", "crash-x.txt", "crash-a.json"}));
        queued.push_back({std::string(name), properties.value_or(TrackingProperties{})});
    });

    // Unreadable reports are moved as well, with .bad added, so they do not remain among the
    // waiting ones.
    EXPECT_EQ(names_in(crashes / "sent"),
              (std::set<std::string>{"crash-full.json", "crash-nulls.json", "crash-absent.json", "crash-link.json",
                                     "crash-no-message.json.bad", "crash-twice.json.bad", "crash-latin1.json.bad"}));
    EXPECT_TRUE(fs::is_symlink(crashes / "sent" / "crash-link.json"));

    // The listing's order is the file system's: compare as a set of (kind, properties).
    std::multiset<std::string> seen;
    for (const auto& event : queued) {
        EXPECT_EQ(event.name, "native_crash");
        // nlohmann::json sorts object keys, so equal properties always give equal text.
        seen.insert(nlohmann::json(event.properties).dump());
    }
    const auto full = R"({"app_version":"0.19.70","crash_kind":"native_panic","exception_code_hex":"0xC0000005",)"
                      R"("faulting_module":"mod.dll","os_build":"22631"})";
    const auto empty = R"({"app_version":"0.19.70","crash_kind":"frontend_uncaught","exception_code_hex":"",)"
                       R"("faulting_module":"","os_build":""})";
    // Seven files were moved and three were bad, leaving four events: crash-full and crash-link
    // give the full text, crash-nulls and crash-absent the empty one. A plain set would hide a
    // lost duplicate.
    EXPECT_EQ(seen, (std::multiset<std::string>{full, full, empty, empty}));
}

TEST(CrashUpload, AMissingCrashFolderQueuesNothing) {
    testing::TempDir logs;
    bool queued = false;
    // Neither this folder nor a crashes folder in it exists, and the call must return without
    // throwing.
    report_crash_files(logs.path() / "absent", [&](std::string_view, std::optional<TrackingProperties>) { queued = true; });
    EXPECT_FALSE(queued);
}

}  // namespace
}  // namespace larkspurnote
