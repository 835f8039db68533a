/*
 * Shows a native GTK save dialog and reports the picked path to a completion. A request goes
 * through post_main to the main thread, where the chooser is built, filled from the options and
 * shown without waiting for the answer. The completion travels as data attached to the chooser
 * until the response handler takes it out, drops the chooser and calls it with the path, or with
 * no value when nothing was accepted. Starting the service puts the implementation into the
 * application's state under the SaveDialogs interface.
 */
#include <fw/runtime.hpp>
#include <fw/save_dialog.hpp>
#include <fw/state.hpp>

#include <gtk/gtk.h>

#include <cstring>
#include <utility>

namespace fw {
namespace {

// Windows carry their label as the toplevel's role.
GtkWindow* toplevel_with_role(const std::string& role) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        const char* window_role = gtk_window_get_role(window);
        if (window_role && role == window_role) {
            found = window;
            break;
        }
    }
    // The list belongs to the caller but the windows in it do not, so only the list is freed and
    // the result is a borrowed pointer.
    g_list_free(toplevels);
    return found;
}

constexpr const char* kDoneKey = "fw-save-done";

// The completion is owned by the chooser object: a chooser destroyed without an answer drops it uncalled.
void attach_done(GtkFileChooserNative* chooser, SaveFileDone done) {
    g_object_set_data_full(G_OBJECT(chooser), kDoneKey, new SaveFileDone(std::move(done)),
                           [](void* data) { delete static_cast<SaveFileDone*>(data); });
}

void on_response(GtkNativeDialog* dialog, int response, void*) {
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = name;
            g_free(name);
        }
    }
    // Moved out before the unref, which can destroy the chooser and the attached completion with
    // it. The unref gives back the reference from gtk_file_chooser_native_new that kept the
    // chooser alive while it was shown.
    SaveFileDone done = std::move(*static_cast<SaveFileDone*>(g_object_get_data(G_OBJECT(dialog), kDoneKey)));
    g_object_unref(dialog);
    done(std::move(chosen));
}

void show_chooser(const SaveFileOptions& options, SaveFileDone done) {
    GtkWindow* parent = options.parent_label.empty() ? nullptr : toplevel_with_role(options.parent_label);
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* as_chooser = GTK_FILE_CHOOSER(chooser);
    // Replacing a file the user did not mean to replace loses it, so the chooser asks first.
    gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
    if (options.start_folder) gtk_file_chooser_set_current_folder(as_chooser, options.start_folder->c_str());
    gtk_file_chooser_set_current_name(as_chooser, options.proposed_name.c_str());
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, options.filter_label.c_str());
    // The extension is expected without its dot: "txt" gives the pattern "*.txt".
    gtk_file_filter_add_pattern(filter, ("*." + options.filter_extension).c_str());
    gtk_file_chooser_add_filter(as_chooser, filter);
    // The parent is null when no label was given or no toplevel has that role; the dialog then
    // blocks no window.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), parent != nullptr);

    attach_done(chooser, std::move(done));
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

class GtkSaveDialogs final : public SaveDialogs {
public:
    void save_file(SaveFileOptions options, SaveFileDone done) override {
        post_main([options = std::move(options), done = std::move(done)]() mutable {
            show_chooser(options, std::move(done));
        });
    }
};

}  // namespace

void SaveDialogService::start(AppHandle& app) { app.state().manage<SaveDialogs>(std::make_shared<GtkSaveDialogs>()); }

}  // namespace fw
