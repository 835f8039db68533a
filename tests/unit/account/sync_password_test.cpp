/*
 * Runs the sync password commands (set up, unlock, disable, reset) and the start-up restore
 * against a fake service, a temporary directory and a credential store whose failures are
 * scripted. After a command the tests look at the places it can change: the status told to the
 * page, settings.json, the stored password and the service's verification blob. Keys and passwords
 * belong to an account id, so the login is switched to show what stays with m-9. Bodies that
 * change the process or have their log captured run in a child process and report through its exit
 * code.
 */
#include "account/start.hpp"
#include "account/sync_password.hpp"
#include "store/schema.hpp"
#include "store/sync_state.hpp"
#include "support/db_test_support.hpp"
#include "support/fakes/fake_app_handle.hpp"
#include "support/logged_lines.hpp"
#include "support/temp_dir.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace larkspurnote {
namespace {

using testing::FakeReply;
using Json = nlohmann::ordered_json;

constexpr std::string_view kNoBlob = "No verification blob on server (encryption not set up)";

// A store whose entries open but can be told to fail, and that counts every open.
class ScriptedCredentialStore final : public CredentialStore {
public:
    Outcome<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view user) override {
        // Counted before the scripted failure is looked at, so a refused open counts too: the
        // start-up case whose entry cannot be opened expects 1.
        ++opened;
        if (open_error) return Outcome<std::unique_ptr<CredentialEntry>>::failure(*open_error);
        auto entry = memory.open(service, user);
        // The errors are copied into the entry as it is opened; setting or resetting them later
        // affects only entries opened after that. With neither set the caller gets the plain
        // memory entry.
        if (!write_error && !read_error) return entry;
        return Outcome<std::unique_ptr<CredentialEntry>>::success(
            std::make_unique<Failing>(std::move(entry.value()), write_error, read_error));
    }

    // Public so that tests can store and read passwords past the counter and the scripted errors.
    MemoryCredentialStore memory;
    std::atomic<int> opened{0};
    // An empty optional means the operation works. open_error refuses the entry itself, while the
    // other two let it open and fail at set_password or get_password.
    std::optional<std::string> open_error, write_error, read_error;

private:
    // Owns the memory entry it wraps. With only one of the two errors set, the other operation
    // still reaches the memory.
    class Failing final : public CredentialEntry {
    public:
        Failing(std::unique_ptr<CredentialEntry> inner, std::optional<std::string> write, std::optional<std::string> read)
            : inner_(std::move(inner)), write_(std::move(write)), read_(std::move(read)) {}
        Status set_password(std::string_view secret) override {
            // A failing write never reaches the inner entry, so what was stored before stays.
            return write_ ? Status::failure(*write_) : inner_->set_password(secret);
        }
        CredentialRead get_password() override {
            return read_ ? CredentialRead::failed(*read_) : inner_->get_password();
        }

    private:
        std::unique_ptr<CredentialEntry> inner_;
        std::optional<std::string> write_, read_;
    };
};

// One device and one service account. Members are built in declaration order and later ones use
// earlier ones: settings, auth and db need dir, sync needs fake and store. Moving fake or dir down
// would make the others use an object that is not built yet.
class SyncPassword : public ::testing::Test {
protected:
    // Makes the session known to the service only; the device has no login until sign_in_as_m9().
    SyncPassword() { fake.add_account({"s-9", "m-9", "kim@example.org", "Kim"}); }

    void sign_in_as_m9() { auth.replace_session(AuthSession{"s-9", "m-9", "kim@example.org", "Kim", "google"}); }

    // Looks under m-9 unless told otherwise, whoever is signed in, and reads the memory directly
    // so that neither the counter nor a scripted error is touched.
    std::optional<std::string> stored_password(const std::string& account = "m-9") {
        auto entry = store->memory.open(kCredentialService, sync_password_user(account));
        const auto read = entry.value()->get_password();
        if (read.kind != CredentialRead::Kind::Found) return std::nullopt;
        return read.secret;
    }

    // None means settings.json does not exist yet, which tells a command that wrote nothing from
    // one that wrote false.
    std::optional<bool> enabled_in_file() {
        std::ifstream in(dir.path() / "settings.json");
        if (!in) return std::nullopt;
        return Json::parse(in).at("sync_enabled").get<bool>();
    }

    // Whether the service's blob for m-9 opens under `password`; none when it holds no blob.
    std::optional<bool> blob_opens_with(const std::string& password) {
        const auto blob = fake.verification_blob("m-9");
        if (!blob) return std::nullopt;
        // The derivation takes the account id as well, so it has to be m-9's here even while
        // another account is signed in.
        return check_verification_blob(derive_sync_keys(password, "m-9"), *blob);
    }

    std::string status() { return get_sync_status(auth, *settings, sync).dump(); }

    // Flattens a result to one string for the tables: "!" and the error for a failure, "=" and a
    // JSON value for a success.
    static std::string answer(const Status& status) { return status.failed() ? "!" + status.error() : "=null"; }
    // A wrong password is a success that holds false, so "=false" and "!..." are different
    // outcomes of an unlock.
    static std::string answer(const Outcome<bool>& unlocked) {
        return unlocked.failed() ? "!" + unlocked.error() : unlocked.value() ? "=true" : "=false";
    }

    testing::FakeVendorService fake;
    testing::TempDir dir;
    std::shared_ptr<SettingsState> settings = std::make_shared<SettingsState>(default_settings(), dir.path());
    AuthManager auth{dir.path(), std::nullopt};
    std::shared_ptr<ScriptedCredentialStore> store = std::make_shared<ScriptedCredentialStore>();
    // Shares the store with the fixture, so an error set on it in the middle of a test reaches the
    // next command.
    SyncManager sync{VendorService{fake.origin(), fake.origin(), "0.19.74"}, store};
    std::shared_ptr<Database> db = init_database(dir.path() / "larkspurnote.db");
};

// The comparison is on the dumped text, so the keys have to stand in the order in which the status
// has them.
std::string status_of(bool logged_in, bool enabled, bool crypto) {
    return Json{{"is_logged_in", logged_in}, {"sync_enabled", enabled}, {"has_crypto", crypto}}.dump();
}

// The commands one after the other as a user would meet them; after each, what the page is told, settings.json,
// the credential store and the service's blob.
TEST_F(SyncPassword, CommandsMoveTheDeviceAndTheServiceThroughTheLifecycle) {
    // Each step starts from what the one before left, so none can be moved or removed without
    // working out the later rows anew. The refused set-up with pw-2, for instance, shows
    // has_crypto true only because the unlock before it installed the keys.
    sign_in_as_m9();
    const struct Step {
        const char* what;
        std::function<std::string()> act;
        std::string answer;
        std::string status;
        // None until the first set-up writes the file; a disable then leaves false in it.
        std::optional<bool> in_file;
        std::optional<std::string> stored;
        std::string blob_password;  // the password the service's blob opens with
    } steps[] = {
        {"unlock before any set-up", [&] { return answer(unlock_sync("pw-1", auth, sync)); }, "!" + std::string(kNoBlob),
         status_of(true, false, false), std::nullopt, std::nullopt, ""},
        {"set up", [&] { return answer(setup_sync_encryption("pw-1", auth, *settings, sync, nullptr)); }, "=null",
         status_of(true, true, true), true, "pw-1", "pw-1"},
        {"disable", [&] { return answer(disable_sync(*settings, sync)); }, "=null", status_of(true, false, false), false,
         "pw-1", "pw-1"},
        {"disable again", [&] { return answer(disable_sync(*settings, sync)); }, "=null", status_of(true, false, false),
         false, "pw-1", "pw-1"},
        {"unlock, wrong password", [&] { return answer(unlock_sync("pw-x", auth, sync)); }, "=false",
         status_of(true, false, false), false, "pw-1", "pw-1"},
        {"unlock", [&] { return answer(unlock_sync("pw-1", auth, sync)); }, "=true", status_of(true, false, true), false,
         "pw-1", "pw-1"},
        {"set up with another password than the service's",
         [&] { return answer(setup_sync_encryption("pw-2", auth, *settings, sync, nullptr)); },
         "!Encryption is already set up with another password \u2014 unlock with that password or reset sync "
         "encryption.",
         status_of(true, false, true), false, "pw-1", "pw-1"},
        {"set up again with the same password",
         [&] { return answer(setup_sync_encryption("pw-1", auth, *settings, sync, nullptr)); }, "=null",
         status_of(true, true, true), true, "pw-1", "pw-1"},
        {"reset", [&] { return answer(reset_sync_encryption("pw-3", auth, *settings, sync, *db)); }, "=null",
         status_of(true, true, true), true, "pw-3", "pw-3"},
        {"another account signs in",
         [&] {
             // Only the login changes. The keys held for m-9 do not serve m-2, so has_crypto turns
             // false while the switch and m-9's password stay.
             auth.replace_session(AuthSession{"s-2", "m-2", "lee@example.org", "Lee", "apple"});
             return std::string("=null");
         },
         "=null", status_of(true, true, false), true, "pw-3", "pw-3"},
        {"signed out",
         [&] {
             // With nobody signed in has_crypto is true again, which shows that the keys of m-9
             // were still held while m-2 was signed in.
             auth.replace_session(std::nullopt);
             return std::string("=null");
         },
         "=null", status_of(false, true, true), true, "pw-3", "pw-3"},
        {"set up signed out", [&] { return answer(setup_sync_encryption("pw-4", auth, *settings, sync, nullptr)); },
         "!Not logged in", status_of(false, true, true), true, "pw-3", "pw-3"},
        {"unlock signed out", [&] { return answer(unlock_sync("pw-3", auth, sync)); }, "!Not logged in",
         status_of(false, true, true), true, "pw-3", "pw-3"},
        {"reset signed out", [&] { return answer(reset_sync_encryption("pw-4", auth, *settings, sync, *db)); },
         "!Not logged in", status_of(false, true, true), true, "pw-3", "pw-3"},
        {"disable signed out", [&] { return answer(disable_sync(*settings, sync)); }, "=null",
         status_of(false, false, false), false, "pw-3", "pw-3"},
    };
    // Both cursors get a value before the first step. Reset is the only command handed the
    // database, and the check after the loop finds them emptied.
    set_sync_state(*db, kLastSyncCursorKey, "cursor-5");
    set_sync_state(*db, kLastPushCursorKey, "2026-01-01T00:00:00+00:00");
    std::optional<std::string> last_blob;
    for (const auto& step : steps) {
        EXPECT_EQ(step.act(), step.answer) << step.what;
        EXPECT_EQ(status(), step.status) << step.what;
        EXPECT_EQ(enabled_in_file(), step.in_file) << step.what;
        EXPECT_EQ(stored_password(), step.stored) << step.what;
        // An empty blob_password stands for no blob at the service, the state before the first
        // set-up.
        if (step.blob_password.empty()) {
            EXPECT_FALSE(fake.verification_blob("m-9")) << step.what;
        } else {
            // Comparing with true fails for a blob that does not open and also for no blob at all.
            EXPECT_EQ(blob_opens_with(step.blob_password), true) << step.what;
        }
        // The password is unchanged, so the old blob would open as well; only a comparison with
        // the blob of the step before shows that another one was put.
        if (std::string(step.what) == "set up again with the same password") {
            EXPECT_NE(fake.verification_blob("m-9"), last_blob) << "a fresh blob is put";
        }
        last_blob = fake.verification_blob("m-9");
    }
    // The brackets tell an empty value from NULL, since joining NULL with || gives NULL and the
    // key would not be printed. Both rows stay with an empty value, and the table holds no other
    // key.
    EXPECT_EQ(testing::sqlite3_cli(dir.path() / "larkspurnote.db",
                                   "SELECT key || '=[' || value || ']' FROM sync_state ORDER BY key;"),
              "last_push_cursor=[]\nlast_sync_cursor=[]\n");
}

// Each case makes one request fail, or empties the session id, and then expects the state of a
// device on which no command has run.
TEST_F(SyncPassword, ServiceFailuresEndTheCommandWithTheirTextAndChangeNothing) {
    sign_in_as_m9();
    const std::string verification = "/api/larkspurnote/encryption/verification";
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::function<std::string()> act;
        // A prefix of the answer, because the JSON parser's own text follows "Parse verification
        // blob: ".
        std::string answer;
    } cases[] = {
        {"unlock, GET 404", [&] { fake.script("GET", verification, {FakeReply::json(404, "{}")}); },
         [&] { return answer(unlock_sync("pw", auth, sync)); },
         "!API GET /api/larkspurnote/encryption/verification HTTP 404 Not Found"},
        {"unlock, reply not JSON", [&] { fake.script("GET", verification, {FakeReply::json(200, "<html>")}); },
         [&] { return answer(unlock_sync("pw", auth, sync)); }, "!Parse verification blob: "},
        {"set-up read fails", [&] { fake.script("GET", verification, {FakeReply::json(503, "{}")}); },
         [&] { return answer(setup_sync_encryption("pw", auth, *settings, sync, nullptr)); },
         "!API GET /api/larkspurnote/encryption/verification HTTP 503 Service Unavailable"},
        {"set-up PUT refused", [&] { fake.script("PUT", verification, {FakeReply::json(500, "{}")}); },
         [&] { return answer(setup_sync_encryption("pw", auth, *settings, sync, nullptr)); },
         "!API PUT /api/larkspurnote/encryption/verification HTTP 500 Internal Server Error"},
        {"reset POST refused",
         [&] { fake.script("POST", "/api/larkspurnote/encryption/reset", {FakeReply::json(401, "{}")}); },
         [&] { return answer(reset_sync_encryption("pw", auth, *settings, sync, *db)); },
         "!API POST /api/larkspurnote/encryption/reset HTTP 401 Unauthorized"},
        {"signed in without a session id",
         [&] { auth.replace_session(AuthSession{"", "m-9", "kim@example.org", "Kim", "google"}); },
         [&] { return answer(unlock_sync("pw", auth, sync)); }, "!No session_id"},
    };
    for (const auto& item : cases) {
        item.arrange();
        const std::string got = item.act();
        EXPECT_TRUE(got.starts_with(item.answer)) << item.what << ": " << got;
        // A session with an empty id still counts as logged in, so the last case expects the same
        // status as the others.
        EXPECT_EQ(status(), status_of(true, false, false)) << item.what;
        EXPECT_EQ(enabled_in_file(), std::nullopt) << item.what;
        EXPECT_EQ(stored_password(), std::nullopt) << item.what;
        EXPECT_FALSE(fake.verification_blob("m-9")) << item.what;
        sign_in_as_m9();
        // Replaces the scripted GET replies with an empty list. The set-up whose PUT is refused
        // has to get through its read before it reaches the PUT.
        fake.script("GET", verification, {});
    }
}

TEST_F(SyncPassword, ALaterStepsFailureKeepsWhatTheEarlierStepsDid) {
    sign_in_as_m9();
    // The request went through: the service holds the new blob, the device nothing.
    store->write_error = "the keyring is locked";
    // The prefix tells the steps apart: "keyring set: " for a write that failed, "keyring: " for
    // an entry that could not be opened.
    EXPECT_EQ(answer(setup_sync_encryption("pw", auth, *settings, sync, nullptr)), "!keyring set: the keyring is locked");
    EXPECT_EQ(blob_opens_with("pw"), true);
    EXPECT_EQ(status(), status_of(true, false, false));
    // The password is right, yet the command fails instead of answering true: no keys are
    // installed when the password cannot be stored.
    EXPECT_EQ(answer(unlock_sync("pw", auth, sync)), "!keyring set: the keyring is locked");
    EXPECT_EQ(status(), status_of(true, false, false));
    store->write_error.reset();
    store->open_error = "no such collection";
    // Resets to the same password, so the unlock below has to work with "pw" after this failure
    // too.
    EXPECT_EQ(answer(reset_sync_encryption("pw", auth, *settings, sync, *db)), "!keyring: no such collection");
    store->open_error.reset();

    // settings.json cannot be written: the change holds in memory, with the pair installed.
    ASSERT_EQ(answer(unlock_sync("pw", auth, sync)), "=true");
    // In a child process, because root given up with setuid cannot be regained and would be gone
    // for the tests that follow.
    testing::run_in_child([&] {
        // Permission bits do not stop root, so as root the child becomes another user; otherwise
        // it takes the write permission off its own directory.
        if (::geteuid() == 0) {
            // The group goes first, as after setuid the process may no longer change it. Exit code
            // 3 tells a failed switch from a failed check.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(3);
        } else {
            // Without write permission on the directory no file can be created or renamed in it,
            // while reading still works.
            std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        }
        // The && makes disable_sync run before the status is read. In the lifecycle test a disable
        // that succeeds leaves has_crypto false; here the error ends the command with the keys
        // still held.
        const bool disable_kept_pair = answer(disable_sync(*settings, sync)) == "!Permission denied (os error 13)" &&
                                       status() == status_of(true, false, true);
        // An expectation that fails in the child would not reach the parent's test result, so the
        // outcome travels as the exit code.
        std::exit(disable_kept_pair ? 0 : 1);
    });
}

// ---- the start-up restore ----

class StartupRestore : public SyncPassword {
protected:
    // The start-up's check with the service at `service_origin`, then the restore into `into`.
    void restore(const std::string& service_origin, SyncManager& into) {
        auth.replace_session(AuthSession{"s-9", "m-9", "kim@example.org", "Kim", "google"});
        // Only the first origin varies, so the session check can fail while the fake itself is up.
        const VendorService service{service_origin, fake.origin(), "0.19.74"};
        const auto tracker = init_tracker(service_origin, "0.19.74", auth);
        restore_account_on_startup(app, service, auth, *tracker, settings.get(), &into);
    }
    // A failed ASSERT leaves only this helper; the calling test runs on.
    void set_enabled(bool enabled) {
        ASSERT_TRUE(settings->update([enabled](Settings& s) { s.sync_enabled = enabled; }).succeeded());
    }

    testing::FakeAppHandle app;
};

TEST_F(StartupRestore, StoredPasswordAndAConfirmedSessionInstallTheKeys) {
    set_enabled(true);
    ASSERT_TRUE(store_sync_password(*store, "m-9", "pw-1").succeeded());
    // The restore installs the keys in the child's copy of sync, so they are checked inside the
    // body; the parent's sync stays as it was.
    const auto lines = testing::lines_logged_by([&] {
        restore(fake.origin(), sync);
        const SyncKeys expected = derive_sync_keys("pw-1", "m-9");
        // Starts false, so a use_keys that never calls back fails the check too.
        bool same = false;
        (void)sync.use_keys("m-9", [&](const SyncKeys& keys) { same = keys == expected; });
        if (!same || !sync.has_keys("m-9")) std::exit(1);
    });
    // The whole log is compared, so a second line from the restore would fail the test.
    EXPECT_EQ(lines, (std::vector<std::string>{" INFO larkspurnote_lib: [Sync] Auto-loaded crypto from keychain for m-9"}));
}

TEST_F(StartupRestore, EveryOtherOutcomeLeavesTheSlotEmpty) {
    const struct {
        const char* what;
        bool enabled;
        bool service_up;
        bool stored;
        std::function<void(ScriptedCredentialStore&)> arrange;
        std::vector<std::string> lines;  // the restore's own
        // The number of opens expected. 0 shows that the store is left alone while sync is off or
        // the session could not be confirmed.
        int opens;
    } cases[] = {
        {"sync off: the store is not read", false, true, true, [](auto&) {}, {}, 0},
        {"service down", true, false, true, [](auto&) {}, {}, 0},
        {"no entry", true, true, false, [](auto&) {},
         {" WARN larkspurnote_lib: [Sync] Sync enabled but no password in keychain"}, 1},
        {"entry unreadable", true, true, true, [](auto& s) { s.read_error = "locked"; },
         {"ERROR larkspurnote_lib: [Sync] Failed to load password from keychain: keyring get: locked"}, 1},
        {"entry cannot be opened", true, true, true, [](auto& s) { s.open_error = "no bus"; },
         {"ERROR larkspurnote_lib: [Sync] Failed to load password from keychain: keyring: no bus"}, 1},
    };
    for (const auto& item : cases) {
        // The settings belong to the fixture and outlive a case, so each case sets the switch
        // anew; the store and the manager are new each time.
        set_enabled(item.enabled);
        const auto own_store = std::make_shared<ScriptedCredentialStore>();
        SyncManager own_sync{VendorService{fake.origin(), fake.origin(), "0.19.74"}, own_store};
        if (item.stored) {
            // Put straight into the memory, so opened is still 0 when the restore begins.
            ASSERT_TRUE(store_sync_password(own_store->memory, "m-9", "pw-1").succeeded());
        }
        item.arrange(*own_store);
        auto lines = testing::lines_logged_by([&] {
            restore(item.service_up ? fake.origin() : fake.refused_origin(), own_sync);
            if (own_sync.has_keys("m-9") || own_store->opened != item.opens) std::exit(1);
        });
        // Other parts of the start-up may log too, for example when the connection is refused;
        // only the [Sync] lines belong to the table.
        std::erase_if(lines, [](const std::string& line) { return line.find("[Sync]") == std::string::npos; });
        EXPECT_EQ(lines, item.lines) << item.what;
    }
}

// Without a Secret Service on the bus the password lives in memory for the run, said once.
TEST(DesktopCredentials, WithoutASecretServiceTheMemoryStoreSetsAndGets) {
    // The changed bus address stays in the child and does not reach later tests.
    const auto lines = testing::lines_logged_by([] {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lk-no-bus", 1);
        // Built after the address is set, so it cannot have looked at the real bus.
        DesktopCredentialStore store;
        // The password ends in a character of two UTF-8 bytes, which has to come back unchanged.
        if (store_sync_password(store, "m-1", "pw \xC3\xA4").failed()) std::exit(1);
        // Opened anew for reading: the password has to live in the store, not in the entry that
        // wrote it.
        const auto read = store.open(kCredentialService, sync_password_user("m-1")).value()->get_password();
        const auto other = store.open(kCredentialService, sync_password_user("m-2")).value()->get_password();
        if (read.kind != CredentialRead::Kind::Found || read.secret != "pw \xC3\xA4") std::exit(2);
        // The entry of another user opens but holds nothing, so the memory keeps users apart.
        if (other.kind != CredentialRead::Kind::Missing) std::exit(3);
    });
    // One line for a write and two reads. ASSERT, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(" WARN ")) << lines[0];
    EXPECT_NE(lines[0].find("No Secret Service"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace larkspurnote
