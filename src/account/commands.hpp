#pragma once
// The account and sync command rows.
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> account_commands();

}  // namespace larkspurnote
