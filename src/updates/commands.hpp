#pragma once
// The updater's command rows.
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> updates_commands();

}  // namespace larkspurnote
