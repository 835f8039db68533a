#pragma once
// The updater's command rows. Every body is still to come.
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> updates_commands();

}  // namespace larkspurnote
