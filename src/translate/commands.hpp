#pragma once
// The translation's command rows. Every body is still to come.
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> translate_commands();

}  // namespace larkspurnote
