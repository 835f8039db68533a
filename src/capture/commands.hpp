#pragma once
// The capture subsystem's command rows: screenshots, the editor, scrolling capture, the keystroke overlay and screen
// recording. Every body is still to come.
#include "commands/dispatch.hpp"

#include <vector>

namespace larkspurnote {

std::vector<CommandRow> capture_commands();

}  // namespace larkspurnote
