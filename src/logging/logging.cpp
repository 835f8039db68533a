#include "logging/logging.hpp"

// spdlog (1.10 here) names daily files <base>_<date>.<ext> and rolls them over on local time, so this small logger
// is our own: UTC day files with a bare date suffix and a queue that drops new lines when full.
#include "logging/pipeline.hpp"
#include "base/private_dir.hpp"
#include "base/text_sanitize.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

namespace larkspurnote {

namespace fs = std::filesystem;

namespace {

struct ProcessLogging {
    fs::path log_dir;
    std::string app_version;
    LogPipeline pipeline;
    std::optional<LogLevel> most_verbose;
};

// Installed once and never freed: any thread, a crash handler included, may log until the process is gone.
std::atomic<const ProcessLogging*> g_logging{nullptr};
std::mutex g_init_mutex;

const ProcessLogging* process_logging() { return g_logging.load(std::memory_order_acquire); }

LogLevel frontend_level(std::string_view level) {
    if (level == "error") return LogLevel::Error;
    if (level == "warn") return LogLevel::Warn;
    if (level == "debug") return LogLevel::Debug;
    if (level == "trace") return LogLevel::Trace;
    return LogLevel::Info;
}

constexpr std::size_t kFrontendTargetLimit = 64;
constexpr std::size_t kFrontendMessageLimit = 4096;

}  // namespace

bool log_enabled(LogLevel level, std::string_view target) {
    const auto* logging = process_logging();
    return logging != nullptr && logging->most_verbose && level >= *logging->most_verbose &&
           logging->pipeline.enabled(level, target);
}

void log_write(LogLevel level, std::string_view target, std::string message) {
    if (const auto* logging = process_logging()) logging->pipeline.write(level, target, message);
}

LoggingGuard::LoggingGuard(std::shared_ptr<LogFileWriter> writer) : writer_(std::move(writer)) {}
LoggingGuard::LoggingGuard(LoggingGuard&&) noexcept = default;
LoggingGuard& LoggingGuard::operator=(LoggingGuard&&) noexcept = default;
LoggingGuard::~LoggingGuard() {
    if (writer_) writer_->stop();
}

LoggingGuard init_logging(const fs::path& log_dir, std::string_view app_version) {
    std::lock_guard lock(g_init_mutex);
    if (process_logging() != nullptr) throw std::logic_error("logging already initialised");

    // Owner-only from the first moment; the start-up's hardening of the data folder does not reach this deep.
    for (const auto& dir : {log_dir, log_dir / "crashes", log_dir / "crashes" / "sent"}) {
        if (auto error = ensure_private_dir(dir)) throw fs::filesystem_error("cannot create log folder", dir, error);
    }
    prune_log_files(log_dir);

    auto file = std::make_shared<DailyLogFile>(log_dir, std::string(kLogFilePrefix));
    auto writer = std::make_shared<LogFileWriter>([file](const LogFileEntry& entry) { file->append(entry); });
    auto filter = LogFilter::from_environment();
    const auto most_verbose = filter.most_verbose();
    auto logging = std::make_unique<ProcessLogging>(ProcessLogging{
        log_dir,
        std::string(app_version),
        LogPipeline(std::move(filter), [] { return std::chrono::system_clock::now(); },
                    LogOutputs{writer, stderr, std::make_shared<LogTail>()}),
        most_verbose,
    });
    g_logging.store(logging.release(), std::memory_order_release);
    // The guard may never be released (it lives in the shared-object registry), so the last lines are written
    // out at exit here.
    std::atexit(flush_logs);
    return LoggingGuard(std::move(writer));
}

fs::path prepare_fallback_log_dir(const fs::path& temp_dir) {
    const uid_t uid = ::getuid();
    const auto dir = temp_dir / ("larkspurnote-logs-" + std::to_string(uid));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create log folder " + dir.native());
    }
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot inspect log folder " + dir.native());
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        throw std::system_error(std::make_error_code(std::errc::not_a_directory),
                                "refusing log folder " + dir.native() + ": not a plain folder");
    }
    if (info.st_uid != uid) {
        throw std::system_error(std::make_error_code(std::errc::operation_not_permitted),
                                "refusing log folder " + dir.native() + ": owned by another user");
    }
    if ((info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot restrict log folder " + dir.native());
    }
    return dir;
}

void flush_logs() {
    const auto* logging = process_logging();
    if (logging != nullptr && logging->pipeline.outputs().file) logging->pipeline.outputs().file->flush();
}

std::string collect_log_tail() {
    const auto* logging = process_logging();
    return logging != nullptr && logging->pipeline.outputs().tail ? logging->pipeline.outputs().tail->collect() : "";
}

std::optional<fs::path> crash_log_dir() {
    const auto* logging = process_logging();
    return logging != nullptr ? std::optional(logging->log_dir) : std::nullopt;
}

std::string crash_app_version() {
    const auto* logging = process_logging();
    return logging != nullptr ? logging->app_version : std::string();
}

nlohmann::json record_frontend_log(std::string_view level, std::string_view target, std::string_view message) {
    auto clean_target = sanitize_single_line(target, kFrontendTargetLimit);
    if (clean_target.empty()) clean_target = "frontend";
    // The page's message is the line itself, not a value within it: it keeps its own, larger limit.
    const LogLevel line_level = frontend_level(level);
    if (log_enabled(line_level, "frontend")) {
        log_write(line_level, "frontend",
                  fmt::format("[{}] {}", clean_target, sanitize_multi_line(message, kFrontendMessageLimit)));
    }
    return nullptr;
}

}  // namespace larkspurnote
