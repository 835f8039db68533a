#pragma once
// Saving a picture or a recording where the user picks in the desktop's save chooser: the start folder, the one
// file-type filter, the wait for the answer while the panel stays up, and remembering the folder afterwards.
#include "base/status.hpp"
#include "settings/settings.hpp"
#include "ui/panel_visibility.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace larkspurnote {

enum class SaveKind { Image, Video };

struct SaveFilter {
    std::string extension;  // lower case, without the dot
    std::string label;      // "PNG image", "MP4 video"
};

// The filter offered for a proposed name: its extension in lower case, else the kind's default.
SaveFilter save_filter(std::string_view default_name, SaveKind kind);

// Where the chooser opens: the remembered folder while it exists, else the kind's user folder, the desktop folder,
// the home folder; none when nothing is known. The user folders are read from `config_home`/user-dirs.dirs.
std::optional<std::filesystem::path> save_start_folder(const std::optional<std::string>& last_save_dir, SaveKind kind,
                                                       const std::filesystem::path& config_home,
                                                       const std::filesystem::path& home);

struct SaveRequest {
    std::string parent_label;  // the window the chooser is transient for
    std::string default_name;
    std::optional<std::filesystem::path> start_folder;
    SaveFilter filter;
};

// The chooser's answer: none when cancelled, else a path or a file URL.
using SaveAnswer = std::optional<std::string>;

// Shows the save chooser without blocking and calls `done` once when it closes. A chooser that drops `done` without
// calling it loses the answer, which the waiting command reports.
class SaveChooser {
public:
    virtual ~SaveChooser() = default;
    virtual void open(const SaveRequest& request, std::function<void(SaveAnswer)> done) = 0;
};

struct SaveCancelled {};
using PickResult = std::variant<std::filesystem::path, SaveCancelled, Status>;

// Asks the user for a target path. The panel's modal-dialog counter is raised while the chooser is open and lowered,
// with the toggle time stamped, however the wait ends.
PickResult pick_save_path(const SettingsState& settings, SaveChooser& chooser, PanelFlags& flags,
                          std::string_view parent_label, std::string_view default_name, SaveKind kind);

// Remembers the folder of a written file; writes settings.json only when the folder changed. Failures are logged.
void persist_last_save_dir(SettingsState& settings, const std::filesystem::path& written);

// The two commands' bodies: the path written, none when the user cancelled; throws with the error text.
std::optional<std::string> save_image(SettingsState& settings, SaveChooser& chooser, PanelFlags& flags,
                                      std::string_view parent_label, std::string_view data,
                                      std::string_view default_name);
std::optional<std::string> save_video(SettingsState& settings, SaveChooser& chooser, PanelFlags& flags,
                                      std::string_view parent_label, const std::string& source_path,
                                      std::string_view default_name);

}  // namespace larkspurnote
