#pragma once
// One record's way out: filtered once, then formatted into the day's file (through the background writer), the
// coloured console copy and the in-memory tail.
#include "logging/file_writer.hpp"
#include "logging/filter.hpp"
#include "logging/format.hpp"
#include "logging/tail.hpp"

#include <cstdio>
#include <functional>
#include <memory>

namespace larkspurnote {

using LogClock = std::function<LogTime()>;

// Records written through the facade all carry this as their event target in the tail.
inline constexpr std::string_view kFacadeEventTarget = "log";

struct LogOutputs {
    std::shared_ptr<LogFileWriter> file;  // null: no file copy
    std::FILE* console = nullptr;         // null: no console copy
    std::shared_ptr<LogTail> tail;        // null: no tail
};

class LogPipeline {
public:
    LogPipeline(LogFilter filter, LogClock clock, LogOutputs outputs);

    bool enabled(LogLevel level, std::string_view target) const { return filter_.enabled(level, target); }
    const LogFilter& filter() const { return filter_; }
    const LogOutputs& outputs() const { return outputs_; }

    // Writes a record that already passed the filter; a message over kLogMessageBytes is cut first.
    void write(LogLevel level, std::string_view target, std::string_view message) const;

private:
    LogFilter filter_;
    LogClock clock_;
    LogOutputs outputs_;
};

}  // namespace larkspurnote
