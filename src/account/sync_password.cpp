/*
 * Carries a sync password from the user or the credential store to a key pair in the SyncManager's
 * slot. Set-up, unlock and reset share one path: find the account, derive the pair, settle the
 * verification blob with the service, then store the password and install the pair. The service
 * comes before the local steps, so a refused request leaves the stored password, the slot and the
 * settings as they were. Start-up restore skips the service and derives straight from the stored
 * password.
 */
#include "account/sync_password.hpp"

#include "account/sync_client.hpp"
#include "logging/logging.hpp"
#include "store/sync_state.hpp"

#include <fmt/format.h>
#include <fw/runtime.hpp>
#include <openssl/crypto.h>

#include <utility>

namespace larkspurnote {

namespace {

constexpr std::string_view kCommandsTarget = "larkspurnote_lib::commands";
constexpr std::string_view kStartTarget = "larkspurnote_lib";
constexpr std::string_view kSetUpWithAnotherPassword =
    "Encryption is already set up with another password \u2014 unlock with that password or reset sync encryption.";

struct Account {
    std::string id;          // mirel_id
    std::string session_id;  // the cookie's value
};

// Steps A and B of every command that acts for the account.
Outcome<Account> signed_in_account(const AuthManager& auth) {
    // The session token is checked apart from the login flag, because the requests need it for
    // their cookie and a signed-in user may have none.
    const AuthUser user = auth.current_user();
    if (!user.is_logged_in) return Outcome<Account>::failure("Not logged in");
    auto session_id = auth.session_token();
    if (!session_id) return Outcome<Account>::failure("No session_id");
    return Outcome<Account>::success({user.mirel_id, std::move(*session_id)});
}

// Needs no session token, unlike signed_in_account, since it serves only the local status. An
// empty result makes has_keys report the slot whoever its pair belongs to.
SignedInAccount account_for_keys(const AuthManager& auth) {
    const AuthUser user = auth.current_user();
    if (!user.is_logged_in) return std::nullopt;
    return user.mirel_id;
}

// The derivation keeps a worker busy for two full PBKDF2 runs; the blocking pool takes it.
SyncKeys derive_off_loop(const std::string& password, const std::string& account_id) {
    // Capturing by reference holds only because get() blocks until the derivation is done, which
    // keeps both strings alive for the worker.
    return fw::spawn_blocking([&] { return derive_sync_keys(password, account_id); }).get();
}

Status set_sync_enabled(SettingsState& settings, bool enabled) {
    return settings.update([enabled](Settings& record) { record.sync_enabled = enabled; });
}

// The bytes are overwritten before clear(), which by itself only resets the length and leaves the
// old characters in the buffer. OPENSSL_cleanse is used because a compiler may drop a plain memset
// on memory that is not read again.
void wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// The service's blob for the account: none when it holds none (a 404 included), else the read's failure.
Outcome<std::optional<std::string>> fetch_verification_blob(const HttpClient& client, const VendorService& service,
                                                            const Account& account, bool missing_on_not_found) {
    using Result = Outcome<std::optional<std::string>>;
    const auto body = sync_api_request(client, service, "GET", kVerificationPath, account.session_id);
    if (body.failed()) {
        // The failure carries only text, so a 404 is recognised by rebuilding the exact message
        // for the same method and path. With the flag off, a 404 stays a failure like any other
        // status.
        if (missing_on_not_found && body.error() == sync_status_error("GET", kVerificationPath, 404)) {
            return Result::success(std::nullopt);
        }
        return Result::failure(body.error());
    }
    return read_verification_blob_reply(body.value());
}


}  // namespace

std::string sync_password_user(std::string_view account_id) { return fmt::format("sync-password:{}", account_id); }

Status store_sync_password(CredentialStore& store, std::string_view account_id, std::string_view password) {
    const auto entry = store.open(kCredentialService, sync_password_user(account_id));
    if (entry.failed()) return Status::failure("keyring: " + entry.error());
    const auto stored = entry.value()->set_password(password);
    if (stored.failed()) return Status::failure("keyring set: " + stored.error());
    return Status::success();
}

namespace {

// Set-up and reset alike: the account, the pair of the new password, its blob and the client, in that order.
struct NewPassword {
    Account account;
    SyncKeys keys;
    std::string blob;
    HttpClient client;
};

// Everything here happens before the first request, so a failure at any of these steps leaves both
// the service and the device unchanged.
Outcome<NewPassword> prepare_new_password(const std::string& password, const AuthManager& auth,
                                          const SyncManager& sync) {
    auto account = signed_in_account(auth);
    if (account.failed()) return Outcome<NewPassword>::failure(account.error());
    SyncKeys keys = derive_off_loop(password, account.value().id);
    auto blob = make_verification_blob(keys);
    if (blob.failed()) return Outcome<NewPassword>::failure(blob.error());
    auto client = sync_http_client(sync.service());
    if (client.failed()) return Outcome<NewPassword>::failure(client.error());
    return Outcome<NewPassword>::success(
        {std::move(account.value()), keys, std::move(blob.value()), std::move(client.value())});
}

// After the service took the password: keep it on the device, then put its pair in the slot.
Status keep_and_install(SyncManager& sync, const std::string& account_id, const std::string& password,
                        const SyncKeys& keys) {
    // Storing comes first: if the credential store refuses, the slot keeps its former pair, and
    // the session does not run on a password that the next start could not load.
    if (const auto stored = store_sync_password(sync.credentials(), account_id, password); stored.failed()) {
        return stored;
    }
    sync.install(keys, account_id);
    return Status::success();
}

}  // namespace

Status setup_sync_encryption(const std::string& password, AuthManager& auth, SettingsState& settings,
                             SyncManager& sync, TrackerSlot* tracker) {
    const auto prepared = prepare_new_password(password, auth, sync);
    if (prepared.failed()) return prepared.status();
    // These names refer into `prepared`, which must stay alive to the end of the function.
    const auto& [account, keys, blob, client] = prepared.value();

    // A 404 counts as no blob here, which is the normal state of an account being set up for the
    // first time.
    const auto existing = fetch_verification_blob(client, sync.service(), account, true);
    if (existing.failed()) return existing.status();
    // The same password passes this check, so set-up can be run again after a later step failed,
    // for instance when the PUT went through but the credential store refused.
    if (existing.value() && !check_verification_blob(keys, *existing.value())) {
        return Status::failure(std::string(kSetUpWithAnotherPassword));
    }

    const auto put = sync_api_request(client, sync.service(), "PUT", kVerificationPath, account.session_id,
                                      verification_request_body(blob));
    if (put.failed()) return put.status();
    if (const auto kept = keep_and_install(sync, account.id, password, keys); kept.failed()) return kept;
    // Sync is switched on last, once the service holds the blob and the pair is installed; a
    // failure before this leaves the setting as it was.
    if (const auto written = set_sync_enabled(settings, true); written.failed()) return written;
    log_info(kCommandsTarget, "[Sync] Encryption setup complete for {}", account.id);
    if (tracker) enqueue_tracking_event(*tracker, "sync_encryption_setup");
    return Status::success();
}

Outcome<bool> unlock_sync(const std::string& password, AuthManager& auth, SyncManager& sync) {
    const auto account = signed_in_account(auth);
    if (account.failed()) return Outcome<bool>::failure(account.error());
    const SyncKeys keys = derive_off_loop(password, account.value().id);
    const auto client = sync_http_client(sync.service());
    if (client.failed()) return Outcome<bool>::failure(client.error());
    // Unlocking needs an existing blob, so a 404 is returned as the request's own failure. The
    // message two lines below covers a 2xx reply whose blob is missing or null.
    const auto blob = fetch_verification_blob(client.value(), sync.service(), account.value(), false);
    if (blob.failed()) return Outcome<bool>::failure(blob.error());
    if (!blob.value()) return Outcome<bool>::failure("No verification blob on server (encryption not set up)");
    // A wrong password is an answer, not a failure: the caller gets success holding false, and
    // nothing has been stored or installed yet.
    if (!check_verification_blob(keys, *blob.value())) return Outcome<bool>::success(false);
    if (const auto kept = keep_and_install(sync, account.value().id, password, keys); kept.failed()) {
        return Outcome<bool>::failure(kept.error());
    }
    log_info(kCommandsTarget, "[Sync] Encryption unlocked for {}", account.value().id);
    return Outcome<bool>::success(true);
}

Status reset_sync_encryption(const std::string& new_password, AuthManager& auth, SettingsState& settings,
                             SyncManager& sync, Database& db) {
    const auto prepared = prepare_new_password(new_password, auth, sync);
    if (prepared.failed()) return prepared.status();
    const auto& [account, keys, blob, client] = prepared.value();
    // No existing blob is fetched or compared, unlike in set-up, because a reset is meant to
    // replace a password that may be lost.
    const auto post = sync_api_request(client, sync.service(), "POST", kEncryptionResetPath, account.session_id,
                                       verification_request_body(blob));
    if (post.failed()) return post.status();
    if (const auto kept = keep_and_install(sync, account.id, new_password, keys); kept.failed()) return kept;
    // A failed cursor write only costs a run that does not start over; the reset itself has happened.
    for (const auto key : {kLastSyncCursorKey, kLastPushCursorKey}) {
        try {
            // Each key has its own try, so a failed write of the first cursor does not keep the
            // second from being emptied.
            set_sync_state(db, key, "");
        } catch (const DbError&) {
        }
    }
    if (const auto written = set_sync_enabled(settings, true); written.failed()) return written;
    log_info(kCommandsTarget, "[Sync] Encryption reset complete for {}", account.id);
    return Status::success();
}

Status disable_sync(SettingsState& settings, SyncManager& sync) {
    // The setting is written before the pair is dropped: if the write fails, sync is still on and
    // still has its keys.
    if (const auto written = set_sync_enabled(settings, false); written.failed()) return written;
    sync.clear();
    log_info(kCommandsTarget, "[Sync] Sync disabled");
    return Status::success();
}

// Answers from local state alone, without a request. When nobody is signed in, `has_crypto` can
// still be true, if a pair is left in the slot.
nlohmann::ordered_json get_sync_status(const AuthManager& auth, const SettingsState& settings,
                                       const SyncManager& sync) {
    const SignedInAccount account = account_for_keys(auth);
    const bool enabled = settings.read([](const Settings& record) { return record.sync_enabled; });
    const bool has_crypto = sync.has_keys(account);
    return {{"is_logged_in", account.has_value()}, {"sync_enabled", enabled}, {"has_crypto", has_crypto}};
}

void restore_sync_keys(const AuthManager& auth, const SettingsState& settings, SyncManager& sync) {
    if (!settings.read([](const Settings& record) { return record.sync_enabled; })) return;
    const AuthUser user = auth.current_user();
    // An empty id is turned away as well, since it would name a credential entry and derive a pair
    // that belong to no account.
    if (!user.is_logged_in || user.mirel_id.empty()) return;

    const auto entry = sync.credentials().open(kCredentialService, sync_password_user(user.mirel_id));
    if (entry.failed()) {
        log_error(kStartTarget, "[Sync] Failed to load password from keychain: keyring: {}", entry.error());
        return;
    }
    auto read = entry.value()->get_password();
    switch (read.kind) {
    case CredentialRead::Kind::Found:
        // The start-up task is a background task of its own; it derives in place.
        sync.install(derive_sync_keys(read.secret, user.mirel_id), user.mirel_id);
        // Wiped only after the derivation has read it; the slot then holds the derived pair and
        // not the password.
        wipe(read.secret);
        log_info(kStartTarget, "[Sync] Auto-loaded crypto from keychain for {}", user.mirel_id);
        return;
    case CredentialRead::Kind::Missing:
        // A warning and not an error: the store answered, it just has no entry, and unlocking with
        // the password creates one.
        log_warn(kStartTarget, "[Sync] Sync enabled but no password in keychain");
        return;
    case CredentialRead::Kind::Failed:
        log_error(kStartTarget, "[Sync] Failed to load password from keychain: keyring get: {}", read.error);
        return;
    }
}

}  // namespace larkspurnote
