/*
 * Runs whole sync passes between simulated devices and a fake service, with a real clip database,
 * settings and login for each device. A pass registers the device if needed, pushes the rows
 * changed since the push cursor, applies what comes back and then moves the cursors. The tests
 * compare the counts a pass reports with the rows, the stored state and the requests the service
 * recorded. The last ones go through the trigger_sync command and the panel show, including two
 * shows at once.
 */
#include "account/sync.hpp"

#include "account/commands.hpp"
#include "account/sync_apply.hpp"
#include "base/digest.hpp"
#include "store/clips.hpp"
#include "store/sync_state.hpp"
#include "support/command_test_support.hpp"
#include "support/db_test_support.hpp"
#include "support/fakes/fake_app_handle.hpp"
#include "support/logged_lines.hpp"
#include "tracking/tracker_slot.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <regex>
#include <thread>

namespace larkspurnote {
namespace {

using testing::FakeReply;
using testing::sqlite3_cli;
using Json = nlohmann::ordered_json;

// A pair made without a derivation; every device of the account holds the same.
const SyncKeys kKeys{SyncKeys::Key{7, 1}, SyncKeys::Key{9, 2}};
constexpr const char* kSyncRoute = "/api/larkspurnote/sync";

// Polls for up to a minute: the machine may be loaded.
template <typename Condition>
bool eventually(Condition condition) {
    // The steady clock does not jump when the system time is set, so the minute stays a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One installation: its clip database, its settings and login, its sync manager with the account's keys.
struct Device {
    // sync is declared last, so dir, db, settings and auth are already built by their own
    // initializers when it is made. The account is m-1 for each device; only the session id
    // differs.
    Device(const testing::FakeVendorService& fake, const std::string& session_id, HttpLimits limits = {})
        : sync(std::make_shared<SyncManager>(VendorService{fake.origin(), fake.origin(), "0.19.74"},
                                             std::make_shared<MemoryCredentialStore>(), limits)) {
        auth->replace_session(AuthSession{session_id, "m-1", "kim@example.org", "Kim", "google"});
        // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(settings->update([](Settings& s) { s.sync_enabled = true; }).succeeded());
        // Keys are installed for the account just signed in; under another account id a pass would
        // end as if there were none.
        sync->install(kKeys, "m-1");
    }

    std::filesystem::path file() const { return dir.path() / "larkspurnote.db"; }
    std::string cli(std::string_view sql) const { return sqlite3_cli(file(), sql); }
    Outcome<SyncResult> pass() { return run_sync_guarded(*sync, *db, *auth, *settings); }
    // One pass as one string: the error behind "!" or the three counts as JSON.
    std::string counts() {
        const auto result = pass();
        return result.failed() ? "!" + result.error() : to_json(result.value()).dump();
    }
    std::int64_t capture(const std::string& text) {
        // Captured as if from "Editor", the source app that the tests look for on the receiving
        // side and in the request.
        return insert_clip(*db, new_clip_from_capture({{}, CapturedText{text}}, "Editor")).id;
    }
    std::int64_t id_of(const std::string& text) {
        // A text can have both a live row and a tombstone; ordering by is_deleted picks the live
        // one first. The text goes into the SQL unescaped, so it must not contain a quote, and
        // stoll throws when no row matches.
        return std::stoll(cli("SELECT id FROM clips WHERE text_content = '" + text + "' ORDER BY is_deleted LIMIT 1;"));
    }
    // Every row as "text pinned deleted", in text order.
    std::string rows() {
        return cli("SELECT text_content || ' ' || is_pinned || ' ' || is_deleted FROM clips ORDER BY text_content, "
                   "is_deleted;");
    }
    std::optional<std::string> state(std::string_view key) { return get_sync_state(*db, key); }

    testing::TempDir dir;
    // file() reads dir, so dir has to be declared before the database.
    std::shared_ptr<Database> db = init_database(file());
    std::shared_ptr<SettingsState> settings = std::make_shared<SettingsState>(default_settings(), dir.path());
    std::shared_ptr<AuthManager> auth = std::make_shared<AuthManager>(dir.path(), std::nullopt);
    std::shared_ptr<SyncManager> sync;
};

// The service knows two sessions of the same account, one for each device, so what one pushes the
// other pulls.
class SyncEngine : public ::testing::Test {
protected:
    SyncEngine() {
        fake.add_account({"s-a", "m-1", "kim@example.org", "Kim"});
        fake.add_account({"s-b", "m-1", "kim@example.org", "Kim"});
    }

    std::vector<testing::RecordedRequest> requests_to(std::string_view path) const {
        std::vector<testing::RecordedRequest> found;
        for (auto& request : fake.requests()) {
            // Compares the complete target, so a request to a longer path or with a query is not
            // counted.
            if (request.target == path) found.push_back(request);
        }
        return found;
    }

    testing::FakeVendorService fake;
};

// ---- two devices through the relay ----

TEST_F(SyncEngine, TwoDevicesConvergeThroughTheRelay) {
    Device a(fake, "s-a"), b(fake, "s-b");
    a.capture("alpha");
    a.capture("beta");
    b.capture("gamma");
    EXPECT_EQ(a.counts(), R"({"pushed":2,"pulled":0,"merged":0})");
    EXPECT_EQ(b.counts(), R"({"pushed":1,"pulled":2,"merged":0})");
    // a gets gamma only: its own two clips do not come back to it, and nothing is pushed a second
    // time.
    EXPECT_EQ(a.counts(), R"({"pushed":0,"pulled":1,"merged":0})");
    const std::string all_live = "alpha 0 0\nbeta 0 0\ngamma 0 0\n";
    EXPECT_EQ(a.rows(), all_live);
    EXPECT_EQ(b.rows(), all_live);
    // The source app travels with the clip, and receiving a clip does not count as using it.
    EXPECT_EQ(b.cli("SELECT source_app, use_count FROM clips WHERE text_content = 'alpha';"), "Editor|1\n");

    // Pinned on the device it was synced to, deleted on the other, each side's change reaches the other.
    toggle_clip_pin(*b.db, b.id_of("alpha"));
    tombstone_clip(*a.db, a.id_of("beta"));
    // gamma: deleted on one side, pinned later on the other: the pin revives it everywhere.
    tombstone_clip(*a.db, a.id_of("gamma"));
    (void)a.pass();
    // b has not run a pass since a deleted gamma, so its row is still live and can be pinned,
    // later than the deletion.
    toggle_clip_pin(*b.db, b.id_of("gamma"));
    (void)b.pass();
    (void)a.pass();
    // Both sides keep beta as a tombstone row instead of removing it.
    const std::string converged = "alpha 1 0\nbeta 0 1\ngamma 1 0\n";
    EXPECT_EQ(a.rows(), converged);
    EXPECT_EQ(b.rows(), converged);

    // Used again on one side: the count and the time follow; the edited text stays with the device that edited it,
    // and the change neither fails nor holds the cursor.
    mark_clip_used(*a.db, a.id_of("alpha"));
    set_clip_text(*a.db, a.id_of("alpha"), "alpha, edited");
    (void)a.pass();
    // Taken before b's pass, to show below that the cursor moved on.
    const auto cursor = b.state(kLastSyncCursorKey);
    // Counts as pulled although b keeps its own text, since the metadata of the change is applied.
    EXPECT_EQ(b.counts(), R"({"pushed":0,"pulled":1,"merged":0})");
    EXPECT_NE(b.state(kLastSyncCursorKey), cursor);
    // The texts now differ, so the row is found by its first word and then read by uuid.
    const std::string metadata = "SELECT is_pinned, use_count, last_used_at, updated_at, is_deleted FROM clips "
                                 "WHERE uuid = (SELECT uuid FROM clips WHERE text_content LIKE 'alpha%');";
    EXPECT_EQ(a.cli(metadata), b.cli(metadata));
    // The capture counts as the first use and mark_clip_used on the other device as the second.
    EXPECT_EQ(b.cli("SELECT use_count FROM clips WHERE text_content = 'alpha';"), "2\n");
    EXPECT_EQ(b.state("device_registered"), "1");
    EXPECT_NE(a.state("device_id"), b.state("device_id"));
    // Several passes ran on each device, but the stored device_registered keeps the later ones
    // from registering again.
    EXPECT_EQ(requests_to("/api/larkspurnote/devices/register").size(), 2u) << "each device registers once";
}

// ---- merge rules ----

TEST(SyncMerge, RulesOfTheTable) {
    const struct {
        const char* what;
        // The fields are is_pinned, use_count, last_used_at, updated_at, is_deleted. In the first
        // case the pin comes from the remote, 5 is the larger of 3 and 5, and t2 and t5 are the
        // later times. The local side changed last and was deleted, but a pinned clip is not
        // deleted, so the flag becomes false. Unpinned, the side with the later updated_at
        // decides, and the remote on a tie. Times are compared as text: "t1" sorts before "t1.5".
        SyncedMetadata local, remote, merged;
    } cases[] = {
        {"a remote pin revives a later local tombstone, keeping the later time and the larger count",
         {false, 3, "t2", "t5", true}, {true, 5, "t1", "t4", false}, {true, 5, "t2", "t5", false}},
        {"equal times keep the local time and take the remote tombstone flag",
         {false, 3, "t2", "t5", false}, {false, 1, "t2", "t5", true}, {false, 3, "t2", "t5", true}},
        {"a local pin cancels a later remote deletion",
         {true, 1, "t1", "t1", false}, {false, 1, "t9", "t9", true}, {true, 1, "t9", "t9", false}},
        {"an earlier remote change keeps the local flag", {false, 1, "t1", "t5", false},
         {false, 1, "t1", "t4", true}, {false, 1, "t1", "t5", false}},
        {"a longer time sorts after its own prefix", {false, 1, "t1", "t1", true},
         {false, 1, "t1", "t1.5", false}, {false, 1, "t1", "t1.5", false}},
    };
    for (const auto& c : cases) {
        const auto merged = merge_synced_metadata(c.local, c.remote);
        // Ties the five fields together so that one comparison covers them all.
        EXPECT_EQ(std::tie(merged.is_pinned, merged.use_count, merged.last_used_at, merged.updated_at, merged.is_deleted),
                  std::tie(c.merged.is_pinned, c.merged.use_count, c.merged.last_used_at, c.merged.updated_at,
                           c.merged.is_deleted))
            << c.what;
    }
}

// ---- one pass against scripted replies ----

// A received change as another device sends it: the text and source app sealed under the account's keys.
Json change(const std::string& uuid, const std::string& text, bool deleted = false,
            const std::string& type = "text") {
    // The use count of 4 and the device id dev-other mark what came in with a change when rows are
    // checked later.
    return {{"uuid", uuid},
            {"content_type", type},
            {"text_content", encrypt(kKeys, text).value()},
            {"content_hash", keyed_content_hash(kKeys, text)},
            {"source_app", encrypt(kKeys, "Other").value()},
            {"image_ref", nullptr},
            {"created_at", "2026-01-01T00:00:00+00:00"},
            {"updated_at", "2026-01-01T00:00:01+00:00"},
            {"last_used_at", "2026-01-01T00:00:01+00:00"},
            {"use_count", 4},
            {"is_pinned", false},
            {"is_deleted", deleted},
            {"device_id", "dev-other"},
            {"encrypted", true}};
}

// An accepted reply: HTTP 200 with status 0 in the body. Tests that look for the stored cursor
// rely on the default c-9.
FakeReply sync_reply(const Json& changes, const Json& merged = Json::array(), const Json& cursor = "c-9") {
    return FakeReply::json(200, Json{{"status", 0}, {"new_sync_cursor", cursor}, {"server_changes", changes},
                                     {"merged_clips", merged}}.dump());
}

TEST_F(SyncEngine, OnePassCountsPassedOverChangesAndHoldsTheCursorOnAFailure) {
    Device d(fake, "s-a");
    // Stored as already registered, so the pass goes straight to the sync request.
    set_sync_state(*d.db, "device_registered", "1");
    set_sync_state(*d.db, kLastSyncCursorKey, "c-1");
    // Two rows share the hash of "twin", one a tombstone; a live row of another kind is left alone.
    d.cli("INSERT INTO clips (uuid, content_type, text_content, content_hash, created_at, last_used_at, updated_at, "
          "is_deleted) VALUES ('dead-twin', 'text', 'twin', '" + sha256_hex("twin") + "', 'c', 'l', 'u', 1), "
          "('live-twin', 'text', 'twin', '" + sha256_hex("twin") + "', 'c', 'l', 'u', 0);");

    // Sealed under other keys, so the text cannot be opened and the change fails. This is the one
    // that holds the cursor back.
    Json bad_text = change("u-bad-text", "x");
    bad_text["text_content"] = encrypt(SyncKeys{SyncKeys::Key{1}, SyncKeys::Key{1}}, "x").value();
    // Here only the source app cannot be opened; the clip is kept with none instead of failing.
    Json bad_app = change("u-bad-app", "kept without its app");
    bad_app["source_app"] = "AQ==";
    // Metadata for a clip this device does not have creates no row, yet is counted as merged.
    const Json merged = Json::array({{{"uuid", "no-such-clip"}, {"is_pinned", true}, {"use_count", 1},
                                      {"last_used_at", "l"}, {"is_deleted", false}, {"updated_at", "u"}}});
    // Two replies for two passes. Of the six changes in the first, the image, the file path and
    // the deletion of an unknown clip are passed over and still count as pulled, the twin and
    // bad_app are applied, and bad_text fails: 6 - 1 = 5.
    fake.script("POST", kSyncRoute,
                {sync_reply(Json::array({change("u-img", "i", false, "image"), change("u-fp", "/f", false, "file_path"),
                                         change("u-gone", "never here", true), change("u-twin", "twin"), bad_text,
                                         bad_app}),
                            merged),
                 FakeReply::json(200, R"({"status":0,"server_changes":[],"merged_clips":[]})")});

    // The two rows above were never pushed: this first pass sends them.
    EXPECT_EQ(d.counts(), R"({"pushed":2,"pulled":5,"merged":1})");
    // The twin change goes to the live row, which keeps its uuid and takes the use count of 4,
    // while the tombstone stays at 1. The rows hold a plain SHA-256 and the change a keyed hash,
    // so the two cannot be matched on the received hash as it stands.
    EXPECT_EQ(d.cli("SELECT uuid, text_content, source_app IS NULL, use_count, is_deleted, device_id FROM clips "
                    "ORDER BY id;"),
              "dead-twin|twin|1|1|1|\nlive-twin|twin|1|4|0|\nu-bad-app|kept without its app|1|4|0|dev-other\n");
    EXPECT_EQ(d.state(kLastSyncCursorKey), "c-1") << "a change that failed is asked for again";
    // The push cursor is set although a received change failed: the two directions are tracked
    // separately.
    const auto push_cursor = d.state(kLastPushCursorKey);
    ASSERT_TRUE(push_cursor);

    // A reply without its cursor applies nothing and moves neither cursor.
    const auto before = d.cli("SELECT * FROM clips;");
    EXPECT_EQ(d.counts(), "!Parse sync response: missing field `new_sync_cursor`");
    EXPECT_EQ(d.cli("SELECT * FROM clips;"), before);
    EXPECT_EQ(d.state(kLastSyncCursorKey), "c-1");
    EXPECT_EQ(d.state(kLastPushCursorKey), push_cursor);
}

TEST_F(SyncEngine, PushSendsEveryTextAndHtmlRowSealedAndTheCursorsAsStored) {
    Device d(fake, "s-a");
    d.capture("plain words");
    tombstone_clip(*d.db, d.capture("gone words"));
    // The time 9999 sorts after the others, so the image row looks newest of all; it stays behind
    // because of its kind, not its time.
    d.cli("INSERT INTO clips (uuid, content_type, image_data, content_hash, created_at, last_used_at, updated_at) "
          "VALUES ('img', 'image', x'01', 'h', 'c', 'l', '9999');");
    ASSERT_TRUE(d.settings->update([](Settings& s) { s.max_clips = 321; }).succeeded());

    EXPECT_EQ(d.counts(), R"({"pushed":2,"pulled":0,"merged":0})");
    auto sent = requests_to(kSyncRoute);
    ASSERT_EQ(sent.size(), 1u);
    const auto body = nlohmann::json::parse(sent[0].body);
    // No cursor has been stored yet, so null is sent; a stored empty one goes as an empty string
    // further down.
    EXPECT_TRUE(body.at("last_sync_cursor").is_null());
    EXPECT_EQ(body.at("device_id"), d.state("device_id"));
    // The shape of a random UUID: version digit 4 and a variant digit of 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(body.at("device_id").get<std::string>(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(body.at("max_clips"), 321);
    std::vector<std::string> texts;
    for (const auto& item : body.at("changes")) {
        // An item has all 14 keys even when a value is null.
        EXPECT_EQ(item.size(), 14u);
        EXPECT_TRUE(item.at("encrypted").get<bool>());
        EXPECT_TRUE(item.at("image_ref").is_null());
        EXPECT_EQ(item.at("device_id"), body.at("device_id"));
        // Opened with the account's keys, which shows that the text was sent sealed. The hash
        // beside it is made from the plain text with the same keys.
        const auto text = decrypt(kKeys, item.at("text_content").get<std::string>()).value();
        EXPECT_EQ(item.at("content_hash"), keyed_content_hash(kKeys, text));
        EXPECT_EQ(decrypt(kKeys, item.at("source_app").get<std::string>()).value(), "Editor");
        texts.push_back(text + (item.at("is_deleted").get<bool>() ? " (deleted)" : ""));
    }
    // Sorted because the test makes no demand on the order in which rows are pushed.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"gone words (deleted)", "plain words"}));

    // Nothing changed: nothing goes. After a reset of both cursors everything goes again, the cursor as "".
    EXPECT_EQ(d.counts(), R"({"pushed":0,"pulled":0,"merged":0})");
    set_sync_state(*d.db, kLastSyncCursorKey, "");
    set_sync_state(*d.db, kLastPushCursorKey, "");
    EXPECT_EQ(d.counts(), R"({"pushed":2,"pulled":0,"merged":0})");
    // requests_to returns copies, so the list is fetched again; its last element is the pass just
    // run.
    sent = requests_to(kSyncRoute);
    EXPECT_EQ(nlohmann::json::parse(sent.back().body).at("last_sync_cursor"), "");
}

TEST(SyncItem, NothingWithoutKeysAndARowWithoutTextKeepsItsHash) {
    SyncClipRow row{1, "u", "text", std::nullopt, std::nullopt, "stored-hash", std::nullopt, "c", "u", "l", 2,
                    true, true, "its-own-device"};
    // Without keys there is no item at all, so a row cannot go out unsealed.
    EXPECT_FALSE(to_sync_item(row, "dev", nullptr));
    // With no text there is nothing to hash anew, so the stored hash goes out. The device id is
    // the one passed in, not the row's own, and encrypted is true although nothing was sealed.
    const auto item = to_sync_item(row, "dev", &kKeys);
    ASSERT_TRUE(item);
    EXPECT_EQ(to_json(*item).dump(),
              R"({"uuid":"u","content_type":"text","text_content":null,"content_hash":"stored-hash",)"
              R"("source_app":null,"image_ref":null,"created_at":"c","updated_at":"u","last_used_at":"l",)"
              R"("use_count":2,"is_pinned":true,"is_deleted":true,"device_id":"dev","encrypted":true})");
}

// ---- device identity and registration ----

TEST_F(SyncEngine, RegistrationRunsUntilTheServiceTakesTheDevice) {
    // 199 bytes, then a character of two bytes. A cut after 200 bytes would keep only half of that
    // character, so the excerpt ends after the 199 x.
    const std::string multibyte_body = std::string(199, 'x') + "\u00e9" + std::string(100, 'y');
    const struct {
        const char* what;
        // Whatever is stored counts as registered, even "0" or an empty text; registration runs
        // only when nothing is stored.
        std::optional<std::string> registered;  // the stored device_registered
        // Set only in the cases that expect a registration. The status in the body decides, not
        // the HTTP code: 0 is accepted with HTTP 500, 1 is refused with HTTP 200.
        std::optional<FakeReply> reply;
        std::string answer;
        std::optional<std::string> registered_after;
    } cases[] = {
        {"stored as 0", "0", std::nullopt, R"({"pushed":0,"pulled":0,"merged":0})", "0"},
        {"stored empty", "", std::nullopt, R"({"pushed":0,"pulled":0,"merged":0})", ""},
        {"status 0 with HTTP 500", std::nullopt, FakeReply::json(500, R"({"status":0,"device_id":"d"})"),
         R"({"pushed":0,"pulled":0,"merged":0})", "1"},
        {"status 1 with HTTP 200", std::nullopt, FakeReply::json(200, R"({"status":1,"device_id":"d-7"})"),
         R"(!Register device status: 1, detail: d-7, body: {"status":1,"device_id":"d-7"})", std::nullopt},
        {"an excerpt ends before a character that spans its end", std::nullopt,
         FakeReply::json(200, multibyte_body),
         "!Parse register: parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'x', body: " +
             std::string(199, 'x'),
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A new service for each case, so its recorded requests start at none.
        testing::FakeVendorService service;
        service.add_account({"s-a", "m-1", "kim@example.org", "Kim"});
        service.script("POST", kSyncRoute, {sync_reply(Json::array())});
        if (c.reply) service.script("POST", "/api/larkspurnote/devices/register", {*c.reply});
        Device d(service, "s-a");
        set_sync_state(*d.db, "device_id", "");
        if (c.registered) set_sync_state(*d.db, "device_registered", *c.registered);
        EXPECT_EQ(d.counts(), c.answer) << c.what;
        EXPECT_EQ(d.state("device_registered"), c.registered_after) << c.what;
        // 36 is the length of a UUID: 32 digits and 4 hyphens.
        EXPECT_EQ(d.state("device_id")->size(), 36u) << "an empty id is replaced: " << c.what;
        std::size_t registrations = 0;
        for (const auto& request : service.requests()) {
            if (request.target != "/api/larkspurnote/devices/register") continue;
            ++registrations;
            // The id sent is the one stored, so the new id was not made for the request alone.
            EXPECT_EQ(nlohmann::json::parse(request.body).at("device_id"), d.state("device_id"));
        }
        EXPECT_EQ(registrations, c.reply ? 1u : 0u) << c.what;
        // A refused registration ends the pass before the sync request, so no cursor is stored;
        // otherwise it is the scripted c-9.
        EXPECT_EQ(d.state(kLastSyncCursorKey), c.answer.starts_with("!") ? std::nullopt : std::optional<std::string>("c-9"))
            << c.what;
    }
}

// ---- passes that end early ----

TEST_F(SyncEngine, AFailedPassSaysWhyAndMovesNoCursor) {
    const struct {
        const char* what;
        // Breaks one thing on a device that would otherwise sync. Keys of another account give the
        // same answer as no keys.
        std::function<void(Device&)> arrange;
        std::string answer;
    } cases[] = {
        {"sync off", [](Device& d) { (void)d.settings->update([](Settings& s) { s.sync_enabled = false; }); },
         "!Sync is disabled"},
        {"no keys", [](Device& d) { d.sync->clear(); }, "!Sync encryption not initialized (password not set)"},
        {"keys of another account", [](Device& d) { d.sync->install(kKeys, "m-other"); },
         "!Sync encryption not initialized (password not set)"},
        {"signed out, keys kept", [](Device& d) { d.auth->replace_session(std::nullopt); }, "!Not logged in"},
        {"service down",
         [this](Device&) { fake.script("POST", kSyncRoute, {FakeReply::json(503, R"({"status":503})")}); },
         "!Sync HTTP 503 Service Unavailable"},
        {"refused by the service",
         [this](Device&) { fake.script("POST", kSyncRoute, {FakeReply::json(200, R"({"status":3,"new_sync_cursor":"c",)"
                                                                                R"("server_changes":[],"merged_clips":[]})")}); },
         "!Sync status: 3"},
    };
    for (const auto& c : cases) {
        Device d(fake, "s-a");
        // Gives the pass something to push; without a clip an unset push cursor would prove
        // little.
        d.capture("words");
        c.arrange(d);
        EXPECT_EQ(d.counts(), c.answer) << c.what;
        EXPECT_FALSE(d.state(kLastPushCursorKey)) << c.what;
        EXPECT_FALSE(d.state(kLastSyncCursorKey)) << c.what;
        // The flag has to be released on failures too, or the next pass would be turned away as
        // already in flight.
        EXPECT_FALSE(d.sync->in_flight.load()) << c.what;
    }
}

TEST_F(SyncEngine, AServiceThatNeverAnswersEndsThePassByItsTimeOut) {
    fake.script("POST", kSyncRoute, {FakeReply::silence()});
    // Short limits in place of the defaults, so that the wait for a silent service ends within
    // seconds.
    Device d(fake, "s-a", HttpLimits{std::nullopt, std::chrono::milliseconds(2000), std::chrono::seconds(1)});
    EXPECT_EQ(d.counts(), "!Sync request failed: timed out");
    EXPECT_FALSE(d.sync->in_flight.load());
}

// ---- the command and the panel show ----

TEST_F(SyncEngine, TriggerSyncAnswersTheCountsAndTracksThem) {
    Device d(fake, "s-a");
    d.capture("words");
    testing::FakeAppHandle app;
    auto tracker = init_tracker(fake.origin(), "0.19.74", *d.auth);
    // The command finds its objects through the app's state, so the very ones the test holds are
    // put there.
    app.state().manage<Database>(d.db);
    app.state().manage<AuthManager>(d.auth);
    app.state().manage<SettingsState>(d.settings);
    app.state().manage<SyncManager>(d.sync);
    app.state().manage<TrackerSlot>(tracker);
    // The job runs at once on the calling thread, so the answer is in the log when the dispatcher
    // returns.
    CommandDispatcher dispatcher{account_commands(), [](std::function<void()> job) { job(); }};
    dispatcher.bind(app);
    const auto call = [&] {
        testing::AnswerLog log;
        dispatcher(fw::InvokeCall{"trigger_sync", Json::object(), "main", "main"}, log.responder());
        return log.only();
    };
    EXPECT_EQ(call(), R"(={"pushed":1,"pulled":0,"merged":0})");
    flush_tracker_on_exit(*tracker);  // everything queued goes in the last flush
    std::string event;
    EXPECT_TRUE(eventually([&] {
        for (const auto& request : requests_to("/api/tracking/events")) {
            // A plain text search first, so only batches that can hold the event are parsed.
            if (request.body.find("\"sync_triggered\"") == std::string::npos) continue;
            const auto batch = nlohmann::json::parse(request.body);
            for (const auto& sent : batch.at("events")) {
                if (sent.at("event_name") == "sync_triggered") event = sent.at("properties").dump();
            }
        }
        return !event.empty();
    }));
    // The keys stand in alphabetical order because nlohmann::json sorts them; the command's own
    // answer keeps pushed, pulled, merged.
    EXPECT_EQ(event, R"({"merged":0,"pulled":0,"pushed":1})");
    EXPECT_TRUE(app.emitted.empty()) << "the command emits no clips-synced";

    (void)d.settings->update([](Settings& s) { s.sync_enabled = false; });
    EXPECT_EQ(call(), "!Sync is disabled");
}

TEST_F(SyncEngine, PanelShowTellsTheWindowsOnlyWhenSomethingCameIn) {
    // Only b stands behind the app; a is there to put a clip on the relay.
    Device a(fake, "s-a"), b(fake, "s-b");
    testing::FakeAppHandle app;
    app.state().manage<Database>(b.db);
    app.state().manage<AuthManager>(b.auth);
    app.state().manage<SettingsState>(b.settings);
    app.state().manage<SyncManager>(b.sync);

    b.capture("only pushed");
    // This pass pushes one clip and receives nothing, so the windows are told nothing.
    sync_on_panel_show(app);
    EXPECT_TRUE(app.emitted.empty());
    a.capture("from a");
    (void)a.pass();
    sync_on_panel_show(app);
    // Counts both shows so far, so the single event belongs to the second.
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].name, "clips-synced");
    EXPECT_EQ(app.emitted[0].payload.dump(), R"({"pushed":0,"pulled":1,"merged":0})");

    // Switched off: not a single request.
    const auto sent = fake.requests().size();
    (void)b.settings->update([](Settings& s) { s.sync_enabled = false; });
    sync_on_panel_show(app);
    // Compares the total over all routes, so a registration or another call would show as well.
    EXPECT_EQ(fake.requests().size(), sent);
}

TEST(SyncPanelShow, TwoPanelShowsAtOnceRunOnePass) {
    const auto lines = testing::lines_logged_by([] {
        // Made in the child: a forked process keeps no thread of its parent, the fake's server included.
        testing::FakeVendorService fake;
        fake.add_account({"s-a", "m-1", "kim@example.org", "Kim"});
        Device d(fake, "s-a");
        testing::FakeAppHandle app;
        app.state().manage<Database>(d.db);
        app.state().manage<AuthManager>(d.auth);
        app.state().manage<SettingsState>(d.settings);
        app.state().manage<SyncManager>(d.sync);
        // Keeps the first pass waiting for its reply, so it is still running when the second show
        // comes.
        fake.hold("POST", kSyncRoute);
        // launch::async forces a thread of its own; a deferred call would not start before get()
        // and the wait below would run out.
        auto first = std::async(std::launch::async, [&] { sync_on_panel_show(app); });
        const auto sent = [&] {
            const auto requests = fake.requests();
            return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.target == kSyncRoute; });
        };
        // Once the request has arrived the first pass is certainly under way. Showing the panel
        // earlier could let the second call win.
        if (!eventually(sent)) std::exit(3);
        // Has to return while the reply is still held: a second pass started here would wait on
        // this thread, which is also the one that releases it.
        sync_on_panel_show(app);
        fake.release("POST", kSyncRoute);
        // Waits for the first pass to end, so the flag read next is its final state.
        first.get();
        if (d.sync->in_flight.load()) std::exit(4);
    });
    // One refusal and one completed pass together show that the second call ran nothing.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " WARN larkspurnote_lib: [Sync] Sync already in-flight"), 1)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("[Sync] Complete:") != std::string::npos; }),
              1);
}

}  // namespace
}  // namespace larkspurnote
