/*
 * Turns the configured folder patterns into an asset scope and the embedded PNG into tightly
 * packed RGBA pixels. The two functions share no state.
 */
#include "app_context.hpp"

#include "embedded_config.hpp"

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <map>
#include <stdexcept>

namespace larkspurnote {

fw::AssetScope app_asset_scope(const AppConfig& config, std::string_view home, std::string_view user_data_dir) {
    // For example, /d and the identifier a.b give /d/a.b, which both data variables then stand
    // for.
    const auto data_dir = (std::filesystem::path(user_data_dir) / config.package.identifier).string();
    const std::map<std::string, std::string> variables{
        {"$APPDATA", data_dir}, {"$APPLOCALDATA", data_dir}, {"$HOME", std::string(home)}};
    return fw::AssetScope(config.asset_protocol.scope, config.asset_protocol.deny, variables);
}

RgbaImage default_window_icon() {
    const auto png = embedded_config::default_icon_png();
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    g_autoptr(GError) error = nullptr;
    if (!gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) || !gdk_pixbuf_loader_close(loader, &error)) {
        throw std::runtime_error(fmt::format("default window icon: {}", error ? error->message : "no image"));
    }
    // The loader keeps ownership of this pixbuf, so it gets no autoptr. The close above has to
    // come first, as it finishes the decoding.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // Gives four channels whatever the PNG had: existing alpha is kept, and FALSE means no colour
    // is turned transparent.
    g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    RgbaImage image{gdk_pixbuf_get_width(rgba), gdk_pixbuf_get_height(rgba), {}};
    const auto row_bytes = static_cast<std::size_t>(image.width) * 4;
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
    const guint8* data = gdk_pixbuf_read_pixels(rgba);
    image.pixels.reserve(row_bytes * static_cast<std::size_t>(image.height));
    for (int row = 0; row < image.height; ++row) {
        // Rows start a stride apart, which may exceed width * 4; copying just 128 bytes for a
        // 32-pixel row drops the padding.
        const guint8* start = data + stride * static_cast<std::size_t>(row);
        image.pixels.insert(image.pixels.end(), start, start + row_bytes);
    }
    return image;
}

}  // namespace larkspurnote
