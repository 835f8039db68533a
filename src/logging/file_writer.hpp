#pragma once
// The file side of logging: one append-only file per UTC day, written by one background thread behind a bounded
// queue that drops new lines rather than hold up the thread that logs, and the start-up pruning of old files.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/unique_fd.hpp"

namespace larkspurnote {

inline constexpr std::string_view kLogFilePrefix = "larkspurnote.log";
inline constexpr std::size_t kLogFilesKept = 7;
inline constexpr std::size_t kLogQueueCapacity = 128'000;

// A line on its way to the file of its own UTC day, so a line stamped just before midnight lands in that day's file.
struct LogFileEntry {
    std::chrono::sys_days day;
    std::string text;
};

// Counts for pruning: a name that is UTF-8, begins with "larkspurnote" and contains "log".
bool is_log_file_candidate(std::string_view name);

// Keeps the `keep` newest candidates by modification time and unlinks the rest; every failure is skipped.
void prune_log_files(const std::filesystem::path& dir, std::size_t keep = kLogFilesKept);

// Appends to <dir>/<prefix>.<YYYY-MM-DD>, switching files when an entry's day differs from the open one. A file
// that cannot be opened loses that batch's lines; the next entry tries again.
class DailyLogFile {
public:
    DailyLogFile(std::filesystem::path dir, std::string prefix);

    void append(const LogFileEntry& entry);

private:
    std::filesystem::path dir_;
    std::string prefix_;
    std::chrono::sys_days open_day_{};
    UniqueFd file_;
    bool reported_open_failure_ = false;
};

class LogFileWriter {
public:
    using Sink = std::function<void(const LogFileEntry&)>;

    LogFileWriter(Sink sink, std::size_t capacity = kLogQueueCapacity);
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // False when the entry was dropped: the queue is full or the writer has stopped.
    bool push(LogFileEntry entry);
    // Returns once everything pushed before the call has reached the sink.
    void flush();
    // Writes out what is queued and ends the thread; later pushes are dropped. Safe to call more than once.
    void stop();

private:
    void run();

    Sink sink_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable wake_writer_;
    std::condition_variable written_changed_;
    std::deque<LogFileEntry> queue_;
    std::uint64_t accepted_ = 0;
    std::uint64_t written_ = 0;
    bool stopping_ = false;
    bool finished_ = false;
    std::thread thread_;
};

}  // namespace larkspurnote
