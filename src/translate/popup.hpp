#pragma once
// The translation popup's window: created hidden on first use and then kept, shown for each request on the monitor
// under the pointer at the corner remembered for that monitor, hidden when it loses focus unless pinned, and its
// corner written into the settings once a burst of moves has settled. Window work runs on the main thread.
#include "base/status.hpp"
#include "translate/popup_position.hpp"

#include <fw/app.hpp>

#include <optional>
#include <string>

namespace larkspurnote {

fw::WindowConfig popup_window_config();

// Main thread. Creates the window unless it exists; whether it was created now, or the framework's error text.
Outcome<bool> ensure_popup_window(fw::AppHandle& app);

// The show: the window made to exist on the main thread; after a fresh creation the page awaited (polled, up to the
// ready limit); then the layout handed to the main thread without waiting for it. With a text the layout sends it
// to the page as the request to translate. Fails with the creation's error text.
Status show_popup_with_text(fw::AppHandle& app, std::string text);
Status show_popup_only(fw::AppHandle& app);

// Main thread: sizes, places, shows and focuses the window, then sends the text, if any, as the request.
void layout_and_show_popup(fw::AppHandle& app, const std::optional<std::string>& text);

// The focus-loss rule, after the blur delay: a pinned popup or one that has the focus again stays.
void on_popup_blur(fw::AppHandle& app);

// Hides the window on the main thread, later; nothing when it does not exist.
void hide_popup_window(fw::AppHandle& app);
// The same, now (main thread).
void hide_popup_now(fw::AppHandle& app);

// Remembers the moved corner and starts the delayed save unless one is pending.
void schedule_popup_position_save(fw::AppHandle& app, PendingPosition position);
// The delayed save's body: writes the newest corner, or schedules itself again while the settings are busy.
void persist_popup_position(fw::AppHandle& app);

// The page's commands.
void mark_popup_ready(fw::AppHandle& app);
void set_popup_pinned(fw::AppHandle& app, bool pinned);
// Main thread.
void resize_popup_window(fw::AppHandle& app, double width, double height);
// Silences a running stream, then hides.
void close_popup(fw::AppHandle& app);

}  // namespace larkspurnote
