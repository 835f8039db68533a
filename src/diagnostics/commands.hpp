#pragma once
// The diagnostics command rows: the pages' own log lines and crash reports, and the diagnostics upload.
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> diagnostics_commands();

}  // namespace larkspurnote
