/*
 * Puts the account's objects into the app state and starts the tasks that work with them.
 * start_account comes first; check_saved_session and complete_sign_in then look up what they need
 * and capture it in a spawned task, which keeps those objects alive while it runs.
 */
#include "account/start.hpp"

#include "account/session_check.hpp"
#include "account/sign_in.hpp"
#include "account/sync.hpp"
#include "account/sync_password.hpp"
#include "ui/panel_visibility.hpp"
#include "ui/windows.hpp"

#include <fw/open_url.hpp>
#include <fw/runtime.hpp>

#include <utility>

namespace larkspurnote {

std::shared_ptr<AuthManager> start_account(fw::AppHandle& app, const std::filesystem::path& data_dir,
                                           const VendorService& service) {
    auto auth = make_auth_manager(read_saved_session(data_dir), data_dir);
    app.state().manage<AuthManager>(auth);
    // The same object under a second type: a session replaced through AuthManager is what token
    // readers see.
    app.state().manage<SessionTokenReader>(auth);
    app.state().manage<SignInServices>(std::make_shared<SignInServices>(SignInServices{service, fw::open_url}));
    app.state().manage<SyncManager>(make_sync_manager(service));
    return auth;
}

void restore_account_on_startup(fw::AppHandle& app, const VendorService& service, AuthManager& auth,
                                TrackerSlot& tracker, const SettingsState* settings, SyncManager* sync) {
    const bool valid = restore_session_on_startup(app, service, auth, tracker);
    // An unconfirmed login leaves the sync keys unrestored for this start.
    if (valid && settings && sync) restore_sync_keys(auth, *settings, *sync);
}

void check_saved_session(fw::AppHandle& app, std::shared_ptr<AuthManager> auth, std::shared_ptr<TrackerSlot> tracker,
                         VendorService service) {
    auto settings = app.state().try_get<SettingsState>();
    auto sync = app.state().try_get<SyncManager>();
    // app is captured by reference and must outlive the task.
    fw::spawn([&app, auth = std::move(auth), tracker = std::move(tracker), service = std::move(service),
               settings = std::move(settings), sync = std::move(sync)] {
        restore_account_on_startup(app, service, *auth, *tracker, settings.get(), sync.get());
    });
}

void complete_sign_in(fw::AppHandle& app, std::string url) {
    auto auth = app.state().try_get<AuthManager>();
    auto tracker = app.state().try_get<TrackerSlot>();
    auto services = app.state().try_get<SignInServices>();
    // The link is dropped then, not kept for later.
    if (!auth || !tracker || !services) return;
    fw::spawn([&app, auth, tracker, services, url = std::move(url)] {
        complete_deep_link_login(app, *auth, *tracker, services->service, url, [&app] { open_settings(app); });
    });
}

void sync_on_each_panel_show(fw::AppHandle& app) {
    // The listener only spawns, so showing the panel does not wait for the pass.
    app.listen(std::string(kWindowWillShow),
               [&app](const fw::Event&) { fw::spawn([&app] { sync_on_panel_show(app); }); });
}

}  // namespace larkspurnote
