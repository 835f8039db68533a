#pragma once
// Puts the built-in configuration into the forms the framework is started from.
#include "app_config.hpp"

#include <fw/asset_scope.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace larkspurnote {

// The asset-protocol scope with its folder variables: $APPDATA and $APPLOCALDATA are the per-user data directory
// named after the identifier under `user_data_dir`, $HOME is `home`.
fw::AssetScope app_asset_scope(const AppConfig& config, std::string_view home, std::string_view user_data_dir);

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel, no padding
};

// The icon of every window that sets none of its own: the 32 x 32 application icon. Throws std::runtime_error if
// the compiled-in image cannot be decoded.
RgbaImage default_window_icon();

}  // namespace larkspurnote
