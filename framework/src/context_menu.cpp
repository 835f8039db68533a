#include "context_menu.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace fw {
namespace {

struct MenuRun {
    GMainLoop* loop = nullptr;
    std::optional<std::string> chosen;
};

constexpr const char* kItemIdKey = "fw-menu-item-id";

void on_item_activate(GtkMenuItem* item, gpointer data) {
    auto* run = static_cast<MenuRun*>(data);
    run->chosen = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
}

// An item's activation follows the menu's deactivation in the same dispatch; the loop ends on the next idle turn so
// the choice is seen first.
void on_menu_deactivate(GtkMenuShell*, gpointer data) {
    auto* run = static_cast<MenuRun*>(data);
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        +[](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        g_main_loop_ref(run->loop), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
}

}  // namespace

std::optional<std::string> run_context_menu(GtkWidget* anchor, const std::vector<MenuItem>& items,
                                            LogicalPosition position) {
    GdkWindow* anchor_window = anchor ? gtk_widget_get_window(anchor) : nullptr;
    if (!anchor_window || !gtk_widget_get_mapped(anchor)) throw std::runtime_error("the window is not shown");

    MenuRun run;
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                   &g_main_loop_unref);
    run.loop = loop.get();

    // Owned by us until destroyed below; GTK would otherwise keep a floating, never shown widget.
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    std::unique_ptr<GtkWidget, void (*)(GtkWidget*)> menu_owner(menu, +[](GtkWidget* widget) {
        gtk_widget_destroy(widget);
        g_object_unref(widget);
    });
    gtk_menu_attach_to_widget(GTK_MENU(menu), anchor, nullptr);
    for (const auto& item : items) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
        g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), &run);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    g_signal_connect(menu, "deactivate", G_CALLBACK(on_menu_deactivate), &run);

    const GdkRectangle at{static_cast<int>(std::lround(position.x)), static_cast<int>(std::lround(position.y)), 1, 1};
    // The event being handled (if any) lets the menu take its grabs with that event's time.
    g_autoptr(GdkEvent) trigger = gtk_get_current_event();
    gtk_menu_popup_at_rect(GTK_MENU(menu), anchor_window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    if (!gtk_widget_get_visible(menu)) {
        g_signal_handlers_disconnect_by_data(menu, &run);
        throw std::runtime_error("the menu could not be shown");
    }
    g_main_loop_run(loop.get());
    // Nothing may reach `run` once this returns, not even the destruction of the menu.
    g_signal_handlers_disconnect_by_data(menu, &run);
    return run.chosen;
}

}  // namespace fw
