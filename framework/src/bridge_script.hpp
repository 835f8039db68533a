#pragma once
#include <string>
#include <string_view>

namespace fw::bridge {

// The name of the script-message handler the page script posts calls to.
inline constexpr const char* kMessageHandler = "fwInvoke";

// The document-start script that defines the pages' global `fw` object for one window. The top frame's copy
// carries the invoke key; the copy for subframes carries none, so their calls are refused.
std::string page_script(std::string_view invoke_key, std::string_view window_label, bool top_frame);

}  // namespace fw::bridge
