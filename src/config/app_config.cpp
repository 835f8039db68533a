/*
 * Turns the configuration JSON into an AppConfig, stopping at the first bad field with a
 * std::runtime_error. parse_app_config drives the helpers: field walks a key path and converts the
 * value, parse_window fills one window, and the checks on version, origins and policy run as their
 * values are read. The service origins have to be read before the policy and the updater
 * endpoints, which are built from them. The last functions supply the compiled-in configuration
 * and values derived from a finished AppConfig.
 */
#include "config/app_config.hpp"

#include "config/embedded.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <stdexcept>

namespace larkspurnote {
namespace {

using nlohmann::json;

// A json::at chain that names the whole path when a field is missing or of the wrong type.
template <typename T>
T field(const json& object, const char* path_text, std::initializer_list<const char*> path) {
    const json* node = &object;
    try {
        // A missing key throws, and so does a node that is not an object, so a path that breaks
        // off halfway is reported by the catch below.
        for (const char* key : path) node = &node->at(key);
        return node->get<T>();
    } catch (const json::exception& error) {
        throw std::runtime_error(fmt::format("configuration field {}: {}", path_text, error.what()));
    }
}

template <typename T>
std::optional<T> optional_field(const json& object, const char* key) {
    // An absent key gives no value, but a key set to null goes on to field and throws for the int
    // used here.
    auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    return field<T>(object, key, {key});
}

DeclaredWindow parse_window(const json& w) {
    // Each flag has to be present as JSON true or false, so the defaults in DeclaredWindow never
    // stand in for a key left out of the text.
    auto flag = [&](const char* key) { return field<bool>(w, key, {key}); };
    DeclaredWindow window;
    window.label = field<std::string>(w, "label", {"label"});
    window.url = field<std::string>(w, "url", {"url"});
    window.title = field<std::string>(w, "title", {"title"});
    window.width = field<int>(w, "width", {"width"});
    window.height = field<int>(w, "height", {"height"});
    window.x = optional_field<int>(w, "x");
    window.y = optional_field<int>(w, "y");
    // Either both coordinates are given or neither is: x = 40 without y throws, while a window
    // with neither keeps its position empty.
    if (window.x.has_value() != window.y.has_value()) {
        throw std::runtime_error(fmt::format("window {}: x and y go together", window.label));
    }
    window.resizable = flag("resizable");
    window.always_on_top = flag("alwaysOnTop");
    window.create = flag("create");
    window.visible = flag("visible");
    window.decorations = flag("decorations");
    window.transparent = flag("transparent");
    window.shadow = flag("shadow");
    window.skip_taskbar = flag("skipTaskbar");
    window.focus = flag("focus");
    window.focusable = flag("focusable");
    window.center = flag("center");
    window.drag_drop_enabled = flag("dragDropEnabled");
    window.maximizable = flag("maximizable");
    window.minimizable = flag("minimizable");
    window.closable = flag("closable");
    window.fullscreen = flag("fullscreen");
    window.maximized = flag("maximized");
    window.always_on_bottom = flag("alwaysOnBottom");
    window.visible_on_all_workspaces = flag("visibleOnAllWorkspaces");
    window.content_protected = flag("contentProtected");
    return window;
}

// A service origin is "https://host[:port]": no path, no trailing slash, so paths join it as written.
std::string parse_origin(const json& root, const char* path_text, std::initializer_list<const char*> path) {
    auto origin = field<std::string>(root, path_text, path);
    static const std::regex pattern(R"(https://[A-Za-z0-9.-]+(:[0-9]+)?)");
    // The whole text has to match, so a port such as :8443 passes but a trailing slash or a path
    // fails.
    if (!std::regex_match(origin, pattern)) {
        throw std::runtime_error(fmt::format("configuration {} is not an https origin: {}", path_text, origin));
    }
    return origin;
}

// The policy base ends with its connect-src directive, which the service's two origins close.
std::string policy_with_service(std::string base, const ServiceOrigins& service) {
    const auto last = base.rfind(';');
    // For "default-src 'self'; connect-src ipc:" the last semicolon is at 18, the search starts at
    // 19, skips the blank and finds the directive at 20. Without a semicolon it starts at 0; after
    // a closing semicolon it finds nothing and the text is refused.
    const auto directive = base.find_first_not_of(' ', last == std::string::npos ? 0 : last + 1);
    if (directive == std::string::npos || base.compare(directive, 12, "connect-src ") != 0) {
        throw std::runtime_error("configuration security.csp must end with its connect-src directive");
    }
    return base + " " + service.origin + " " + service.web_origin;
}

bool is_semantic_version(const std::string& text) {
    // All three numbers are needed and none may have a leading zero: 1.2.3 and 1.2.3-beta.1+5
    // match, 1.2 and 01.2.3 do not.
    static const std::regex pattern(
        R"((0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?(\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?)");
    return std::regex_match(text, pattern);
}

}  // namespace

AppConfig parse_app_config(std::string_view json_text) {
    // With exceptions turned off a syntax error comes back as a discarded value, so broken text
    // and a non-object root give the same message.
    const json root = json::parse(json_text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) throw std::runtime_error("configuration is not a JSON object");

    AppConfig config;
    // The values fill PackageInfo by position, and all five are strings, so a change in its member
    // order would swap them without a compile error.
    config.package = {
        field<std::string>(root, "productName", {"productName"}),
        field<std::string>(root, "version", {"version"}),
        field<std::string>(root, "identifier", {"identifier"}),
        field<std::string>(root, "description", {"description"}),
        field<std::string>(root, "shortName", {"shortName"}),
    };
    if (!is_semantic_version(config.package.version)) {
        throw std::runtime_error(fmt::format("configuration version is not a semantic version: {}", config.package.version));
    }

    for (const auto& window : field<json>(root, "windows", {"windows"})) config.windows.push_back(parse_window(window));

    config.service.origin = parse_origin(root, "service.origin", {"service", "origin"});
    config.service.web_origin = parse_origin(root, "service.webOrigin", {"service", "webOrigin"});
    config.csp = policy_with_service(field<std::string>(root, "security.csp", {"security", "csp"}), config.service);
    config.asset_protocol.enabled = field<bool>(root, "security.assetProtocol.enable", {"security", "assetProtocol", "enable"});
    config.asset_protocol.scope =
        field<std::vector<std::string>>(root, "security.assetProtocol.scope", {"security", "assetProtocol", "scope"});
    config.asset_protocol.deny =
        field<std::vector<std::string>>(root, "security.assetProtocol.deny", {"security", "assetProtocol", "deny"});

    config.icons = field<std::vector<std::string>>(root, "bundle.icon", {"bundle", "icon"});
    config.external_bins = field<std::vector<std::string>>(root, "bundle.externalBin", {"bundle", "externalBin"});
    config.dev_url = field<std::string>(root, "build.devUrl", {"build", "devUrl"});
    if (!g_uri_is_valid(config.dev_url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        throw std::runtime_error(fmt::format("configuration build.devUrl is not a URL: {}", config.dev_url));
    }
    config.frontend_dist = field<std::string>(root, "build.frontendDist", {"build", "frontendDist"});

    config.deep_link_schemes = field<std::vector<std::string>>(root, "plugins.deep-link.desktop.schemes",
                                                               {"plugins", "deep-link", "desktop", "schemes"});
    for (const auto& path :
         field<std::vector<std::string>>(root, "plugins.updater.endpoints", {"plugins", "updater", "endpoints"})) {
        // The origin has no trailing slash, so the path must bring its own or it would run into
        // the host name or port. An empty entry is refused too.
        if (!path.starts_with('/')) {
            throw std::runtime_error(fmt::format("configuration plugins.updater.endpoints: {} is not a path", path));
        }
        config.updater.endpoints.push_back(config.service.origin + path);
    }
    config.updater.pubkey = field<std::string>(root, "plugins.updater.pubkey", {"plugins", "updater", "pubkey"});

    config.global_page_api = field<bool>(root, "withGlobalApi", {"withGlobalApi"});
    config.default_window_icon = field<std::string>(root, "defaultWindowIcon", {"defaultWindowIcon"});
    return config;
}

AppConfig builtin_app_config() { return parse_app_config(embedded_config::app_json()); }

std::string updater_pubkey(const AppConfig& config, const char* variable_value) {
    if (variable_value != nullptr && *variable_value != '\0') return variable_value;
    return config.updater.pubkey;
}

std::filesystem::path app_data_dir(const AppConfig& config) {
    // Only the path is composed; no folder is created here. GLib owns the returned string, so it
    // is copied into the path and not freed.
    return std::filesystem::path(g_get_user_data_dir()) / config.package.identifier;
}

}  // namespace larkspurnote
