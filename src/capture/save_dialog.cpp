/*
 * Asks for a target path in a save chooser, writes the picture or copies the video there, and
 * remembers the folder for next time. The chooser answers through a callback, which pick_save_path
 * turns into a blocking wait on a channel, so the chooser's callback has to be able to run while
 * the calling thread is blocked. Cancelling travels as SaveCancelled and ends as an empty result,
 * while errors travel as a Status and are thrown by chosen_path. The folder is stored after the
 * write has succeeded.
 */
#include "capture/save_dialog.hpp"

#include "base/base64.hpp"
#include "base/text.hpp"
#include "base/time_text.hpp"
#include "desktop/xdg_dirs.hpp"
#include "logging/logging.hpp"

#include <fw/runtime.hpp>

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace larkspurnote {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCaptureSaveDialogLog = "larkspurnote_lib::save_dialog";

// Changes ASCII letters alone, whatever the locale, so the bytes of other UTF-8 characters pass
// through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Lowers the modal-dialog counter and stamps the toggle time when the wait ends, also by an exception.
class ModalDialogScope {
public:
    explicit ModalDialogScope(PanelFlags& flags) : flags_(flags) {
        // A counter instead of a flag, so that one chooser closing does not hide that another is
        // still open. Relaxed order is enough for the count itself; it publishes no other data.
        flags_.modal_dialog_count.fetch_add(1, std::memory_order_relaxed);
    }
    ModalDialogScope(const ModalDialogScope&) = delete;
    ModalDialogScope& operator=(const ModalDialogScope&) = delete;
    ~ModalDialogScope() {
        flags_.modal_dialog_count.fetch_sub(1, std::memory_order_relaxed);
        flags_.last_toggle_ms.store(now_millis(), std::memory_order_relaxed);
    }

private:
    PanelFlags& flags_;
};

// Closes the answer channel when the chooser lets go of its callback, so a lost answer ends the wait.
class AnswerSender {
public:
    explicit AnswerSender(fw::Channel<SaveAnswer> channel) : channel_(std::move(channel)) {}
    AnswerSender(const AnswerSender&) = delete;
    AnswerSender& operator=(const AnswerSender&) = delete;
    ~AnswerSender() { channel_.close(); }
    void send(SaveAnswer answer) {
        channel_.send(std::move(answer));
        // Closing straight after the value limits the wait to one answer.
        channel_.close();
    }

private:
    fw::Channel<SaveAnswer> channel_;
};

// A chooser answer as a path: file URLs are converted, anything else is taken as a path.
std::variant<fs::path, Status> answer_path(const std::string& answer) {
    if (!answer.starts_with("file:")) return fs::path(answer);
    GError* error = nullptr;
    gchar* filename = g_filename_from_uri(answer.c_str(), nullptr, &error);
    if (!filename) {
        std::string text = error ? error->message : "not a file URL";
        if (error) g_error_free(error);
        return Status::failure(std::move(text));
    }
    fs::path path(filename);
    g_free(filename);
    return path;
}

std::optional<std::string> finish_save(SettingsState& settings, const fs::path& target) {
    // The folder is taken from the real path. The UTF-8 repair applies to the text for the page,
    // which may therefore differ from the name on disk.
    persist_last_save_dir(settings, target);
    return repair_utf8(target.string());
}

// The chosen path, none when cancelled; an error is thrown as the command's answer.
std::optional<fs::path> chosen_path(PickResult picked) {
    if (auto* error = std::get_if<Status>(&picked)) throw std::runtime_error(error->error());
    if (std::holds_alternative<SaveCancelled>(picked)) return std::nullopt;
    return std::get<fs::path>(std::move(picked));
}

}  // namespace

SaveFilter save_filter(std::string_view default_name, SaveKind kind) {
    const std::string_view fallback = kind == SaveKind::Image ? "png" : "mp4";
    std::string extension;
    const fs::path name{std::string(default_name)};
    const std::string found = name.extension().string();
    // A name ending in a dot has the extension ".", which the size test rejects. "Clip.MP4" gives
    // "mp4" and "MP4 video"; for an image, "shot" gives "png" and "PNG image". An extension that
    // is not valid UTF-8 also falls back to the default.
    if (found.size() > 1 && is_valid_utf8(found)) extension = found.substr(1);
    if (extension.empty()) extension = fallback;
    std::ranges::transform(extension, extension.begin(), ascii_lower);
    std::string upper = extension;
    std::ranges::transform(upper, upper.begin(), ascii_upper);
    return {extension, upper + (kind == SaveKind::Image ? " image" : " video")};
}

std::optional<fs::path> save_start_folder(const std::optional<std::string>& last_save_dir, SaveKind kind,
                                          const fs::path& config_home, const fs::path& home) {
    std::error_code ec;
    // With the error code passed in, a folder that was deleted or cannot be reached reads as false
    // instead of throwing, and the search moves on.
    if (last_save_dir && fs::is_directory(*last_save_dir, ec)) return fs::path(*last_save_dir);
    const std::string config = read_user_dirs(config_home);
    // The order sets the preference: the kind's own folder first, then the desktop. The
    // configuration text is read once for both lookups.
    for (const std::string_view entry : {kind == SaveKind::Image ? "PICTURES" : "VIDEOS", "DESKTOP"}) {
        if (auto folder = user_dir_from_config(config, entry, home)) return folder;
    }
    if (!home.empty()) return home;
    return std::nullopt;
}

PickResult pick_save_path(const SettingsState& settings, SaveChooser& chooser, PanelFlags& flags,
                          std::string_view parent_label, std::string_view default_name, SaveKind kind) {
    log_info(kCaptureSaveDialogLog, "[SaveDialog] pick_save_path enter: default_name='{}'", default_name);
    // Copies the one value needed, so no reference into the settings is kept while the user takes
    // time to choose.
    const auto last_save_dir = settings.read([](const Settings& s) { return s.last_save_dir; });
    const fs::path home = home_folder();
    SaveRequest request{std::string(parent_label), std::string(default_name),
                        save_start_folder(last_save_dir, kind, config_home(home), home),
                        save_filter(default_name, kind)};
    log_info(kCaptureSaveDialogLog, "[SaveDialog] initial_dir={} parent_label='{}'",
             request.start_folder ? request.start_folder->string() : "none", parent_label);

    // Must be in place before the chooser opens and stay until the answer is in, so that the panel
    // counts as having a dialog for the whole wait.
    const ModalDialogScope modal(flags);
    fw::Channel<SaveAnswer> answers;
    // Shared because std::function needs a copyable callable and AnswerSender cannot be copied.
    // The last copy of the callback to go destroys the sender, which closes the channel.
    auto sender = std::make_shared<AnswerSender>(answers);
    log_info(kCaptureSaveDialogLog, "[SaveDialog] invoking save_file (ext='{}')", request.filter.extension);
    chooser.open(request, [sender](SaveAnswer answer) {
        log_info(kCaptureSaveDialogLog, "[SaveDialog] save_file callback fired: path_present={}", answer.has_value());
        sender->send(std::move(answer));
    });
    // Gives up this function's own share. If it were kept, a chooser that dropped its callback
    // would leave the channel open and recv() would wait forever.
    sender.reset();

    std::optional<SaveAnswer> received = answers.recv();
    // There are two layers of optional: an empty outer one means the channel closed without an
    // answer, an empty inner one means the user cancelled, and otherwise the string is the choice.
    if (!received) {
        log_warn(kCaptureSaveDialogLog, "[SaveDialog] oneshot channel closed without value: {}", "channel closed");
        return Status::failure("channel closed");
    }
    if (!*received) {
        log_info(kCaptureSaveDialogLog, "[SaveDialog] user cancelled");
        return SaveCancelled{};
    }
    auto path = answer_path(**received);
    if (auto* error = std::get_if<Status>(&path)) {
        log_warn(kCaptureSaveDialogLog, "[SaveDialog] FilePath into_path failed: {}", error->error());
        return *error;
    }
    return std::get<fs::path>(std::move(path));
}

void persist_last_save_dir(SettingsState& settings, const fs::path& written) {
    const fs::path parent = written.parent_path();
    // A bare name such as "a.png" has no parent folder, so there is nothing to remember.
    if (parent.empty()) return;
    const std::string folder = repair_utf8(parent.string());
    const auto [changed, written_status] = settings.update_if([&](Settings& s) {
        // Returning false tells update_if that nothing changed, which is the usual case when
        // saving to the same folder again.
        if (s.last_save_dir == folder) return false;
        s.last_save_dir = folder;
        return true;
    });
    // Failure is logged and not thrown, because the user's file has already been written by now.
    if (changed && written_status.failed()) {
        log_warn(kCaptureSaveDialogLog, "[SaveDialog] failed to persist last_save_dir: {}", written_status.error());
    }
}

std::optional<std::string> save_image(SettingsState& settings, SaveChooser& chooser, PanelFlags& flags,
                                      std::string_view parent_label, std::string_view data,
                                      std::string_view default_name) {
    // Decoding comes before the chooser, so an error thrown here reaches the page without the user
    // having picked a file first.
    const std::vector<std::uint8_t> bytes = base64_decode(data);
    const auto target = chosen_path(pick_save_path(settings, chooser, flags, parent_label, default_name,
                                                   SaveKind::Image));
    if (!target) return std::nullopt;
    // The lambda may capture locals by reference because get() waits for it to finish; get() also
    // rethrows what the worker threw.
    fw::spawn_blocking([&] {
        std::ofstream out(*target, std::ios::binary | std::ios::trunc);
        if (!out) throw std::system_error(errno, std::generic_category());
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may reach the disk only at close, so a full disk can first show up here.
        // That is why the stream is tested again afterwards, with EIO standing in when errno holds
        // nothing.
        out.close();
        if (!out) throw std::system_error(errno ? errno : EIO, std::generic_category());
    }).get();
    return finish_save(settings, *target);
}

std::optional<std::string> save_video(SettingsState& settings, SaveChooser& chooser, PanelFlags& flags,
                                      std::string_view parent_label, const std::string& source_path,
                                      std::string_view default_name) {
    std::error_code ec;
    // Checked before the chooser opens, so a recording that has gone is reported at once.
    if (!fs::is_regular_file(source_path, ec)) {
        throw std::runtime_error(fmt::format("source file not found: {}", source_path));
    }
    const auto target = chosen_path(pick_save_path(settings, chooser, flags, parent_label, default_name,
                                                   SaveKind::Video));
    if (!target) return std::nullopt;
    fw::spawn_blocking([&] {
        std::error_code copy_error;
        // Replacing an existing target is allowed.
        fs::copy_file(source_path, *target, fs::copy_options::overwrite_existing, copy_error);
        if (copy_error) throw std::runtime_error(copy_error.message());
        // Gives the target the source's permission bits, also where an existing file was
        // overwritten. A failure here is reported although the video's bytes are already in place.
        fs::permissions(*target, fs::status(source_path).permissions(), fs::perm_options::replace, copy_error);
        if (copy_error) throw std::runtime_error(copy_error.message());
    }).get();
    return finish_save(settings, *target);
}

}  // namespace larkspurnote
