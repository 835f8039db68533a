#pragma once
// The usage tracker's command row: the events the pages queue themselves (still to come).
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> tracking_commands();

}  // namespace larkspurnote
