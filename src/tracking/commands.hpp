#pragma once
// The usage tracker's command row: the few events the pages queue themselves.
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> tracking_commands();

}  // namespace larkspurnote
