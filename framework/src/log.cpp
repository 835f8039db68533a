/*
 * Hands each message to one process-wide sink, or writes it to standard error while no sink is
 * set.
 */
#include "fw/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace fw {
namespace {

std::mutex sink_mutex;
LogSink& current_sink() {
    static LogSink sink;
    return sink;
}

const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Trace: return "TRACE";
    }
    return "?";
}

}  // namespace

void set_log_sink(LogSink sink) {
    std::lock_guard lock(sink_mutex);
    current_sink() = std::move(sink);
}

void log(LogLevel level, std::string_view target, std::string_view message) {
    LogSink sink;
    {
        std::lock_guard lock(sink_mutex);
        // The sink is copied under the lock and called after its release. A sink may therefore log
        // or replace the sink itself without deadlocking on the mutex.
        sink = current_sink();
    }
    if (sink) {
        sink(level, target, message);
        return;
    }
    // The views need not end in a null byte, so their sizes are passed as precisions.
    std::fprintf(stderr, "%5s %.*s: %.*s\n", level_name(level), static_cast<int>(target.size()), target.data(),
                 static_cast<int>(message.size()), message.data());
}

}  // namespace fw
