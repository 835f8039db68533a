#pragma once
// Puts the built-in configuration into the forms the framework is started from: the framework's Context (package,
// declared windows, pages, permission check) and what the application builder needs besides it (the asset
// protocol under its scope, the default window icon, the autostart service).
#include "base/image_codec.hpp"
#include "config/app_config.hpp"
#include "pages/assets.hpp"

#include <fw/app.hpp>
#include <fw/asset_scope.hpp>
#include <fw/permissions.hpp>

#include <memory>
#include <string_view>

namespace larkspurnote {

// Everything the application is built from. Built once before the application exists and never changed.
struct AppContext {
    fw::Context framework;
    AppConfig config;
    fw::ManifestTable permission_manifests;
    std::shared_ptr<const fw::PermissionAuthority> permissions;
    RgbaImage default_window_icon;
};

// Throws std::runtime_error if the compiled-in data is malformed (a programming error).
AppContext build_app_context(const EmbeddedAssetTable& assets);

// A declared window as the framework creates it.
fw::WindowConfig window_config(const DeclaredWindow& window);

// Registers the asset protocol (scope resolved against the user's folders when the web context is set up) and
// makes the default window icon the icon of every window that sets none.
void configure_app_builder(fw::AppBuilder& builder, const AppContext& context);

// plugin:autostart commands, starting this executable with the session under the product name.
std::unique_ptr<fw::Service> make_autostart_service(const AppConfig& config);

// The asset-protocol scope with its folder variables: $APPDATA and $APPLOCALDATA are the per-user data directory
// named after the identifier under `user_data_dir`, $HOME is `home`.
fw::AssetScope app_asset_scope(const AppConfig& config, std::string_view home, std::string_view user_data_dir);

// The icon of every window that sets none of its own: the 32 x 32 application icon. Throws std::runtime_error if
// the compiled-in image cannot be decoded.
RgbaImage default_window_icon();

}  // namespace larkspurnote
