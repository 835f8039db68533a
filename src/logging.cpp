#include "logging.hpp"

namespace larkspurnote {

// Placeholder until the logging module lands: nothing is written before init_logging exists.
bool log_enabled(LogLevel, std::string_view) { return false; }
void log_write(LogLevel, std::string_view, std::string) {}

}  // namespace larkspurnote
