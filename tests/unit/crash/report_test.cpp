/*
 * Covers a crash report from its file name and JSON form to the files written for failures in the
 * page. The pure parts, naming, parsing and the duplicate gate, run in this process with fixed
 * times. The test that writes files starts logging in a child, because the test without logging
 * relies on this process never having started it. The parent then reads the stored files and
 * compares both the fields and the log tail.
 */
#include "crash/report.hpp"

#include "support/child_process.hpp"
#include "support/crash_test_support.hpp"
#include "logging/logging.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace larkspurnote {
namespace {

using namespace std::chrono;
using testing::TempDir;
using testing::run_in_child;
using testing::stored_crashes;

// This is 21:47:27 UTC, which the file names below show as 214727.
const LogTime kNoon = sys_days(year(2026) / 12 / 14) + 21h + 47min + 27s;

TEST(CrashFileName, CarriesNanosecondsAndAPaddedSequence) {
    EXPECT_EQ(crash_file_name(kNoon + 123456789ns, 0), "crash-20261214-214727.123456789-000000.json");
    EXPECT_EQ(crash_file_name(kNoon, 1), "crash-20261214-214727.000000000-000001.json");
    // Six digits are a minimum width, not a limit: a seven-digit sequence number is written out in
    // full.
    EXPECT_EQ(crash_file_name(kNoon, 1234567), "crash-20261214-214727.000000000-1234567.json");
}

TEST(CrashRecordJson, KeepsKeyOrderWritesNullsAndReadsBack) {
    // Initialised by position, so the order of the fields matters. The empty log tail and the
    // absent backtrace differ on purpose: the first stays an empty string, the second becomes
    // null, and both must survive the round trip.
    const CrashRecord record{"native_panic", "2026-12-14T21:47:27.123+00:00", "0.19.74", "linux", "x86_64",
                             "boom", "src/db.cpp:42", std::nullopt, "", std::nullopt, std::nullopt, std::nullopt};
    const auto json = crash_record_to_json(record);
    EXPECT_EQ(testing::keys_of(json), testing::kCrashKeys);
    EXPECT_TRUE(json["backtrace"].is_null());
    EXPECT_TRUE(json["exception_code_hex"].is_null());
    EXPECT_EQ(parse_crash_record(json.dump(2)), record);

    // A value that the records made in these tests leave null must still be accepted when a report
    // contains it.
    auto other_system = json;
    other_system["exception_code_hex"] = "0xC0000005";
    EXPECT_EQ(parse_crash_record(other_system.dump())->exception_code_hex, "0xC0000005");

    // A null value is fine but a missing key is not. Wrong types, a non-object and broken JSON all
    // give nullopt instead of an exception.
    auto missing = json;
    missing.erase("os_build");
    auto wrong_type = json;
    wrong_type["panic_msg"] = 7;
    for (const auto& bad : {missing.dump(), wrong_type.dump(), std::string("[]"), std::string("{not json")}) {
        EXPECT_EQ(parse_crash_record(bad), std::nullopt) << bad;
    }
}

TEST(WriteCrashReport, FailsWithoutLogging) {
    EXPECT_EQ(write_crash_report(make_crash_record("native_panic", "x", std::nullopt, std::nullopt)).error(),
              "logging not initialised");
    EXPECT_EQ(record_frontend_crash("frontend_uncaught", "x", std::nullopt, std::nullopt), nullptr);
}

TEST(FrontendCrashGate, WritesEachReportOncePerWindowAndStopsAtTheLimit) {
    using Verdict = FrontendCrashGate::Verdict;
    FrontendCrashGate gate({.duplicate_window = 30s, .max_reports = 3});
    const std::optional<std::string> at("app.js:1:2");
    EXPECT_EQ(gate.admit("frontend_uncaught", "boom", at, kNoon), Verdict::Write);
    // 29 seconds after the first write is still inside the 30 second window.
    EXPECT_EQ(gate.admit("frontend_uncaught", "boom", at, kNoon + 29s), Verdict::Duplicate);
    // The location is part of what makes a report the same, so equal text without a location is
    // new and uses the second of three writes.
    EXPECT_EQ(gate.admit("frontend_uncaught", "boom", std::nullopt, kNoon + 29s), Verdict::Write);
    // The window is over at exactly 30 seconds and counts from the last write; had the duplicate
    // at 29 seconds extended it, this would be refused. It uses up the third write.
    EXPECT_EQ(gate.admit("frontend_uncaught", "boom", at, kNoon + 30s), Verdict::Write);
    // The first new report beyond the limit gets a verdict of its own, and later ones get
    // OverLimit.
    EXPECT_EQ(gate.admit("frontend_uncaught", "other", at, kNoon + 31s), Verdict::LimitReached);
    EXPECT_EQ(gate.admit("frontend_uncaught", "third", at, kNoon + 32s), Verdict::OverLimit);
    // Duplicates are recognised before the limit is applied: this one comes 3 seconds after the
    // write at 30 seconds.
    EXPECT_EQ(gate.admit("frontend_uncaught", "boom", at, kNoon + 33s), Verdict::Duplicate);
}

TEST(RecordFrontendCrashDeathTest, PersistsCleanedPageReports) {
    TempDir dir;
    run_in_child([&] {
        static auto guard = std::make_unique<LoggingGuard>(init_logging(dir.path(), "0.19.74"));
        log_info("larkspurnote_lib", "[App] Started");
        // 70 letters and a line feed test both the cut to 64 characters and the cleaning of the
        // kind. The line feed in the location becomes a space, while message and backtrace keep
        // theirs.
        record_frontend_crash(std::string(70, 'k') + "\n", "TypeError: x is undefined\n  in render",
                              "app.js:\n12:5", "render@app.js:12:5\nmain@app.js:1:1");
        record_frontend_crash("frontend_unhandled_rejection", "timeout", std::nullopt, std::nullopt);
        record_frontend_crash("frontend_unhandled_rejection", "timeout", std::nullopt, std::nullopt);  // repeat
        record_frontend_crash("frontend_uncaught", "empty location", "", std::nullopt);
    });

    const auto crashes = stored_crashes(dir.path());
    // Four calls leave three files, because the repeat is dropped.
    ASSERT_EQ(crashes.size(), 3u);
    const std::regex name(R"(crash-\d{8}-\d{6}\.\d{9}-00000[0-2]\.json)");
    for (std::size_t i = 0; i < crashes.size(); ++i) {
        const auto& crash = crashes[i];
        EXPECT_TRUE(std::regex_match(crash.path.filename().string(), name)) << crash.path;
        // The suffixes run 0, 1, 2 without a gap, so the dropped repeat used up no number. The
        // files must also come back in the order of writing.
        EXPECT_TRUE(crash.path.filename().string().ends_with(fmt::format("-00000{}.json", i)));
        EXPECT_EQ(testing::file_mode(crash.path), 0600u);
        EXPECT_EQ(crash.text, crash.json.dump(2));  // pretty, no line feed at the end
        EXPECT_EQ(testing::keys_of(crash.json), testing::kCrashKeys);
        EXPECT_TRUE(std::regex_match(std::string(crash.json["timestamp"]),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
        EXPECT_EQ(crash.json["app_version"], "0.19.74");
        EXPECT_EQ(crash.json["os"], "linux");
        EXPECT_EQ(crash.json["arch"], "x86_64");
        EXPECT_TRUE(crash.json["os_build"].is_null());
    }

    const auto& first = crashes[0].json;
    EXPECT_EQ(first["kind"], std::string(64, 'k'));
    EXPECT_EQ(first["panic_msg"], "TypeError: x is undefined\n  in render");
    EXPECT_EQ(first["location"], "app.js: 12:5");
    EXPECT_EQ(first["backtrace"], "render@app.js:12:5\nmain@app.js:1:1");
    const std::string tail = first["log_tail"];
    EXPECT_NE(tail.find(" INFO log [App] Started\n"), std::string::npos);
    // The failure is logged before the tail is read, so each report ends with its own error line.
    EXPECT_TRUE(tail.ends_with(" ERROR log uncaught " + std::string(64, 'k') +
                               " at app.js: 12:5: TypeError: x is undefined\n  in render"))
        << tail;

    EXPECT_EQ(crashes[1].json["kind"], "frontend_unhandled_rejection");
    EXPECT_TRUE(crashes[1].json["location"].is_null());
    EXPECT_TRUE(crashes[1].json["backtrace"].is_null());
    EXPECT_TRUE(std::string(crashes[1].json["log_tail"]).ends_with("at <unknown>: timeout"));
    // An empty location is kept apart from an absent one: it stays empty in the report and in the
    // log line, where the absent one reads <unknown>.
    EXPECT_EQ(crashes[2].json["location"], "");
    EXPECT_TRUE(std::string(crashes[2].json["log_tail"]).ends_with("uncaught frontend_uncaught at : empty location"));
}

}  // namespace
}  // namespace larkspurnote
