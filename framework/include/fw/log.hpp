#pragma once
// Where the framework's own log lines go. The application points this at its logger; until then lines go to
// standard error. Command arguments and page payloads are never passed here.
#include <functional>
#include <string_view>

namespace fw {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

using LogSink = std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

void set_log_sink(LogSink sink);

// Writes one line through the current sink (any thread).
void log(LogLevel level, std::string_view target, std::string_view message);

}  // namespace fw
