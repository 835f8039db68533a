/*
 * Exchanges clips with the service in one pass and merges the reply into the local store.
 * sync_on_panel_show enters through run_sync_guarded, which lets one pass run at a time; run_sync
 * checks the switch, keys and login, registers the device, reads the rows changed since the last
 * push, has them encrypted by to_sync_item, posts them and applies the answer. Two cursors in
 * sync_state carry progress between passes, one for what was pushed and one for what was received.
 * Both are written only after a successful exchange, so a pass that fails earlier is repeated from
 * the same place.
 */
#include "account/sync.hpp"

#include "account/sync_apply.hpp"
#include "account/sync_client.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "base/random_id.hpp"
#include "base/time_text.hpp"
#include "logging/logging.hpp"
#include "net/status_text.hpp"
#include "store/clips.hpp"
#include "store/sync_state.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <exception>

namespace larkspurnote {

namespace {

constexpr std::string_view kAccountSyncLog = "larkspurnote_lib::sync";
constexpr std::string_view kPanelTarget = "larkspurnote_lib";
constexpr std::string_view kDeviceIdKey = "device_id";
constexpr std::string_view kDeviceRegisteredKey = "device_registered";
constexpr std::size_t kBodyExcerptBytes = 200;
// Thirty days: 30 × 86,400 seconds.
constexpr std::chrono::seconds kTombstoneAge{2'592'000};

using Result = Outcome<SyncResult>;

std::string host_name() {
    // gethostname may leave a cut-off name without a terminator. The array starts zeroed and its
    // last byte is held back from the call, so the text ends in any case. The name goes into the
    // registration's JSON, hence the UTF-8 repair.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) return "Unknown";
    return repair_utf8(name);
}

// A value of sync_state, none when the key has no row or cannot be read.
std::optional<std::string> readable_state(Database& db, std::string_view key) {
    try {
        return get_sync_state(db, key);
    } catch (const DbError&) {
        return std::nullopt;
    }
}

// A lost write is tolerable for the values kept this way: the old registration mark or cursor only
// makes a later pass repeat work. Exceptions other than DbError still travel up to
// run_sync_guarded.
void store_state_quietly(Database& db, std::string_view key, std::string_view value) {
    try {
        set_sync_state(db, key, value);
    } catch (const DbError&) {
    }
}

// The stored id, or a new one kept for good. A store that cannot be read ends the pass rather than giving the
// installation a second identity.
Outcome<std::string> device_id(Database& db) {
    try {
        // An empty stored id counts as missing. A new id is returned only after it was written, so
        // one that could not be kept is not used for the pass.
        if (auto stored = get_sync_state(db, kDeviceIdKey); stored && !stored->empty()) {
            return Outcome<std::string>::success(std::move(*stored));
        }
        std::string made = new_uuid_v4();
        set_sync_state(db, kDeviceIdKey, made);
        return Outcome<std::string>::success(std::move(made));
    } catch (const DbError& error) {
        return Outcome<std::string>::failure(error.what());
    }
}

Status register_device(const SyncManager& sync, Database& db, const std::string& device,
                       const std::string& session_id) {
    // The presence of the row counts, not its value. A store that cannot be read looks like a
    // missing row and leads to another registration.
    if (readable_state(db, kDeviceRegisteredKey)) return Status::success();
    const auto client = sync_http_client(sync.service());
    if (client.failed()) return client.status();
    const DeviceRegisterRequest request{device, host_name(), "linux", sync.service().app_version};
    const auto reply = sync_post(client.value(), sync.service(), kDevicesRegisterPath, session_id,
                                 to_json(request).dump(), sync.request_limits());
    // An error without a status means that no answer arrived; an error with one means that the
    // body could not be read. Unlike exchange, this method does not judge the HTTP status and goes
    // by the status in the body.
    if (reply.error && !reply.status) return Status::failure(fmt::format("Register device failed: {}", reply.error->text));
    if (reply.error) return Status::failure(fmt::format("Read register body: {}", reply.error->text));
    const std::string excerpt = truncate_utf8(reply.body, kBodyExcerptBytes);
    try {
        const auto answer = read_device_register_response(reply.body);
        if (answer.status != 0) {
            return Status::failure(
                fmt::format("Register device status: {}, detail: {}, body: {}", answer.status, answer.device_id, excerpt));
        }
    } catch (const JsonReadError& error) {
        return Status::failure(fmt::format("Parse register: {}, body: {}", error.what(), excerpt));
    }
    // Written only after the service answered with status 0, so a failed registration is tried
    // again by the next pass.
    store_state_quietly(db, kDeviceRegisteredKey, "1");
    return Status::success();
}

Outcome<SyncResponse> exchange(const SyncManager& sync, const SyncRequest& request, const std::string& session_id) {
    using Reply = Outcome<SyncResponse>;
    const auto client = sync_http_client(sync.service());
    if (client.failed()) return Reply::failure(client.error());
    const auto reply =
        sync_post(client.value(), sync.service(), kSyncPath, session_id, to_json(request).dump(), sync.request_limits());
    // The order of the tests picks the message. A 500 whose body broke off is reported as an HTTP
    // error, because the range test comes before the test for a read error; only a 2xx reply can
    // end as a parse error.
    if (!reply.status) return Reply::failure(fmt::format("Sync request failed: {}", reply.error->text));
    if (*reply.status < 200 || *reply.status > 299) {
        return Reply::failure(fmt::format("Sync HTTP {}", status_text(*reply.status)));
    }
    if (reply.error) return Reply::failure(fmt::format("Parse sync response: {}", reply.error->text));
    try {
        auto response = read_sync_response(reply.body);
        if (response.status != 0) return Reply::failure(fmt::format("Sync status: {}", response.status));
        return Reply::success(std::move(response));
    } catch (const JsonReadError& error) {
        return Reply::failure(fmt::format("Parse sync response: {}", error.what()));
    }
}

// The keys are lent to the callback, so the encryption has to happen inside it; if the callback
// does not run, the list stays empty. Rows that to_sync_item turns down are left out, so the
// result can be shorter than rows.
std::vector<SyncClipItem> outgoing_changes(const SyncManager& sync, const std::string& account_id,
                                           const std::vector<SyncClipRow>& rows, const std::string& device) {
    std::vector<SyncClipItem> changes;
    (void)sync.use_keys(account_id, [&](const SyncKeys& keys) {
        for (const auto& row : rows) {
            if (auto item = to_sync_item(row, device, &keys)) changes.push_back(std::move(*item));
        }
    });
    return changes;
}

void purge_old_tombstones(Database& db) {
    try {
        // The cutoff is the present time less the tombstone age: a pass on 31 March at 12:00 UTC
        // uses 1 March at 12:00 UTC.
        const auto purged = purge_tombstones(db, rfc3339_utc(std::chrono::system_clock::now() - kTombstoneAge));
        if (purged > 0) log_info(kAccountSyncLog, "[Sync] Purged {} old tombstones", purged);
    } catch (const DbError&) {
    }
}

// Releases the in-flight flag when the pass ends, however it ends.
class InFlightClaim {
public:
    // Expects the flag to be set already; the constructor only keeps the reference.
    explicit InFlightClaim(std::atomic<bool>& flag) : flag_(flag) {}
    ~InFlightClaim() { flag_.store(false); }
    // A copy would clear the flag a second time, possibly while another pass holds it.
    InFlightClaim(const InFlightClaim&) = delete;
    InFlightClaim& operator=(const InFlightClaim&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace

// Gives none without keys or when a field cannot be encrypted, so an item does not go out with
// plain text in place of a sealed field. Only text_content and source_app are encrypted; the other
// values are copied from the row, except that content_hash is recomputed when there is text.
std::optional<SyncClipItem> to_sync_item(const SyncClipRow& row, const std::string& device_id, const SyncKeys* keys) {
    if (!keys) return std::nullopt;
    // The values are matched by position, so their order must follow the fields of SyncClipItem.
    // The closing false is the encrypted mark, set to true only after both fields are dealt with.
    SyncClipItem item{row.uuid,         row.content_type, row.text_content, row.content_hash,
                      row.source_app,   std::nullopt,     row.created_at,   row.updated_at,
                      row.last_used_at, row.use_count,    row.is_pinned,    row.is_deleted,
                      device_id,        false};
    if (item.text_content) {
        // The keyed hash is taken from the plain text, so it must come before text_content is
        // overwritten with the sealed form below.
        item.content_hash = keyed_content_hash(*keys, *item.text_content);
        auto sealed = encrypt(*keys, *item.text_content);
        if (sealed.failed()) {
            log_error(kAccountSyncLog, "[Sync] Failed to encrypt text for {} \u2014 dropping item from this push: {}", row.uuid,
                      sealed.error());
            return std::nullopt;
        }
        item.text_content = std::move(sealed.value());
    }
    if (item.source_app) {
        auto sealed = encrypt(*keys, *item.source_app);
        if (sealed.failed()) {
            log_error(kAccountSyncLog, "[Sync] Failed to encrypt source_app for {} \u2014 dropping item from this push: {}",
                      row.uuid, sealed.error());
            return std::nullopt;
        }
        item.source_app = std::move(sealed.value());
    }
    item.encrypted = true;
    return item;
}

Result run_sync(SyncManager& sync, Database& db, const AuthManager& auth, const SettingsState& settings) {
    if (!settings.read([](const Settings& record) { return record.sync_enabled; })) {
        return Result::failure("Sync is disabled");
    }
    const AuthUser user = auth.current_user();
    const SignedInAccount account = user.is_logged_in ? SignedInAccount(user.mirel_id) : std::nullopt;
    // Asked before the account itself is tested: when has_keys says no, the password message wins
    // even with nobody logged in.
    if (!sync.has_keys(account)) return Result::failure("Sync encryption not initialized (password not set)");
    if (!account) return Result::failure("Not logged in");
    const auto session_id = auth.session_token();
    if (!session_id) return Result::failure("No session_id");

    const auto device = device_id(db);
    if (device.failed()) return Result::failure(device.error());
    if (const auto registered = register_device(sync, db, device.value(), *session_id); registered.failed()) {
        return Result::failure(registered.error());
    }

    // Taken before the rows are read: a row that changes while the pass runs is later than the next cursor and
    // goes with the next pass (a row may go twice; the merge makes that harmless).
    const std::string push_time = now_rfc3339();
    std::vector<SyncClipRow> rows;
    try {
        rows = text_clips_changed_after(db, readable_state(db, kLastPushCursorKey).value_or(""));
    } catch (const DbError& error) {
        return Result::failure(fmt::format("DB error: {}", error.what()));
    }
    SyncRequest request;
    request.device_id = device.value();
    request.changes = outgoing_changes(sync, *account, rows, device.value());
    request.max_clips = settings.read([](const Settings& record) { return record.max_clips; });
    // Also none when the stored cursor cannot be read; the pass goes on without one.
    request.last_sync_cursor = readable_state(db, kLastSyncCursorKey);

    auto response = exchange(sync, request, *session_id);
    if (response.failed()) return Result::failure(response.error());

    SyncResult result;
    // Counts the items that were sent, not the rows that were read.
    result.pushed = static_cast<std::uint32_t>(request.changes.size());
    bool all_applied = true;
    // One change that cannot be applied does not stop the rest, but it holds the receive cursor
    // back. If the third of five fails, pulled is 4 and the next request again carries the old
    // cursor, so applied changes may arrive twice and apply_server_change has to cope with
    // repeats. Each change is moved away and must not be read after the call.
    for (auto& change : response.value().server_changes) {
        if (apply_server_change(db, sync, *account, std::move(change))) {
            ++result.pulled;
        } else {
            all_applied = false;
        }
    }
    // A merge that is not applied is just left out of the count; it does not hold the cursor back.
    for (const auto& merged : response.value().merged_clips) {
        if (apply_merged_clip(db, merged)) ++result.merged;
    }
    if (all_applied) store_state_quietly(db, kLastSyncCursorKey, response.value().new_sync_cursor);
    // Moves even when all_applied is false, since sending and receiving keep separate cursors.
    store_state_quietly(db, kLastPushCursorKey, push_time);
    // Comes after the exchange, so a deletion read for this pass has been posted before its row
    // can be purged.
    purge_old_tombstones(db);
    log_info(kAccountSyncLog, "[Sync] Complete: pushed={}, pulled={}, merged={}", result.pushed, result.pulled, result.merged);
    return Result::success(result);
}

Result run_sync_guarded(SyncManager& sync, Database& db, const AuthManager& auth, const SettingsState& settings) {
    // exchange sets the flag and returns its old value in one atomic step: of two calls at once,
    // one sees false and goes on, the other sees true and leaves. The claim is built only after
    // that test; built before it, the refused call would clear the flag of the running pass.
    if (sync.in_flight.exchange(true)) return Result::failure("Sync already in-flight");
    const InFlightClaim claim(sync.in_flight);
    try {
        return run_sync(sync, db, auth, settings);
    } catch (const std::exception& error) {
        // The pool's own failures (no connection in time) end the pass like any other database error.
        return Result::failure(error.what());
    }
}

void sync_on_panel_show(fw::AppHandle& app) {
    const auto settings = app.state().try_get<SettingsState>();
    const auto sync = app.state().try_get<SyncManager>();
    const auto db = app.state().try_get<Database>();
    const auto auth = app.state().try_get<AuthManager>();
    if (!settings || !sync || !db || !auth) return;
    // run_sync tests the switch too; testing it here keeps a warning out of the log on each panel
    // show while sync is off.
    if (!settings->read([](const Settings& record) { return record.sync_enabled; })) return;
    const auto result = run_sync_guarded(*sync, *db, *auth, *settings);
    if (result.failed()) {
        log_warn(kPanelTarget, "[Sync] {}", result.error());
        return;
    }
    // The event is for clips that changed here: a pass with pushed=3, pulled=0 and merged=0 sends
    // none.
    if (result.value().pulled == 0 && result.value().merged == 0) return;
    try {
        app.emit(std::string(kClipsSynced), to_json(result.value()));
    } catch (const std::exception&) {
        // A window gone while the event went out changes nothing of the pass.
    }
}

}  // namespace larkspurnote
