/*
 * Connects the page-facing save commands to the framework's save dialog. Each command looks up the
 * registered dialogs, wraps them in a FrameworkSaveChooser and hands that to save_image or
 * save_video, together with the calling window's label and the panel flags.
 */
#include "capture/save_commands.hpp"

#include <fw/state.hpp>

#include <stdexcept>
#include <utility>

namespace larkspurnote {
namespace {

// Runs `save` with the application's save chooser.
template <typename Save>
std::optional<std::string> with_chooser(fw::AppHandle& app, Save&& save) {
    const auto dialogs = app.state().try_get<fw::SaveDialogs>();
    if (!dialogs) throw std::runtime_error("the save dialog is not available");
    // The chooser lives on this stack frame. That suffices because both save functions wait for
    // the dialog's answer before they return.
    FrameworkSaveChooser chooser(*dialogs);
    return std::forward<Save>(save)(chooser);
}

}  // namespace

void FrameworkSaveChooser::open(const SaveRequest& request, std::function<void(SaveAnswer)> done) {
    fw::SaveFileOptions options{request.parent_label, request.default_name, std::nullopt, request.filter.label,
                                request.filter.extension};
    // The start folder begins empty in the options above and is filled in when one was found,
    // leaving the choice to the dialog otherwise.
    if (request.start_folder) options.start_folder = request.start_folder->string();
    dialogs_.save_file(std::move(options), std::move(done));
}

std::optional<std::string> save_image_to_disk(fw::AppHandle& app, const cmd::CallerWindow& caller,
                                              SettingsState& settings, const std::string& data,
                                              const std::string& default_name) {
    // The arguments are captured by reference, which holds because with_chooser runs the lambda
    // before returning.
    return with_chooser(app, [&](SaveChooser& chooser) {
        return save_image(settings, chooser, panel_flags(), caller.window_label, data, default_name);
    });
}

std::optional<std::string> save_video_to_disk(fw::AppHandle& app, const cmd::CallerWindow& caller,
                                              SettingsState& settings, const std::string& source_path,
                                              const std::string& default_name) {
    return with_chooser(app, [&](SaveChooser& chooser) {
        return save_video(settings, chooser, panel_flags(), caller.window_label, source_path, default_name);
    });
}

}  // namespace larkspurnote
