#pragma once
// How much a log record matters, least first; the filter, the formats and the facade all order records by it.

namespace larkspurnote {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

}  // namespace larkspurnote
