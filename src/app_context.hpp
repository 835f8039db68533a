#pragma once
// Puts the built-in configuration into the forms the framework is started from.
#include "app_config.hpp"

#include <fw/asset_scope.hpp>

#include <string_view>

namespace larkspurnote {

// The asset-protocol scope with its folder variables: $APPDATA and $APPLOCALDATA are the per-user data directory
// named after the identifier under `user_data_dir`, $HOME is `home`.
fw::AssetScope app_asset_scope(const AppConfig& config, std::string_view home, std::string_view user_data_dir);

}  // namespace larkspurnote
