// A window of one flat colour at a given place, for tests that look or click through other windows at it.
// Usage: plain_window TITLE #RRGGBB WIDTH HEIGHT X Y
// Prints "ready" once the window is on screen and "click X Y" (screen position) for every press of the left button
// it receives; ends on SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

gboolean paint(GtkWidget*, cairo_t* cr, gpointer colour) {
    gdk_cairo_set_source_rgba(cr, static_cast<const GdkRGBA*>(colour));
    cairo_paint(cr);
    return TRUE;
}

gboolean report_click(GtkWidget*, GdkEventButton* event, gpointer) {
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
        std::printf("click %d %d\n", static_cast<int>(event->x_root), static_cast<int>(event->y_root));
        std::fflush(stdout);
    }
    return TRUE;
}

gboolean report_ready(GtkWidget*, GdkEvent*, gpointer) {
    std::printf("ready\n");
    std::fflush(stdout);
    return FALSE;
}

gboolean stop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GdkRGBA colour;
    if (argc != 7 || !gdk_rgba_parse(&colour, argv[2])) {
        std::fprintf(stderr, "usage: plain_window TITLE #RRGGBB WIDTH HEIGHT X Y\n");
        return 2;
    }
    const auto number = [&](int index) { return static_cast<int>(std::strtol(argv[index], nullptr, 10)); };

    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE), g_main_loop_unref);
    g_unix_signal_add(SIGTERM, stop, loop.get());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    // Without a frame the window manager leaves the content exactly where it is asked to be.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(window, number(3), number(4));
    gtk_window_move(GTK_WINDOW(window), number(5), number(6));
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "draw", G_CALLBACK(paint), &colour);
    g_signal_connect(window, "button-press-event", G_CALLBACK(report_click), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(report_ready), nullptr);
    gtk_widget_show_all(window);

    g_main_loop_run(loop.get());
    gtk_widget_destroy(window);
    return 0;
}
