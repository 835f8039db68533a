#pragma once
// Makes sure a tray indicator gets registered with the desktop's status-notifier watcher.
//
// The indicator library looks the watcher up and fetches the session bus in two parallel steps; when the lookup
// answers first (a busy machine at start-up is enough), the library drops the watcher for good: the item is
// exported on the bus but never registered, so no icon ever appears. This guard follows the watcher itself and,
// when the indicator has still not connected to it a moment after it appeared, registers the exported item.
#include <gio/gio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

namespace fw {

class TrayRegistration {
public:
    // Main thread only, as are the destruction and every callback. The indicator must outlive the guard.
    TrayRegistration(GDBusConnection* bus, AppIndicator* indicator, std::string indicator_id);
    ~TrayRegistration();
    TrayRegistration(const TrayRegistration&) = delete;
    TrayRegistration& operator=(const TrayRegistration&) = delete;

private:
    static void on_watcher_appeared(GDBusConnection*, const char*, const char* owner, gpointer self);
    static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self);
    static gboolean on_check_due(gpointer self);
    static void on_item_answered(GObject* bus, GAsyncResult* result, gpointer self);
    static void on_registered(GObject* bus, GAsyncResult* result, gpointer);

    void arm_check();
    void stop_checking();
    bool indicator_connected() const;

    GDBusConnection* bus_;
    AppIndicator* indicator_;
    std::string id_;
    std::string item_path_;
    guint watch_id_ = 0;
    guint check_timer_ = 0;
    int checks_left_ = 0;
    GCancellable* pending_ = nullptr;
};

}  // namespace fw
