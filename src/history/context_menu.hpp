#pragma once
// The native menu a right click on a clip card opens, and the forwarding of every menu choice to the pages.
#include "base/status.hpp"
#include "commands/args.hpp"

#include <fw/app.hpp>
#include <fw/window.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

inline constexpr std::string_view kContextMenuActionEvent = "context-menu-action";

// An interface text by its key in the current language.
using InterfaceText = std::function<std::string(std::string_view key)>;

// The six actions, top to bottom; the pin item keeps the id "pin" whichever way it reads.
std::vector<fw::MenuItem> clip_context_menu_items(bool is_pinned, const InterfaceText& text);

// Pauses hide-on-blur, pops the menu up on the window at (x, y) and waits for it to close, then lifts the pause and
// restarts the grace period. Fails with the error text of a menu that could not be shown.
Status build_clip_context_menu(fw::Window& window, bool is_pinned, double x, double y, const InterfaceText& text);

// The command: the menu over the calling window; the clip id is the page's own business.
std::optional<fw::InvokeError> show_clip_context_menu(fw::AppHandle& app, const cmd::CallerWindow& caller,
                                                      std::int64_t clip_id, bool is_pinned, double x, double y);

// Forwards every menu choice of the application (the tray's included) to the pages as context-menu-action.
void on_panel_menu_event(fw::AppHandle& app);

}  // namespace larkspurnote
