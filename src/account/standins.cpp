#include "account/standins.hpp"

#include "logging/logging.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace larkspurnote {

namespace {

constexpr std::string_view kTarget = "larkspurnote_lib::auth";

std::optional<std::string> text_field(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

std::optional<AuthSession> read_saved_session(const std::filesystem::path& data_dir) {
    std::ifstream in(data_dir / "auth_session.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    const auto value = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) return std::nullopt;
    auto session_id = text_field(value, "session_id");
    auto mirel_id = text_field(value, "mirel_id");
    auto email = text_field(value, "email");
    auto user_name = text_field(value, "user_name");
    if (!session_id || !mirel_id || !email || !user_name) return std::nullopt;
    auto provider = value.find("provider");
    if (provider != value.end() && !provider->is_null() && !provider->is_string()) return std::nullopt;
    return AuthSession{*session_id, *mirel_id, *email, *user_name, text_field(value, "provider")};
}

std::shared_ptr<placeholder::AuthManager> make_auth_manager(std::optional<AuthSession>, const std::filesystem::path&) {
    return std::make_shared<placeholder::AuthManager>();
}

std::shared_ptr<placeholder::SyncManager> make_sync_manager(std::string) {
    return std::make_shared<placeholder::SyncManager>();
}

void restore_session_on_startup(fw::AppHandle&, const placeholder::AuthManager&) {
    log_info(kTarget, "[Auth] Session validation is not available in this build yet");
}

void complete_deep_link_login(fw::AppHandle&, const placeholder::AuthManager&, const std::string&) {
    log_info(kTarget, "[Auth] Sign-in completion is not available in this build yet");
}

void sync_on_panel_show(fw::AppHandle&) {}

}  // namespace larkspurnote
