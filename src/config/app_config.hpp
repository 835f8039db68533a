#pragma once
// The built-in application configuration (config/app.json, compiled in): identity, the windows created at start,
// the content security policy, the asset-protocol scope, the deep-link scheme and the updater.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// A window the application creates hidden at start; code finds it by label.
struct DeclaredWindow {
    std::string label;
    std::string url;
    std::string title;
    int width = 0;
    int height = 0;
    std::optional<int> x;  // no position: placed when shown
    std::optional<int> y;
    bool resizable = true;
    bool always_on_top = false;
    bool create = true;
    bool visible = false;
    bool decorations = false;
    bool transparent = true;
    bool shadow = false;
    bool skip_taskbar = true;
    bool focus = true;
    bool focusable = true;
    bool center = false;
    bool drag_drop_enabled = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
};

struct PackageInfo {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    std::string short_name;
};

struct AssetProtocolConfig {
    bool enabled = false;
    std::vector<std::string> scope;  // "$HOME/Movies/**" and the like, in order
    std::vector<std::string> deny;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // full addresses on the service origin
    std::string pubkey;  // Base64 of a minisign public-key file
};

// The vendor's web service, named once: the page policy, the updater and the service clients all take it from here.
struct ServiceOrigins {
    std::string origin;      // the API origin, "https://host" without a trailing slash
    std::string web_origin;  // the service's second web origin, which pages may reach as well
};

struct AppConfig {
    PackageInfo package;
    std::vector<DeclaredWindow> windows;
    ServiceOrigins service;
    std::string csp;  // the policy base, service origins included; script hashes are appended per page
    AssetProtocolConfig asset_protocol;
    std::vector<std::string> icons;
    std::vector<std::string> external_bins;
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> deep_link_schemes;
    UpdaterConfig updater;
    bool global_page_api = false;
    std::string default_window_icon;
};

// Parses a configuration text; throws std::runtime_error naming the bad or missing field. The service origins close
// the policy's connect-src directive (its last), and each updater endpoint is a path on the service origin.
AppConfig parse_app_config(std::string_view json_text);

// The configuration compiled into the program.
AppConfig builtin_app_config();

// The per-user data folder named after the identifier under the XDG data directory.
std::filesystem::path app_data_dir(const AppConfig& config);

// The updater's public key is a setting: this variable replaces the built-in key when set and not empty.
inline constexpr std::string_view kUpdaterPubkeyVariable = "LARKSPURNOTE_UPDATER_PUBKEY";
std::string updater_pubkey(const AppConfig& config, const char* variable_value);

}  // namespace larkspurnote
