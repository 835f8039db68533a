/*
 * Carries one record through the size cut and a single clock reading to whichever of file, console
 * and tail are set.
 */
#include "logging/pipeline.hpp"

#include "logging/limits.hpp"

namespace larkspurnote {

LogPipeline::LogPipeline(LogFilter filter, LogClock clock, LogOutputs outputs)
    : filter_(std::move(filter)), clock_(std::move(clock)), outputs_(std::move(outputs)) {}

void LogPipeline::write(LogLevel level, std::string_view target, std::string_view message) const {
    // Declared out here because message becomes a view into it and is read until the end.
    std::string cut;
    if (message.size() > kLogMessageBytes) {
        cut = cap_log_message(std::string(message));
        message = cut;
    }
    // Read once, so all copies of the record show the same instant and the day chosen for the file
    // matches the line's own date.
    const LogTime now = clock_();
    if (outputs_.file) {
        outputs_.file->push({std::chrono::floor<std::chrono::days>(now), format_file_line(now, level, target, message)});
    }
    if (outputs_.console != nullptr) {
        // One stdio call, so the line goes out whole under the stream's own lock.
        const auto line = format_console_line(now, level, target, message);
        std::fwrite(line.data(), 1, line.size(), outputs_.console);
    }
    if (outputs_.tail) outputs_.tail->record(format_tail_line(now, level, kFacadeEventTarget, message));
}

}  // namespace larkspurnote
