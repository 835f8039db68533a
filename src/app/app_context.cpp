/*
 * Assembles the built-in configuration into an AppContext and supplies the pieces the application
 * builder needs beside it. build_app_context runs first and fills windows, pages, permissions and
 * icon; configure_app_builder then takes copies of the configuration and icon for a callback that
 * the builder runs once a web context exists. The icon travels between the two as tightly packed
 * RGBA rows. The autostart service and the asset scope are derived from the same AppConfig.
 */
#include "app/app_context.hpp"

#include "capture/screen_recording.hpp"
#include "config/permissions.hpp"
#include "config/embedded.hpp"
#include "pages/server.hpp"

#include <fw/autostart.hpp>
#include <fw/autostart_service.hpp>
#include <fw/file_scheme.hpp>

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <map>
#include <stdexcept>

namespace larkspurnote {
namespace {

constexpr const char* kAssetScheme = "asset";

}  // namespace

fw::WindowConfig window_config(const DeclaredWindow& window) {
    fw::WindowConfig config;
    config.label = window.label;
    config.url = window.url;
    config.title = window.title;
    config.inner_size = {static_cast<double>(window.width), static_cast<double>(window.height)};
    // A position needs both coordinates: a window declaring just x keeps the framework's unset
    // position. `center` is copied regardless of this choice.
    if (window.x && window.y) {
        config.position = fw::LogicalPosition{static_cast<double>(*window.x), static_cast<double>(*window.y)};
    }
    config.center = window.center;
    config.resizable = window.resizable;
    config.decorations = window.decorations;
    config.transparent = window.transparent;
    config.always_on_top = window.always_on_top;
    config.skip_taskbar = window.skip_taskbar;
    config.visible = window.visible;
    config.focus = window.focus;
    config.focusable = window.focusable;
    // The declared frame window is the one the recording shapes to its ring; its page shows only if built so.
    config.shaped = window.label == kCaptureFrameLabel;
    return config;
}

AppContext build_app_context(const EmbeddedAssetTable& assets) {
    AppContext context;
    context.config = builtin_app_config();
    const auto& package = context.config.package;
    context.framework.package = {package.product_name, package.version, package.identifier};
    for (const auto& window : context.config.windows) {
        // A window not marked for creation remains in context.config.windows but is not handed to
        // the framework.
        if (!window.create) continue;
        fw::WindowConfig config = window_config(window);
        // A declared window whose page is not among the assets would otherwise run a hidden copy of the whole
        // panel page (the page scheme's fallback) for as long as the application lives.
        if (!has_own_page(assets, config.url)) config.url = fw::kBlankPageUrl;
        context.framework.windows.push_back(std::move(config));
    }
    context.framework.pages = embedded_page_source(assets, context.config.csp);
    context.permission_manifests = builtin_permission_manifests();
    // The grant tables are computed from the manifests, so the manifests must be stored first.
    context.permissions =
        std::make_shared<const fw::PermissionAuthority>(builtin_grant_tables(context.permission_manifests));
    // The check holds its own share of the authority, so it stays valid after `framework` is moved
    // out of this context and the context itself is gone.
    context.framework.permission_check = [acl = context.permissions](std::string_view command,
                                                                     const fw::CommandCaller& caller) {
        return acl->check(command, caller);
    };
    context.default_window_icon = default_window_icon();
    return context;
}

void configure_app_builder(fw::AppBuilder& builder, const AppContext& context) {
    // The callback runs later than this function, so configuration and icon are captured by value
    // and not through `context`.
    builder.configure_web_context([config = context.config, icon = context.default_window_icon](WebKitWebContext* web) {
        // Shared ownership lets the path check below keep the scope alive after this callback has
        // returned.
        auto scope = std::make_shared<const fw::AssetScope>(
            app_asset_scope(config, g_get_home_dir(), g_get_user_data_dir()));
        fw::register_file_scheme(web, kAssetScheme,
                                 [scope](const std::filesystem::path& path) { return scope->allows(path); });

        // g_bytes_new copies the pixels and the pixbuf holds a reference to that copy, so neither
        // depends on the captured icon's storage.
        g_autoptr(GBytes) pixels = g_bytes_new(icon.pixels.data(), icon.pixels.size());
        // The last argument is the distance between rows: a 32-pixel row of four-byte pixels takes
        // 128 bytes. It is right only because default_window_icon stores its rows without padding.
        g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                                icon.height, icon.width * 4);
        gtk_window_set_default_icon(pixbuf);
    });
}

std::unique_ptr<fw::Service> make_autostart_service(const AppConfig& config) {
    std::error_code error;
    // The kernel's link gives the full path of the running program whatever the working directory
    // or the name it was started by. The error_code overload lets the failure be rethrown with a
    // readable message.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::runtime_error(fmt::format("cannot find this executable: {}", error.message()));
    return std::make_unique<fw::AutostartService>(
        fw::Autostart(config.package.product_name, {executable.string()}, g_get_user_config_dir()));
}

fw::AssetScope app_asset_scope(const AppConfig& config, std::string_view home, std::string_view user_data_dir) {
    // With /data as the user data directory and notes as the identifier, this gives /data/notes,
    // the value of both data variables below.
    const auto data_dir = (std::filesystem::path(user_data_dir) / config.package.identifier).string();
    const std::map<std::string, std::string> variables{
        {"$APPDATA", data_dir}, {"$APPLOCALDATA", data_dir}, {"$HOME", std::string(home)}};
    return fw::AssetScope(config.asset_protocol.scope, config.asset_protocol.deny, variables);
}

RgbaImage default_window_icon() {
    const auto png = embedded_config::default_icon_png();
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    g_autoptr(GError) error = nullptr;
    // Closing finishes the decoding, so the image may be fetched only after it succeeds. A failed
    // write has already closed the loader, which is why the short circuit may skip the close.
    if (!gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) || !gdk_pixbuf_loader_close(loader, &error)) {
        throw std::runtime_error(fmt::format("default window icon: {}", error ? error->message : "no image"));
    }
    // Borrowed from the loader, which owns it, hence no automatic release here.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // Yields a new image with four channels even if the PNG has no alpha; FALSE means that no
    // colour is turned transparent.
    g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    RgbaImage image{gdk_pixbuf_get_width(rgba), gdk_pixbuf_get_height(rgba), {}};
    // A pixbuf may pad its rows, so the stride can exceed the bytes that hold pixels. Source rows
    // are found by stride but copied by row_bytes: a 32 x 32 icon gives 32 rows of 128 bytes, 4096
    // in all.
    const auto row_bytes = static_cast<std::size_t>(image.width) * 4;
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
    const guint8* data = gdk_pixbuf_read_pixels(rgba);
    image.pixels.reserve(row_bytes * static_cast<std::size_t>(image.height));
    for (int row = 0; row < image.height; ++row) {
        const guint8* start = data + stride * static_cast<std::size_t>(row);
        image.pixels.insert(image.pixels.end(), start, start + row_bytes);
    }
    return image;
}

}  // namespace larkspurnote
