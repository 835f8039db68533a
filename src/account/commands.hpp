#pragma once
// The account and sync command rows; the sync engine's trigger_sync is still to come.
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> account_commands();

}  // namespace larkspurnote
