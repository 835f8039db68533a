/*
 * Checks the upkeep of the log folder on real temporary directories: which names count as log
 * files, which of those pruning deletes, and what the queued writer does when it is full or
 * stopped. The pruning tests fill a folder through touch, which backdates each file, then compare
 * the names that entries reads back. The writer test holds its sink on a condition variable, so
 * the queue fills to its limit without relying on timing.
 */
#include "logging/file_writer.hpp"

#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::TempDir;

std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

void touch(const fs::path& path, int age_days) {
    std::ofstream(path) << "x\n";
    fs::last_write_time(path, fs::file_time_type::clock::now() - days(age_days));
}

TEST(LogFileCandidate, NeedsTheProductPrefixAndTheWordLog) {
    EXPECT_TRUE(is_log_file_candidate("larkspurnote.log.2026-01-01"));
    // "catalog" contains "log", so the word may sit anywhere in the name.
    EXPECT_TRUE(is_log_file_candidate("larkspurnote-catalog"));
    EXPECT_FALSE(is_log_file_candidate("larkspurnote-notes.txt"));
    EXPECT_FALSE(is_log_file_candidate("app.log"));
    // The byte 0xff cannot occur in UTF-8, and it rules the name out although prefix and word are
    // both there.
    EXPECT_FALSE(is_log_file_candidate("larkspurnote.log\xff"));
}

TEST(PruneLogFiles, KeepsTheSevenNewestCandidatesOnly) {
    TempDir dir;
    // Day 1 is made 9 days old and day 9 one day old, so names and ages agree on 01 and 02 as the
    // oldest.
    for (int day = 1; day <= 9; ++day) touch(dir.path() / fmt::format("larkspurnote.log.2026-01-0{}", day), 10 - day);
    touch(dir.path() / "larkspurnote-notes.txt", 100);
    touch(dir.path() / "app.log", 100);

    prune_log_files(dir.path());

    auto expected = std::set<std::string>{"larkspurnote-notes.txt", "app.log"};
    for (int day = 3; day <= 9; ++day) expected.insert(fmt::format("larkspurnote.log.2026-01-0{}", day));
    EXPECT_EQ(entries(dir.path()), expected);

    // Pruning comes before the day's file, so a new day leaves eight once its first line is written.
    DailyLogFile(dir.path(), std::string(kLogFilePrefix)).append({sys_days(year(2026) / 2 / 1), "line\n"});
    const auto after = entries(dir.path());
    // The two other files are still in the folder, so only candidates are counted.
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& name) { return is_log_file_candidate(name); }),
              8);
}

TEST(PruneLogFiles, LeavesSevenOrFewerAlone) {
    TempDir dir;
    for (int day = 1; day <= 7; ++day) touch(dir.path() / fmt::format("larkspurnote.log.2026-01-0{}", day), day);
    const auto before = entries(dir.path());
    prune_log_files(dir.path());
    EXPECT_EQ(entries(dir.path()), before);
    prune_log_files(dir.path() / "missing");  // an unlistable folder is skipped
}

TEST(LogFileWriter, DropsNewLinesWhileTheQueueIsFull) {
    std::mutex mutex;
    std::condition_variable changed;
    bool sink_entered = false;
    bool sink_released = false;
    std::vector<std::string> written;

    LogFileWriter writer(
        [&](const LogFileEntry& entry) {
            std::unique_lock lock(mutex);
            sink_entered = true;
            changed.notify_all();
            // Waiting releases the mutex, which lets the test thread see sink_entered. The flag
            // stays true once set, so later entries pass without blocking.
            changed.wait(lock, [&] { return sink_released; });
            written.push_back(entry.text);
        },
        2);

    const auto day = sys_days(year(2026) / 12 / 14);
    // Fatal on failure, because the wait below would never end if this entry were refused.
    ASSERT_TRUE(writer.push({day, "1"}));
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return sink_entered; });  // "1" is with the writer, the queue is empty again
    }
    EXPECT_TRUE(writer.push({day, "2"}));
    EXPECT_TRUE(writer.push({day, "3"}));
    EXPECT_FALSE(writer.push({day, "4"}));  // full: dropped, not waited for
    {
        std::lock_guard lock(mutex);
        sink_released = true;
    }
    changed.notify_all();
    // The sink runs apart from this thread, so written may be read without the lock only after the
    // flush.
    writer.flush();
    EXPECT_EQ(written, (std::vector<std::string>{"1", "2", "3"}));

    writer.stop();
    EXPECT_FALSE(writer.push({day, "5"}));
    writer.flush();  // returns at once once stopped
}

}  // namespace
}  // namespace larkspurnote
