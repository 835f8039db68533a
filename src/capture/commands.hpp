#pragma once
// The capture subsystem's command rows: screenshots, the editor, scrolling capture, the keystroke overlay and screen
// recording. The bodies of the commands not built yet answer "not implemented".
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> capture_commands();

}  // namespace larkspurnote
