#include "app_context.hpp"

#include <filesystem>
#include <map>

namespace larkspurnote {

fw::AssetScope app_asset_scope(const AppConfig& config, std::string_view home, std::string_view user_data_dir) {
    const auto data_dir = (std::filesystem::path(user_data_dir) / config.package.identifier).string();
    const std::map<std::string, std::string> variables{
        {"$APPDATA", data_dir}, {"$APPLOCALDATA", data_dir}, {"$HOME", std::string(home)}};
    return fw::AssetScope(config.asset_protocol.scope, config.asset_protocol.deny, variables);
}

}  // namespace larkspurnote
