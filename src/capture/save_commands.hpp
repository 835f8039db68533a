#pragma once
// The save commands as the pages call them: the invoking window is the chooser's parent, and the chooser is the
// framework's save dialog.
#include "capture/save_dialog.hpp"
#include "commands/args.hpp"

#include <fw/app.hpp>
#include <fw/save_dialog.hpp>

#include <optional>
#include <string>

namespace larkspurnote {

// The framework's save dialog behind the chooser interface.
class FrameworkSaveChooser final : public SaveChooser {
public:
    explicit FrameworkSaveChooser(fw::SaveDialogs& dialogs) : dialogs_(dialogs) {}
    void open(const SaveRequest& request, std::function<void(SaveAnswer)> done) override;

private:
    fw::SaveDialogs& dialogs_;
};

std::optional<std::string> save_image_to_disk(fw::AppHandle& app, const cmd::CallerWindow& caller,
                                              SettingsState& settings, const std::string& data,
                                              const std::string& default_name);
std::optional<std::string> save_video_to_disk(fw::AppHandle& app, const cmd::CallerWindow& caller,
                                              SettingsState& settings, const std::string& source_path,
                                              const std::string& default_name);

}  // namespace larkspurnote
