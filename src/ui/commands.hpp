#pragma once
// The command rows of the panel and the ordinary windows: hiding the panel and pausing its hide-on-blur, opening and
// closing the settings and user-guide windows.
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> ui_commands();

}  // namespace larkspurnote
