/*
 * Shows the clip menu with hide-on-blur paused and sends the chosen item to the pages as an event.
 * The command itself answers only whether the menu could be shown; the choice travels separately,
 * through the handler that on_panel_menu_event registers.
 */
#include "history/context_menu.hpp"

#include "base/i18n.hpp"
#include "ui/panel_visibility.hpp"
#include "base/time_text.hpp"

#include <stdexcept>
#include <utility>

namespace larkspurnote {

// The first string of an item is the id the pages receive, so it must stay the same in all
// languages; the second is only the label.
std::vector<fw::MenuItem> clip_context_menu_items(bool is_pinned, const InterfaceText& text) {
    return {
        {"paste", text("contextMenu.paste")},
        {"paste_plain", text("contextMenu.pasteAsPlainText")},
        {"copy", text("contextMenu.copy")},
        {"preview", text("contextMenu.previewEdit")},
        {"pin", text(is_pinned ? "contextMenu.unpin" : "contextMenu.pin")},
        {"delete", text("contextMenu.delete")},
    };
}

Status build_clip_context_menu(fw::Window& window, bool is_pinned, double x, double y, const InterfaceText& text) {
    PanelFlags& flags = panel_flags();
    // Set before the popup, because the menu takes the focus and the panel would otherwise hide
    // under it.
    set_blur_pause(flags, true, now_millis());
    auto shown = Status::success();
    try {
        window.popup_menu(clip_context_menu_items(is_pinned, text), {x, y});
    } catch (const std::exception& error) {
        // Kept as a status so that the pause is lifted on this path too.
        shown = Status::failure(error.what());
    }
    // A blur right after the menu closed (the focus coming back from it) must not hide the panel.
    flags.last_toggle_ms.store(now_millis(), std::memory_order_relaxed);
    // Lifted after the grace period restarts, leaving no gap between the two.
    set_blur_pause(flags, false, 0);
    return shown;
}

std::optional<fw::InvokeError> show_clip_context_menu(fw::AppHandle& app, const cmd::CallerWindow& caller,
                                                      std::int64_t /*clip_id*/, bool is_pinned, double x, double y) {
    auto window = app.window(caller.window_label);
    if (!window) return fw::InvokeError{"window not found: " + caller.window_label};
    const Status shown =
        build_clip_context_menu(*window, is_pinned, x, y, [](std::string_view key) { return i18n_t(key); });
    if (shown.failed()) return fw::InvokeError{shown.error()};
    return std::nullopt;
}

void on_panel_menu_event(fw::AppHandle& app) {
    // The handler keeps this pointer, so the application must outlive it.
    auto* handle = &app;
    app.on_menu_event([handle](const std::string& item_id) {
        try {
            handle->emit(std::string(kContextMenuActionEvent), item_id);
        } catch (const std::exception&) {
            // The choice is lost; nothing else depends on it.
        }
    });
}

}  // namespace larkspurnote
