#include "account/standins.hpp"

#include "logging/logging.hpp"

namespace larkspurnote {

namespace {

constexpr std::string_view kTarget = "larkspurnote_lib::auth";

}  // namespace

std::shared_ptr<placeholder::SyncManager> make_sync_manager(std::string) {
    return std::make_shared<placeholder::SyncManager>();
}

void restore_session_on_startup(fw::AppHandle&, const AuthManager&) {
    log_info(kTarget, "[Auth] Session validation is not available in this build yet");
}

void complete_deep_link_login(fw::AppHandle&, const AuthManager&, const std::string&) {
    log_info(kTarget, "[Auth] Sign-in completion is not available in this build yet");
}

void sync_on_panel_show(fw::AppHandle&) {}

}  // namespace larkspurnote
