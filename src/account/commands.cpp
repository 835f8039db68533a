#include "account/commands.hpp"

#include "account/auth.hpp"
#include "account/standins.hpp"
#include "settings/settings.hpp"
#include "store/sqlite.hpp"
#include "tracking/tracker_slot.hpp"

namespace larkspurnote {

std::vector<CommandRow> account_commands() {
    using namespace cmd;
    using enum CommandMode;
    using placeholder::SyncManager;
    return {
        command("auth_login", Task, args(shared<AuthManager>("auth"), Text("provider")), not_built),
        command("auth_logout", Task, args(shared<AuthManager>("auth"), shared<TrackerSlot>("tracker")), not_built),
        command("auth_handle_deeplink", Task, args(Text("url")), not_built),
        command("get_auth_status", Task, args(shared<AuthManager>("auth")), not_built),
        command("get_sync_status", Task,
                args(shared<AuthManager>("auth"), shared<SettingsState>("settings"), shared<SyncManager>("syncMgr")),
                not_built),
        command("setup_sync_encryption", Task,
                args(Text("password"), shared<AuthManager>("auth"), shared<SettingsState>("settings"),
                     shared<SyncManager>("syncMgr")),
                not_built),
        command("unlock_sync", Task,
                args(Text("password"), shared<AuthManager>("auth"), shared<SyncManager>("syncMgr")), not_built),
        command("reset_sync_encryption", Task,
                args(Text("newPassword"), shared<AuthManager>("auth"), shared<SettingsState>("settings"),
                     shared<SyncManager>("syncMgr"), shared<Database>("db")),
                not_built),
        command("disable_sync", Task, args(shared<SettingsState>("settings"), shared<SyncManager>("syncMgr")),
                not_built),
        command("trigger_sync", Task,
                args(shared<Database>("db"), shared<AuthManager>("auth"), shared<SettingsState>("settings"),
                     shared<SyncManager>("syncMgr"), shared<TrackerSlot>("tracker")),
                not_built),
    };
}

}  // namespace larkspurnote
