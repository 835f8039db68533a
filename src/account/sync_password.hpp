#pragma once
// The sync password commands behind the settings page's Cloud Sync card (set up, unlock, reset, disable, status)
// and the start-up's restore of the key pair from the credential store. Each command runs its steps in order and
// stops at the first failure with its text; what the earlier steps did stays done. At most one lock is held at a
// time, and none across a request, the credential store or a key derivation.
#include "account/auth.hpp"
#include "account/sync_manager.hpp"
#include "base/status.hpp"
#include "settings/settings.hpp"
#include "store/sqlite.hpp"
#include "tracking/tracker_slot.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace larkspurnote {

// The credential-store entry of an account's sync password.
inline constexpr std::string_view kCredentialService = "com.tollmere.larkspurnote";
std::string sync_password_user(std::string_view account_id);

// Keeps the password in the account's entry: "keyring: {}" when the entry cannot be opened, "keyring set: {}" when
// it cannot be written.
Status store_sync_password(CredentialStore& store, std::string_view account_id, std::string_view password);

// A password that does not open the blob the service already holds is refused, so a second device cannot replace
// the blob and split the account's keys; `tracker` may be null.
Status setup_sync_encryption(const std::string& password, AuthManager& auth, SettingsState& settings,
                             SyncManager& sync, TrackerSlot* tracker);
// True and the pair installed when the password opens the service's blob; false, and nothing changed, when not.
Outcome<bool> unlock_sync(const std::string& password, AuthManager& auth, SyncManager& sync);
// Starts the account over under a new password; both sync cursors are emptied so the next run sends and fetches all.
Status reset_sync_encryption(const std::string& new_password, AuthManager& auth, SettingsState& settings,
                             SyncManager& sync, Database& db);
// Turns sync off and forgets the pair in memory; the stored password stays.
Status disable_sync(SettingsState& settings, SyncManager& sync);
// {"is_logged_in", "sync_enabled", "has_crypto"}; never fails.
nlohmann::ordered_json get_sync_status(const AuthManager& auth, const SettingsState& settings,
                                       const SyncManager& sync);

// After a confirmed session check: with sync on, installs the pair from the stored password; every other outcome
// is logged and leaves the slot empty.
void restore_sync_keys(const AuthManager& auth, const SettingsState& settings, SyncManager& sync);

}  // namespace larkspurnote
