#include "clipboard/owner_changes.hpp"

#include "logging/logging.hpp"

#include <fw/runtime.hpp>

#include <gtk/gtk.h>

#include <utility>

namespace larkspurnote {

void OwnerChanges::note_change() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    changed_.notify_all();
}

void OwnerChanges::mark_reported() {
    {
        std::lock_guard lock(mutex_);
        reported_ = true;
    }
    changed_.notify_all();
}

std::optional<std::uint64_t> OwnerChanges::count() const {
    std::lock_guard lock(mutex_);
    if (!reported_) return std::nullopt;
    return count_;
}

void OwnerChanges::wait_beyond(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // A round read before the display reported changes has seen none: it ends its wait once they are reported, and
    // the copies made meanwhile are not left for the slow poll.
    changed_.wait_for(lock, limit, [&] { return reported_ && (!seen || count_ != *seen); });
}

namespace {

using ChangesHolder = std::shared_ptr<OwnerChanges>;

void on_owner_change(GtkClipboard*, GdkEvent*, gpointer data) { (*static_cast<ChangesHolder*>(data))->note_change(); }

}  // namespace

void listen_for_clipboard_owner_changes(std::shared_ptr<OwnerChanges> changes) {
    fw::post_main([changes = std::move(changes)] {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !gdk_display_supports_selection_notification(display)) {
            log_info("larkspurnote_lib::clipboard",
                     "[clipboard] the display does not report clipboard changes; polling every round");
            return;
        }
        GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
        // The handler holds its own reference for as long as the clipboard object lives.
        g_signal_connect_data(clipboard, "owner-change", G_CALLBACK(on_owner_change), new ChangesHolder(changes),
                              [](gpointer data, GClosure*) { delete static_cast<ChangesHolder*>(data); },
                              GConnectFlags{});
        changes->mark_reported();
    });
}

}  // namespace larkspurnote
