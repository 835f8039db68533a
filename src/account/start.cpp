#include "account/start.hpp"

#include "ui/panel_visibility.hpp"

#include <fw/runtime.hpp>

#include <utility>

namespace larkspurnote {

std::shared_ptr<AuthManager> start_account(fw::AppHandle& app, const std::filesystem::path& data_dir,
                                           std::string api_base) {
    auto auth = make_auth_manager(read_saved_session(data_dir), data_dir);
    app.state().manage<AuthManager>(auth);
    app.state().manage<SessionTokenReader>(auth);
    app.state().manage<placeholder::SyncManager>(make_sync_manager(std::move(api_base)));
    return auth;
}

void complete_sign_in(fw::AppHandle& app, std::string url) {
    auto auth = app.state().try_get<AuthManager>();
    if (!auth) return;
    fw::spawn([&app, auth, url = std::move(url)] { complete_deep_link_login(app, *auth, url); });
}

void sync_on_each_panel_show(fw::AppHandle& app) {
    app.listen(std::string(kWindowWillShow),
               [&app](const fw::Event&) { fw::spawn([&app] { sync_on_panel_show(app); }); });
}

}  // namespace larkspurnote
