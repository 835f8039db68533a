#include "fw/tray.hpp"

#include "fw/runtime.hpp"
#include "tray_registration.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace fw {
namespace {

struct ItemChoice {
    AppHandle* app;
    std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* choice = static_cast<ItemChoice*>(data);
    choice->app->report_menu_event(choice->id);
}

// A fresh, floating menu; the indicator takes it over.
GtkWidget* build_menu(AppHandle& app, const TrayMenu& entries) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& entry : entries) {
        GtkWidget* widget = nullptr;
        if (entry.is_separator()) {
            widget = gtk_separator_menu_item_new();
        } else {
            widget = gtk_menu_item_new_with_label(entry.text.c_str());
            gtk_widget_set_sensitive(widget, entry.enabled);
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(on_item_activate), new ItemChoice{&app, entry.id},
                +[](gpointer data, GClosure*) { delete static_cast<ItemChoice*>(data); }, GConnectFlags{});
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    return menu;
}

// The indicator is a GTK object and the registration guard answers bus events on the main thread: both are let go
// there only. At process end the loop may be gone, and the release with it.
template <typename T, void (*release)(T*)>
struct ReleaseOnMain {
    void operator()(T* object) const {
        if (on_main_thread()) {
            release(object);
        } else {
            post_main([object] { release(object); });
        }
    }
};

void unref_indicator(AppIndicator* indicator) { g_object_unref(indicator); }
void delete_registration(TrayRegistration* registration) { delete registration; }

class IndicatorTrayIcon final : public TrayIcon {
public:
    // Main thread only.
    IndicatorTrayIcon(AppHandle& app, std::string id, AppIndicator* indicator, GDBusConnection* bus)
        : app_(app),
          id_(std::move(id)),
          indicator_(indicator),
          registration_(bus ? new TrayRegistration(bus, indicator, id_) : nullptr) {}

    const std::string& id() const override { return id_; }

    void set_icon(const std::string& icon_name) override {
        auto* indicator = APP_INDICATOR(g_object_ref(indicator_.get()));
        post_main([indicator, icon_name] {
            app_indicator_set_icon_full(indicator, icon_name.c_str(), nullptr);
            g_object_unref(indicator);
        });
    }

    void set_menu(const TrayMenu& menu) override {
        run_main_sync([&] { app_indicator_set_menu(indicator_.get(), GTK_MENU(build_menu(app_, menu))); });
    }

private:
    AppHandle& app_;
    std::string id_;
    std::unique_ptr<AppIndicator, ReleaseOnMain<AppIndicator, unref_indicator>> indicator_;
    // Declared after the indicator: it goes first.
    std::unique_ptr<TrayRegistration, ReleaseOnMain<TrayRegistration, delete_registration>> registration_;
};

// The application's tray icons, kept among its shared objects.
struct TrayIcons {
    std::mutex mutex;
    std::map<std::string, TrayIconPtr, std::less<>> by_id;
};

std::shared_ptr<TrayIcons> tray_icons(AppHandle& app) {
    if (auto icons = app.state().try_get<TrayIcons>()) return icons;
    app.state().manage(std::make_shared<TrayIcons>());  // keeps the first when two callers race
    return app.state().try_get<TrayIcons>();
}

}  // namespace

TrayIconPtr build_tray_icon(AppHandle& app, const TrayIconConfig& config) {
    if (tray_icon_by_id(app, config.id)) throw std::runtime_error("a tray icon with id " + config.id + " exists");
    auto icon = run_main_sync([&]() -> TrayIconPtr {
        // The indicator fetches the session bus asynchronously and loses the watcher when its lookup of the watcher
        // answers before that fetch has finished. With the shared connection already open the fetch is quick, which
        // makes the loss rare; the registration guard makes up for it when it happens.
        g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        AppIndicator* indicator =
            app_indicator_new_with_path(config.id.c_str(), config.icon_name.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, config.icon_folder.c_str());
        if (!indicator) throw std::runtime_error("the tray icon could not be created");
        auto made = std::make_shared<IndicatorTrayIcon>(app, config.id, indicator, bus);
        app_indicator_set_menu(indicator, GTK_MENU(build_menu(app, config.menu)));
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        return made;
    });
    keep_tray_icon(app, icon);
    return icon;
}

void keep_tray_icon(AppHandle& app, TrayIconPtr icon) {
    auto icons = tray_icons(app);
    std::lock_guard lock(icons->mutex);
    const std::string id = icon->id();
    if (!icons->by_id.emplace(id, std::move(icon)).second) {
        throw std::runtime_error("a tray icon with id " + id + " exists");
    }
}

TrayIconPtr tray_icon_by_id(AppHandle& app, std::string_view id) {
    auto icons = tray_icons(app);
    std::lock_guard lock(icons->mutex);
    auto found = icons->by_id.find(id);
    return found == icons->by_id.end() ? nullptr : found->second;
}

}  // namespace fw
