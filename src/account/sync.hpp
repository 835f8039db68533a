#pragma once
// The sync engine: one pass registers the device (once), pushes the text and HTML clips changed since the last pass
// with their text and source app encrypted, applies the other devices' changes and the service's merged metadata,
// moves the two cursors and purges old tombstones. Passes run one at a time; the command and every panel show may
// ask for one.
#include "account/auth.hpp"
#include "account/sync_manager.hpp"
#include "account/sync_records.hpp"
#include "base/status.hpp"
#include "settings/settings.hpp"
#include "store/sqlite.hpp"
#include "store/sync_clips.hpp"

#include <fw/app.hpp>

#include <optional>
#include <string>

namespace larkspurnote {

inline constexpr std::string_view kDevicesRegisterPath = "/api/larkspurnote/devices/register";
inline constexpr std::string_view kSyncPath = "/api/larkspurnote/sync";
inline constexpr std::string_view kClipsSynced = "clips-synced";

// The row as it is pushed from this device: nothing without keys; with keys the text's hash keyed and the text and
// source app encrypted, or nothing (logged) when encryption fails.
std::optional<SyncClipItem> to_sync_item(const SyncClipRow& row, const std::string& device_id, const SyncKeys* keys);

// One pass, or the text of the failure that ended it.
Outcome<SyncResult> run_sync(SyncManager& sync, Database& db, const AuthManager& auth, const SettingsState& settings);
// The pass, unless another one runs ("Sync already in-flight"); the flag is released however the pass ends.
Outcome<SyncResult> run_sync_guarded(SyncManager& sync, Database& db, const AuthManager& auth,
                                     const SettingsState& settings);

// One panel show's pass, while sync is switched on: tells every window `clips-synced` when it brought anything in,
// logs why it failed otherwise.
void sync_on_panel_show(fw::AppHandle& app);

}  // namespace larkspurnote
