#pragma once
// The account's part of the start-up: the saved login, the sign-in's services and the sync service's address, the
// start-up check of the saved login, the sign-in a deep link completes, and a sync pass on each panel show.
#include "account/auth.hpp"
#include "account/sync_manager.hpp"
#include "net/service.hpp"
#include "settings/settings.hpp"
#include "tracking/tracker_slot.hpp"

#include <fw/app.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace larkspurnote {

// Registers the account with the saved login (also as the session-token reader of the clients below the account),
// the sign-in's services with the desktop's browser, then the sync manager with the service's sync address.
std::shared_ptr<AuthManager> start_account(fw::AppHandle& app, const std::filesystem::path& data_dir,
                                           const VendorService& service);

// Checks the saved login with the service; a confirmed login then gets its sync keys back from the stored password
// (without the settings or the sync manager, only the check runs).
void restore_account_on_startup(fw::AppHandle& app, const VendorService& service, AuthManager& auth,
                                TrackerSlot& tracker, const SettingsState* settings, SyncManager* sync);

// restore_account_on_startup with the registered objects, as a task.
void check_saved_session(fw::AppHandle& app, std::shared_ptr<AuthManager> auth, std::shared_ptr<TrackerSlot> tracker,
                         VendorService service);

// Completes a browser sign-in with the link's URL, as a task; nothing before the account is registered.
void complete_sign_in(fw::AppHandle& app, std::string url);

// Each panel show starts one sync pass, as a task.
void sync_on_each_panel_show(fw::AppHandle& app);

}  // namespace larkspurnote
