/*
 * Picks a deep link out of a program's arguments, remembers the latest one and tells the pages
 * about it, and separately registers the program as the desktop's handler for its schemes.
 * handle_arguments stores the link under the mutex and then emits it, while get_current lets a
 * page that was not yet listening fetch the same link later. The desktop entry written here starts
 * the program with the link as its one argument, the shape link_in_arguments accepts.
 */
#include "fw/deep_link.hpp"

#include "fw/log.hpp"

#include <fmt/format.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fw {

DeepLinkService::DeepLinkService(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

// Accepts exactly a program name plus one URI, so a start with further options yields no link. The
// scheme is compared without regard to case, and the text is returned as it was given, not
// normalised.
std::optional<std::string> DeepLinkService::link_in_arguments(const std::vector<std::string>& args) const {
    if (args.size() != 2) return std::nullopt;
    const std::string& candidate = args[1];
    g_autoptr(GUri) uri = g_uri_parse(candidate.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    const char* scheme = g_uri_get_scheme(uri);
    if (!scheme) return std::nullopt;
    const bool ours = std::any_of(schemes_.begin(), schemes_.end(),
                                  [&](const std::string& s) { return g_ascii_strcasecmp(s.c_str(), scheme) == 0; });
    if (!ours) return std::nullopt;
    return candidate;
}

void DeepLinkService::handle_arguments(AppHandle& app, const std::vector<std::string>& args) {
    auto link = link_in_arguments(args);
    if (!link) return;
    {
        // The lock ends before the emit, so a listener that calls current() does not deadlock, and
        // it already finds the new link there.
        std::lock_guard lock(mutex_);
        current_ = *link;
    }
    app.emit(std::string(kDeepLinkEvent), nlohmann::json::array({*link}));
}

std::optional<std::string> DeepLinkService::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

bool DeepLinkService::handle_command(AppHandle&, const InvokeCall& call, const Responder& responder) {
    const auto bar = call.command.find('|');
    const std::string command = bar == std::string::npos ? call.command : call.command.substr(bar + 1);
    if (command != "get_current") return false;
    auto link = current();
    // The link comes in a one-element array, the same shape as the event's payload; null means no
    // link has arrived yet.
    responder.resolve(link ? nlohmann::json::array({*link}) : nlohmann::json(nullptr));
    return true;
}

namespace {

// Desktop entry values are plain strings; an Exec argument is quoted so spaces and quotes in the path survive.
std::string quote_exec_argument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        // For example, /opt/my $app/run becomes "/opt/my \$app/run", quotes included.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace

bool register_scheme_handler(const std::string& app_name, const std::string& desktop_file_id,
                             const std::string& executable, const std::vector<std::string>& schemes) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::path(g_get_user_data_dir()) / "applications";
    fs::create_directories(folder, ec);
    if (ec) return false;

    std::string mime_types;
    for (const auto& scheme : schemes) mime_types += "x-scheme-handler/" + scheme + ";";
    const std::string entry = fmt::format(
        "[Desktop Entry]\nType=Application\nName={}\nExec={} %u\nTerminal=false\nNoDisplay=true\nMimeType={}\n",
        app_name, quote_exec_argument(executable), mime_types);

    const fs::path target = folder / desktop_file_id;
    // Written beside the target and renamed over it, so a reader of the folder sees the old entry
    // or the new one, not a half-written file.
    const fs::path temporary = folder / (desktop_file_id + ".tmp");
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << entry;
        // The flush brings out write errors such as a full disk before the old entry is replaced.
        if (!out.flush()) return false;
    }
    fs::rename(temporary, target, ec);
    if (ec) return false;

    // Make the entry the default handler of each scheme (the desktop's MIME database, not a file we own).
    g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(target.c_str());
    if (!info) return false;
    bool all = true;
    for (const auto& scheme : schemes) {
        const std::string type = "x-scheme-handler/" + scheme;
        GError* error = nullptr;
        // A refused scheme is logged and the rest are still tried; the result is then false
        // although some schemes may be set.
        if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error)) {
            log(LogLevel::Warn, "fw::deep_link",
                fmt::format("cannot make this program the handler of {}: {}", type, error ? error->message : "?"));
            g_clear_error(&error);
            all = false;
        }
    }
    return all;
}

}  // namespace fw
