#include "tray_registration.hpp"

#include "fw/log.hpp"

#include <fmt/format.h>

#include <cctype>
#include <string_view>

namespace fw {
namespace {

constexpr std::string_view kTrayRegistrationLog = "fw::tray";

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// The library's own steps need a few bus round trips once the watcher is there; this leaves them ample time even on
// a loaded machine before the guard steps in.
constexpr guint kCheckDelaySeconds = 2;
// The item may not be exported yet when a check comes due; after this many checks the guard gives up.
constexpr int kChecks = 5;

bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// Where the library exports the item of an indicator with this id. A check asks the item there before the path is
// handed to the watcher, so a library that put it elsewhere would only leave the guard idle.
std::string item_path(std::string_view indicator_id) {
    std::string path = "/org/ayatana/NotificationItem/";
    for (char c : indicator_id) path += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return path;
}

}  // namespace

TrayRegistration::TrayRegistration(GDBusConnection* bus, AppIndicator* indicator, std::string indicator_id)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      indicator_(indicator),
      id_(std::move(indicator_id)),
      item_path_(item_path(id_)),
      pending_(g_cancellable_new()) {
    watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

TrayRegistration::~TrayRegistration() {
    g_bus_unwatch_name(watch_id_);
    stop_checking();
    g_cancellable_cancel(pending_);
    g_object_unref(pending_);
    g_object_unref(bus_);
}

void TrayRegistration::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
    auto* guard = static_cast<TrayRegistration*>(self);
    guard->checks_left_ = kChecks;
    guard->arm_check();
}

void TrayRegistration::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
    static_cast<TrayRegistration*>(self)->stop_checking();
}

void TrayRegistration::arm_check() {
    if (check_timer_ == 0) check_timer_ = g_timeout_add_seconds(kCheckDelaySeconds, on_check_due, this);
}

void TrayRegistration::stop_checking() {
    if (check_timer_ != 0) g_source_remove(check_timer_);
    check_timer_ = 0;
    checks_left_ = 0;
}

bool TrayRegistration::indicator_connected() const {
    gboolean connected = FALSE;
    g_object_get(indicator_, "connected", &connected, nullptr);
    return connected;
}

gboolean TrayRegistration::on_check_due(gpointer self) {
    auto* guard = static_cast<TrayRegistration*>(self);
    guard->check_timer_ = 0;
    if (guard->indicator_connected()) return G_SOURCE_REMOVE;
    // Asking our own item over the bus shows it is exported under the expected path, and its answer comes after
    // those of every call the library sent before, so a library that was merely slow has connected by then.
    g_dbus_connection_call(guard->bus_, g_dbus_connection_get_unique_name(guard->bus_), guard->item_path_.c_str(),
                           "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kItemInterface, "Id"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, guard->pending_, on_item_answered,
                           guard);
    return G_SOURCE_REMOVE;
}

void TrayRegistration::on_item_answered(GObject* bus, GAsyncResult* result, gpointer self) {
    g_autoptr(GError) error = nullptr;
    [[maybe_unused]] g_autoptr(GVariant) answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (cancelled(error)) return;  // the guard is gone
    auto* guard = static_cast<TrayRegistration*>(self);
    if (guard->indicator_connected()) return;
    g_autoptr(GVariant) id = answer ? g_variant_get_child_value(answer, 0) : nullptr;
    g_autoptr(GVariant) id_text = id ? g_variant_get_variant(id) : nullptr;
    const bool exported = id_text && g_variant_is_of_type(id_text, G_VARIANT_TYPE_STRING)
                          && guard->id_ == g_variant_get_string(id_text, nullptr);
    if (!exported) {
        if (--guard->checks_left_ > 0) {
            guard->arm_check();
        } else {
            log(LogLevel::Warn, kTrayRegistrationLog,
                fmt::format("[Tray] Icon {} is not on the bus under {}; it cannot be registered", guard->id_,
                            guard->item_path_));
        }
        return;
    }
    log(LogLevel::Warn, kTrayRegistrationLog,
        fmt::format("[Tray] Icon {} had not registered with the status-notifier watcher; registering it", guard->id_));
    g_dbus_connection_call(guard->bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", guard->item_path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           guard->pending_, on_registered, nullptr);
}

void TrayRegistration::on_registered(GObject* bus, GAsyncResult* result, gpointer) {
    g_autoptr(GError) error = nullptr;
    [[maybe_unused]] g_autoptr(GVariant) answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (error && !cancelled(error)) {
        log(LogLevel::Warn, kTrayRegistrationLog, fmt::format("[Tray] The status-notifier watcher refused the icon: {}",
                                                 error->message));
    }
}

}  // namespace fw
