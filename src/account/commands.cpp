/*
 * Binds the page's account and sync commands to the functions that do the work. A row in the table
 * names a command, says where its arguments come from and points to its handler. The handlers
 * receive failures as a Status or Outcome and rethrow the text as an exception, so a normal return
 * means success. Signing in takes two commands: one opens the browser, and the other takes the URL
 * that comes back.
 */
#include "account/commands.hpp"

#include "account/auth.hpp"
#include "account/sign_in.hpp"
#include "account/sync.hpp"
#include "account/sync_password.hpp"
#include "logging/logging.hpp"
#include "net/url_parts.hpp"
#include "settings/settings.hpp"
#include "store/sqlite.hpp"
#include "tracking/properties.hpp"
#include "tracking/tracker_slot.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace larkspurnote {

namespace {

constexpr std::string_view kAccountCommandsLog = "larkspurnote_lib::commands";

// The command answers once the browser has the address; the sign-in itself ends with the deep link.
void auth_login(fw::AppHandle& app, AuthManager& auth, const std::string& provider) {
    const auto& services = sign_in_services(app);
    const auto address = start_login(services.service, auth, provider);
    // Without an address the command stops here, before any browser is opened.
    if (address.failed()) throw std::runtime_error(address.error());
    // The address's query carries the sign-in's state.
    log_info(kAccountCommandsLog, "[Auth] Opening browser: {}", url_for_log(address.value()));
    // The opener returns a text when it fails and nothing when it succeeds, so a held value means
    // failure.
    if (const auto error = services.open_url(address.value())) {
        throw std::runtime_error(fmt::format("Failed to open browser: {}", *error));
    }
}

// Unlike the deep-link task, it neither opens the settings window nor touches the tracker.
void auth_handle_deeplink(fw::AppHandle& app, const std::string& url) {
    // The row passes just the application and the URL, so the manager is looked up here. A missing
    // one is a wiring mistake and throws logic_error, unlike the runtime_error of a failed
    // sign-in.
    const auto auth = app.state().try_get<AuthManager>();
    if (!auth) throw std::logic_error("the account is not registered");
    const auto result = handle_auth_deep_link(sign_in_services(app).service, *auth, url);
    if (result.failed()) throw std::runtime_error(result.error());
    // Any other successful result ends quietly: no exception, and no broadcast that would make the
    // windows ask again.
    if (result.value() == CallbackResult::SignedIn) emit_auth_changed(app);
}

void auth_logout(fw::AppHandle& app, AuthManager& auth, TrackerSlot& tracker) {
    const auto signed_out = sign_out(app, auth, tracker);
    if (signed_out.failed()) throw std::runtime_error(signed_out.error());
}

// Answers from the session held in memory. A true login flag therefore means that a session is
// held, not that the service has just confirmed it.
nlohmann::ordered_json get_auth_status(const AuthManager& auth) { return to_json(auth.current_user()); }

// For calls that return no value; handlers with a result to pass on test their Outcome themselves.
void throw_on_failure(const Status& status) {
    if (status.failed()) throw std::runtime_error(status.error());
}

void setup_sync_encryption_command(fw::AppHandle& app, const std::string& password, AuthManager& auth,
                                   SettingsState& settings, SyncManager& sync) {
    // The tracker is optional here: when none is registered, a null pointer is passed on and the
    // setup still runs. trigger_sync differs, as its row asks for the tracker as an argument.
    const auto tracker = app.state().try_get<TrackerSlot>();
    throw_on_failure(setup_sync_encryption(password, auth, settings, sync, tracker.get()));
}

bool unlock_sync_command(const std::string& password, AuthManager& auth, SyncManager& sync) {
    const auto unlocked = unlock_sync(password, auth, sync);
    // A false answer is no failure: it goes back to the page as the command's result, and an
    // exception is kept for a failed Outcome.
    if (unlocked.failed()) throw std::runtime_error(unlocked.error());
    return unlocked.value();
}

void reset_sync_encryption_command(const std::string& new_password, AuthManager& auth, SettingsState& settings,
                                   SyncManager& sync, Database& db) {
    throw_on_failure(reset_sync_encryption(new_password, auth, settings, sync, db));
}

void disable_sync_command(SettingsState& settings, SyncManager& sync) { throw_on_failure(disable_sync(settings, sync)); }

// The pass's counts go to the usage tracker and back to the page; no clips-synced: the caller re-reads itself.
nlohmann::ordered_json trigger_sync(Database& db, AuthManager& auth, SettingsState& settings, SyncManager& sync,
                                    TrackerSlot& tracker) {
    // A failed pass throws before the event is queued, so the tracker hears of completed passes
    // alone.
    const auto result = run_sync_guarded(sync, db, auth, settings);
    if (result.failed()) throw std::runtime_error(result.error());
    const SyncResult& counts = result.value();
    enqueue_tracking_event(tracker, "sync_triggered",
                           tracking_properties({{"pulled", counts.pulled}, {"pushed", counts.pushed},
                                                {"merged", counts.merged}}));
    return to_json(counts);
}

}  // namespace

// The sources in `args` stand in the order of the handler's parameters, so a change to one side
// needs the same change to the other. The quoted names belong to the page's side and may differ
// from the C++ ones: "newPassword" feeds `new_password`. Every row runs as a Task, which suits
// handlers that may wait for the network, the credential store or a key derivation.
std::vector<CommandRow> account_commands() {
    using namespace cmd;
    using enum CommandMode;
    return {
        command("auth_login", Task, args(Application{}, shared<AuthManager>("auth"), Text("provider")), auth_login),
        command("auth_logout", Task,
                args(Application{}, shared<AuthManager>("auth"), shared<TrackerSlot>("tracker")), auth_logout),
        command("auth_handle_deeplink", Task, args(Application{}, Text("url")), auth_handle_deeplink),
        command("get_auth_status", Task, args(shared<AuthManager>("auth")), get_auth_status),
        command("get_sync_status", Task,
                args(shared<AuthManager>("auth"), shared<SettingsState>("settings"), shared<SyncManager>("syncMgr")),
                get_sync_status),
        command("setup_sync_encryption", Task,
                args(Application{}, Text("password"), shared<AuthManager>("auth"), shared<SettingsState>("settings"),
                     shared<SyncManager>("syncMgr")),
                setup_sync_encryption_command),
        command("unlock_sync", Task,
                args(Text("password"), shared<AuthManager>("auth"), shared<SyncManager>("syncMgr")),
                unlock_sync_command),
        command("reset_sync_encryption", Task,
                args(Text("newPassword"), shared<AuthManager>("auth"), shared<SettingsState>("settings"),
                     shared<SyncManager>("syncMgr"), shared<Database>("db")),
                reset_sync_encryption_command),
        command("disable_sync", Task, args(shared<SettingsState>("settings"), shared<SyncManager>("syncMgr")),
                disable_sync_command),
        command("trigger_sync", Task,
                args(shared<Database>("db"), shared<AuthManager>("auth"), shared<SettingsState>("settings"),
                     shared<SyncManager>("syncMgr"), shared<TrackerSlot>("tracker")),
                trigger_sync),
    };
}

}  // namespace larkspurnote
