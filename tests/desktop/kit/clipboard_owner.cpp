// Owns the CLIPBOARD selection with several targets at once, the way a browser offers a copied selection as both
// markup and text, optionally from a visible window with a given title. With --class the window has that WM_CLASS
// (instance and class name, e.g. xterm,XTerm) and prints each key it receives, as "key shift+Insert", the way a
// terminal would see the paste keys; with no TARGET it owns nothing.
// Usage: clipboard_owner [--title TITLE] [--class INSTANCE,CLASS] TARGET=FILE...
// Prints "ready" once it holds the selection and its window is up; ends when another program takes the selection or
// on SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Offer {
    std::string target;
    std::string bytes;
};

struct Owner {
    std::vector<Offer> offers;
    GMainLoop* loop = nullptr;
};

void serve(GtkClipboard*, GtkSelectionData* selection, guint index, gpointer data) {
    const auto& offer = static_cast<Owner*>(data)->offers.at(index);
    gtk_selection_data_set(selection, gdk_atom_intern(offer.target.c_str(), FALSE), 8,
                           reinterpret_cast<const guchar*>(offer.bytes.data()), static_cast<gint>(offer.bytes.size()));
}

void lost(GtkClipboard*, gpointer data) { g_main_loop_quit(static_cast<Owner*>(data)->loop); }

// Modifier keys on their own are not printed; they show as part of the key they modify.
gboolean print_key(GtkWidget*, GdkEventKey* event, gpointer) {
    if (event->is_modifier) return TRUE;
    std::string keys;
    if (event->state & GDK_CONTROL_MASK) keys += "ctrl+";
    if (event->state & GDK_SHIFT_MASK) keys += "shift+";
    if (event->state & GDK_MOD1_MASK) keys += "alt+";
    const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
    keys += name ? name : "?";
    std::printf("key %s\n", keys.c_str());
    std::fflush(stdout);
    return TRUE;
}

gboolean stop(gpointer data) {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    // The window's WM_CLASS comes from the program name and class, which must be set before the toolkit starts.
    std::string wm_class;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--class") wm_class = argv[i + 1];
    }
    const auto comma = wm_class.find(',');
    if (comma != std::string::npos) {
        g_set_prgname(wm_class.substr(0, comma).c_str());
        gdk_set_program_class(wm_class.substr(comma + 1).c_str());
    }
    gtk_init(&argc, &argv);
    Owner owner;
    std::string title;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
            continue;
        }
        if (arg == "--class" && i + 1 < argc) {
            ++i;
            continue;
        }
        const auto equals = arg.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "usage: clipboard_owner [--title TITLE] [--class INSTANCE,CLASS] TARGET=FILE...\n");
            return 2;
        }
        std::ifstream in(arg.substr(equals + 1), std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "clipboard_owner: cannot read %s\n", arg.substr(equals + 1).c_str());
            return 2;
        }
        owner.offers.push_back({arg.substr(0, equals), {std::istreambuf_iterator<char>(in), {}}});
    }

    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE), g_main_loop_unref);
    owner.loop = loop.get();
    g_unix_signal_add(SIGTERM, stop, loop.get());

    GtkWidget* window = nullptr;
    if (!title.empty()) {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
        if (!wm_class.empty()) g_signal_connect(window, "key-press-event", G_CALLBACK(print_key), nullptr);
        gtk_widget_show_all(window);
    }

    if (!owner.offers.empty()) {
        std::vector<GtkTargetEntry> entries;
        for (guint i = 0; i < owner.offers.size(); ++i) {
            entries.push_back({const_cast<gchar*>(owner.offers[i].target.c_str()), 0, i});
        }
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!gtk_clipboard_set_with_data(clipboard, entries.data(), static_cast<guint>(entries.size()), serve, lost,
                                         &owner)) {
            std::fprintf(stderr, "clipboard_owner: could not take the clipboard\n");
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    g_main_loop_run(loop.get());
    if (window) gtk_widget_destroy(window);
    return 0;
}
