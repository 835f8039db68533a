#pragma once
// The clip history's command rows: the clips and their images, collections, export and import, the preview window and
// the clip context menu.
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> history_commands();

}  // namespace larkspurnote
