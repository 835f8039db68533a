#pragma once
// The command rows that put a stored clip back on the clipboard, and paste it into the window the user worked in.
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> clipboard_commands();

}  // namespace larkspurnote
