#pragma once
#include <string>
#include <string_view>

namespace fw::bridge {

// The name of the script-message handler the page script posts calls to.
inline constexpr const char* kMessageHandler = "fwInvoke";

// The document-start script that defines the pages' global `fw` object for one window:
//   fw.invoke(command, args | ArrayBuffer | TypedArray) -> Promise (JSON value, ArrayBuffer, or rejects with text)
//   fw.listen(event, handler({event, id, payload})) -> Promise<unlisten function>;  fw.unlisten(event, id)
//   fw.emit(event, payload), fw.emitTo(label, event, payload), fw.convertFileSrc(path, protocol = 'asset')
//   fw.window.current / fw.window.getCurrent(): label, show, hide, close, setFocus, isVisible, isFocused,
//     innerSize, scaleFactor, title, startDragging, toggleMaximize (each takes an optional target label)
//   fw.app.getVersion(), getName(), getIdentifier() The top frame's copy
// carries the invoke key; the copy for subframes carries none, so their calls are refused.
std::string page_script(std::string_view invoke_key, std::string_view window_label, bool top_frame);

}  // namespace fw::bridge
