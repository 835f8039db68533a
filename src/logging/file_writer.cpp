/*
 * Writes log lines to daily files from a background thread and prunes old files. push queues an
 * entry under the mutex and wakes run, which takes the whole queue as one batch and hands it to
 * the sink entry by entry. The accepted and written counters let flush wait for a point in that
 * stream, and stop lets the queue drain before it joins the thread. DailyLogFile has no lock of
 * its own, so its calls must not overlap.
 */
#include "logging/file_writer.hpp"

#include "logging/format.hpp"

#include <fcntl.h>
#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace larkspurnote {

namespace fs = std::filesystem;

bool is_log_file_candidate(std::string_view name) {
    return g_utf8_validate_len(name.data(), name.size(), nullptr) && name.starts_with("larkspurnote") &&
           name.find("log") != std::string_view::npos;
}

void prune_log_files(const fs::path& dir, std::size_t keep) {
    struct Candidate {
        fs::path path;
        fs::file_time_type modified;
    };
    std::vector<Candidate> candidates;
    std::error_code error;
    // The error_code overloads keep a failing directory from throwing; the scan just ends, and
    // what was found so far is still pruned.
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        if (!is_log_file_candidate(it->path().filename().native())) continue;
        std::error_code time_error;
        const auto modified = it->last_write_time(time_error);
        if (!time_error) candidates.push_back({it->path(), modified});
    }
    if (candidates.size() <= keep) return;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
    for (auto it = candidates.begin() + static_cast<std::ptrdiff_t>(keep); it != candidates.end(); ++it) {
        ::unlink(it->path.c_str());  // a failed deletion is left for the next start
    }
}

DailyLogFile::DailyLogFile(fs::path dir, std::string prefix) : dir_(std::move(dir)), prefix_(std::move(prefix)) {}

void DailyLogFile::append(const LogFileEntry& entry) {
    // An invalid descriptor also leads here, so after a failed open each later entry tries again,
    // even on the same day.
    if (!file_.valid() || entry.day != open_day_) {
        const auto path = dir_ / fmt::format("{}.{}", prefix_, format_utc_date(entry.day));
        file_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
        open_day_ = entry.day;
        if (!file_.valid()) {
            // Only the first failure is worth a word; the console copy of every line still goes out.
            if (!std::exchange(reported_open_failure_, true)) {
                fmt::print(stderr, "[App] cannot open log file {}: {}\n", path.native(), std::strerror(errno));
            }
            return;
        }
    }
    write_all(file_.get(), entry.text.data(), entry.text.size());
}

LogFileWriter::LogFileWriter(Sink sink, std::size_t capacity)
    : sink_(std::move(sink)), capacity_(capacity), thread_([this] { run(); }) {}

LogFileWriter::~LogFileWriter() { stop(); }

bool LogFileWriter::push(LogFileEntry entry) {
    {
        std::lock_guard lock(mutex_);
        // The limit covers only waiting entries; a batch already taken by the writer no longer
        // counts.
        if (stopping_ || queue_.size() >= capacity_) return false;
        queue_.push_back(std::move(entry));
        ++accepted_;
    }
    wake_writer_.notify_one();
    return true;
}

void LogFileWriter::flush() {
    std::unique_lock lock(mutex_);
    // A snapshot of the count: with 5 accepted and 3 written it waits for 5, however many entries
    // are pushed meanwhile.
    const auto target = accepted_;
    written_changed_.wait(lock, [&] { return written_ >= target || finished_; });
}

void LogFileWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    wake_writer_.notify_one();
    thread_.join();
}

void LogFileWriter::run() {
    pthread_setname_np(pthread_self(), "log-writer");
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_writer_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Checking the queue rather than stopping_ makes a stop write out what is left first.
        if (queue_.empty()) {  // stopping, and everything is written
            finished_ = true;
            written_changed_.notify_all();
            return;
        }
        std::deque<LogFileEntry> batch;
        batch.swap(queue_);
        // The sink runs without the lock, so slow file writes do not block push.
        lock.unlock();
        for (const auto& entry : batch) sink_(entry);
        lock.lock();
        written_ += batch.size();
        written_changed_.notify_all();
    }
}

}  // namespace larkspurnote
