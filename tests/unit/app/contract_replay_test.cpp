/*
 * Replays the recorded contracts that the pages are tested against, so that recordings and code
 * cannot drift apart. For each recorded case a fresh `Harness` is built, a scenario brings it into
 * the needed state, and the command's answer or the first matching event is compared as JSON text,
 * key order included. Recorded update payloads without a scenario are checked for shape only. The
 * last test follows one account from browser sign-in to sign-out, through the session file, events
 * and tracking cookies.
 */
#include "account/sign_in.hpp"
#include "account/sync_manager.hpp"
#include "account/sync_password.hpp"
#include "app/command_table.hpp"
#include "diagnostics/upload.hpp"
#include "settings/settings.hpp"
#include "store/schema.hpp"
#include "support/child_process.hpp"
#include "support/command_test_support.hpp"
#include "support/fakes/fake_app_handle.hpp"
#include "support/temp_dir.hpp"
#include "tracking/tracker_slot.hpp"
#include "updates/status.hpp"
#include "updates/update_harness.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace larkspurnote {
namespace {

using testing::AnswerLog;
using testing::FakeReply;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const fs::path kContracts = fs::path(LK_SOURCE_DIR) / "tests/pages/fixtures/account-contracts";

// Ordered JSON keeps the keys as written in the file, which is what makes the later `dump()`
// comparisons sensitive to order. A missing or malformed file throws from the parser.
Json read_json(const fs::path& file) {
    std::ifstream in(file);
    return Json::parse(in);
}

// One application as the pages reach it: its commands through the dispatcher, its shared objects, the vendor's
// service faked and the desktop's browser recorded.
struct Harness {
    // The shared objects are registered before the dispatcher is bound to the app. The sync
    // manager is left out on purpose: see `sync()`.
    Harness() {
        app.state().manage<SettingsState>(std::make_shared<SettingsState>(default_settings(), dir.path()));
        app.state().manage<AuthManager>(auth);
        // The browser callback keeps `this`, so a harness has to stay where it was built;
        // scenarios receive it by reference. It reads `browser_error` when called, so a scenario
        // can still set that after construction.
        app.state().manage<SignInServices>(std::make_shared<SignInServices>(SignInServices{
            VendorService{fake.origin(), fake.origin(), "0.19.74"}, [this](const std::string& url) {
                opened.push_back(url);
                return browser_error;
            }}));
        app.state().manage<TrackerSlot>(init_tracker(fake.origin(), "0.19.74", *auth));
        app.state().manage<Database>(init_database(dir.path() / "larkspurnote.db"));
        app.state().manage<DiagnosticsSources>(std::make_shared<DiagnosticsSources>(system_diagnostics_sources(logs)));
        dispatcher.bind(app);
    }

    // Registered at its first use, on `sync_base`.
    SyncManager& sync() {
        // Creating it late lets a scenario change `sync_base` first. The first `call()` or
        // `install_keys()` fixes the address, and later changes to `sync_base` have no effect.
        if (!app.state().try_get<SyncManager>()) {
            app.state().manage<SyncManager>(std::make_shared<SyncManager>(
                VendorService{fake.origin(), sync_base, "0.19.74"}, credentials));
        }
        return *app.state().try_get<SyncManager>();
    }

    // The answer as "=" and its JSON text, or "!" and the error.
    std::string call(const std::string& command, const Json& args) {
        (void)sync();
        AnswerLog log;
        // The dispatcher's spawner runs jobs inline, so the answer is already in the log when this
        // returns. The manager is created just before, so sync commands find it registered.
        dispatcher(fw::InvokeCall{command, args, "settings", "settings"}, log.responder());
        return log.only();
    }

    // Puts a session in place directly, without the browser or the service; the service does not
    // learn of the account this way.
    void sign_in(AuthSession session) { auth->replace_session(std::move(session)); }

    // Signed in as an account the fake service knows.
    void sign_in_known() {
        // The account given to the fake and the session below must carry the same values, or the
        // fake would not recognise the session.
        fake.add_account({"s-9", "m-9", "kim@example.org", "Kim"});
        sign_in({"s-9", "m-9", "kim@example.org", "Kim", "google"});
    }
    void enable_sync() {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(app.state().try_get<SettingsState>()->update([](Settings& s) { s.sync_enabled = true; }).succeeded());
    }
    // A pair made without a derivation: the status cases only ask whether one is there.
    void install_keys(const std::string& account_id) { sync().install(SyncKeys{{1}, {2}}, account_id); }
    // The fake's blob for m-9 under `password`.
    void service_blob(const std::string& password) {
        // The account id goes into the derivation next to the password, so the blob matches only
        // keys derived for `m-9`.
        fake.set_verification_blob("m-9", make_verification_blob(derive_sync_keys(password, "m-9")).value());
    }
    // The service the upload reaches, and in the log folder `logs` daily log files and `crashes` crash reports.
    void leave_logs(int logs, int crashes = 0) {
        app.state().manage<VendorService>(std::make_shared<VendorService>(fake.origin(), fake.origin(), "0.19.74"));
        // The parameter hides the member of the same name, hence `this->`. Creating `crashes` also
        // creates the log folder, even when both counts are zero.
        fs::create_directories(this->logs / "crashes");
        for (int i = 0; i < logs; ++i) {
            // The index completes a two-digit day, so `i` = 2 gives a name ending in 12; counts up
            // to ten keep that form.
            std::ofstream(this->logs / ("larkspurnote.log.2026-12-1" + std::to_string(i))) << "INFO line " << i << "\n";
        }
        for (int i = 0; i < crashes; ++i) {
            std::ofstream(this->logs / "crashes" / ("crash-" + std::to_string(i) + ".json")) << "{}";
        }
    }
    void feedback_id_is(const std::string& reply) {
        // Takes the reply as raw text, so a scenario can leave out the id or any other part.
        fake.script("POST", "/api/chorale/feedback/submit", {FakeReply::json(200, reply)});
    }

    // Members are built in the order written: `sync_base` needs the fake's origin, and `logs` and
    // `auth` need the folder. Moving one above what it uses would read an object not yet
    // constructed.
    testing::FakeVendorService fake;
    testing::TempDir dir;
    fs::path logs = dir.path() / "logs";
    testing::FakeAppHandle app;
    std::shared_ptr<AuthManager> auth = std::make_shared<AuthManager>(dir.path(), std::nullopt);
    std::vector<std::string> opened;
    // Empty means the browser opened; a value is the error text the callback returns.
    std::optional<std::string> browser_error;
    std::string sync_base = fake.origin();
    std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
    // The call runs in a child whose data folder cannot be written.
    bool call_without_write_access = false;
    // Running each job on the spot keeps a replay on one thread as far as the dispatcher is
    // concerned, so no waiting is needed.
    CommandDispatcher dispatcher{application_commands(), [](std::function<void()> job) { job(); }};
};

using Scenario = std::function<void(Harness&)>;

// The updater's objects as the start-up registers them, its service at `origin` and its clock at `unix_start`.
testing::UpdateObjects with_updater(Harness& h, const std::string& origin, std::int64_t unix_start = 1797499970) {
    // The clock start is a parameter because payloads are compared literally, including any time
    // they carry.
    return testing::add_update_objects(h.app, origin, h.dir.path(), unix_start);
}

// A release the fake offers with the recorded notes; `package` is what its download brings.
testing::UpdateObjects with_offer(Harness& h, const std::string& notes, const std::string& package = "package") {
    // The returned objects are needed by callers that publish the status again; command scenarios
    // can drop them.
    auto objects = with_updater(h, h.fake.origin());
    testing::offer_update(h.fake, "0.20.1", package, notes);
    return objects;
}

// The event contract compares the first update-status a scenario emits; one that reaches its state in steps
// publishes it again once the steps' own events are cleared.
void publish_again(Harness& h, const testing::UpdateObjects& objects) {
    h.app.emitted.clear();
    broadcast_update_status(*objects.service, h.app);
}

constexpr const char* kNotes = "Faster search.\n<b>x</b> stays text.";

// What each recorded case needs beyond a fresh application, by command and case.
const std::map<std::string, std::map<std::string, Scenario>>& scenarios() {
    // Built once and kept, so the references and scenario pointers taken from it stay valid. An
    // empty scenario is not the same as none: it says the case needs no preparation but must match
    // its recording, whereas a case without an entry may only answer that it is not implemented.
    static const std::map<std::string, std::map<std::string, Scenario>> all = {
        {"auth_login",
         {{"google", [](Harness&) {}},
          {"apple", [](Harness&) {}},
          {"email", [](Harness&) {}},
          {"service_refuses",
           [](Harness& h) {
               // A refusal arrives with HTTP 200 and a non-zero `status` in the body, so success
               // cannot be read from the HTTP code alone.
               h.fake.script("GET", "/api/app_login",
                             {FakeReply::json(200, R"({"status":3,"message":"<i>maintenance</i>"})")});
           }},
          {"browser_fails", [](Harness& h) { h.browser_error = "no handler for https"; }}}},
        {"auth_logout", {{"signed_out", [](Harness&) {}}}},
        {"get_auth_status",
         {{"signed_out", [](Harness&) {}},
          {"signed_in",
           [](Harness& h) { h.sign_in({"s-1", "m-4821", "ada@example.org", "Ada <b>Lovelace</b>", "google"}); }},
          {"signed_in_without_name",
           [](Harness& h) { h.sign_in({"s-2", "m-77", "grace@example.org", "", "azure"}); }}}},
        {"check_update",
         {{"found", [](Harness& h) { with_offer(h, kNotes); }},
          {"nothing_new",
           [](Harness& h) {
               with_updater(h, h.fake.origin());
               // 204 is the service's way of saying there is no newer release; the failing case
               // below differs only in its code, 502.
               h.fake.script("GET", testing::kCheckPath, {FakeReply::json(204, "")});
           }},
          {"fails",
           [](Harness& h) {
               with_updater(h, h.fake.origin());
               h.fake.script("GET", testing::kCheckPath, {FakeReply::json(502, "{}")});
           }}}},
        {"get_update_status",
         {{"start", [](Harness& h) { with_updater(h, h.fake.origin()); }},
          {"available",
           [](Harness& h) {
               with_offer(h, kNotes);
               // The state is reached through the real command, so the status under test is the
               // one a check leaves behind. If this fails, only the scenario returns and the
               // replay still goes on.
               ASSERT_EQ(h.call("check_update", Json::object()), R"(={"available":true,"version":"0.20.1"})");
           }}}},
        {"download_update",
         {{"downloaded",
           [](Harness& h) {
               with_offer(h, kNotes);
               ASSERT_EQ(h.call("check_update", Json::object()), R"(={"available":true,"version":"0.20.1"})");
           }},
          {"nothing_found",
           [](Harness& h) {
               // Marks an update as available without any check having found one, so the download
               // command gets past that flag with no release behind it.
               with_updater(h, h.fake.origin()).service->status.change([](auto& cell) { cell.status.available = true; });
           }}}},
        {"install_update", {{"nothing_downloaded", [](Harness& h) { with_updater(h, h.fake.origin()); }}}},
        {"get_sync_status",
         {{"not_signed_in", [](Harness&) {}},
          {"not_signed_in_sync_left_on",
           [](Harness& h) {
               // The setting and keys are both present, leaving the missing session as the one
               // thing that separates this case from the active one.
               h.enable_sync();
               h.install_keys("m-9");
           }},
          {"off", [](Harness& h) { h.sign_in_known(); }},
          {"off_with_keys",
           [](Harness& h) {
               h.sign_in_known();
               h.install_keys("m-9");
           }},
          {"active",
           [](Harness& h) {
               // Session, setting and keys for the same account are all in place. Taking away the
               // setting gives `off_with_keys`, taking away the keys gives `locked`, and taking
               // away both gives `off`.
               h.sign_in_known();
               h.enable_sync();
               h.install_keys("m-9");
           }},
          {"locked",
           [](Harness& h) {
               h.sign_in_known();
               h.enable_sync();
           }}}},
        {"setup_sync_encryption",
         {{"set_up", [](Harness& h) { h.sign_in_known(); }},
          {"service_fails",
           [](Harness& h) {
               h.sign_in_known();
               // The 404 on reading says no blob exists yet, so set-up goes on to write one; the
               // 503 then makes that write the step that fails.
               h.fake.script("GET", "/api/larkspurnote/encryption/verification",
                             {FakeReply::json(404, R"({"status":404})")});
               h.fake.script("PUT", "/api/larkspurnote/encryption/verification",
                             {FakeReply::json(503, R"({"status":503})")});
           }},
          {"not_signed_in", [](Harness&) {}}}},
        {"unlock_sync",
         {{"right_password",
           [](Harness& h) {
               h.sign_in_known();
               // The password tried comes from the recorded arguments. The right and wrong cases
               // differ only in the password the stored blob was made with.
               h.service_blob("correct horse");
           }},
          {"wrong_password",
           [](Harness& h) {
               h.sign_in_known();
               h.service_blob("battery staple");
           }},
          {"no_blob", [](Harness& h) { h.sign_in_known(); }}}},
        {"reset_sync_encryption",
         {{"reset", [](Harness& h) { h.sign_in_known(); }},
          {"service_fails",
           [](Harness& h) {
               h.sign_in_known();
               // Works because signing in does not touch `sync()`: the manager is first built by
               // the replayed call and so picks up the refusing address.
               h.sync_base = h.fake.refused_origin();
           }}}},
        {"disable_sync",
         {{"disabled", [](Harness& h) { h.install_keys("m-9"); }},
          {"write_fails", [](Harness& h) { h.call_without_write_access = true; }}}},
        {"upload_diagnostics",
         {{"sent",
           [](Harness& h) {
               // Three daily logs and one crash report, so the archive has both kinds to collect.
               h.leave_logs(3, 1);
               h.feedback_id_is(R"({"status":0,"data":{"feedback_id":"fb-20261217-0042"}})");
           }},
          {"sent_without_message",
           [](Harness& h) {
               h.leave_logs(1);
               h.feedback_id_is(R"({"status":0,"data":{"feedback_id":"fb-20261217-0043"}})");
           }},
          {"sent_without_feedback_id",
           [](Harness& h) {
               h.leave_logs(2);
               h.feedback_id_is(R"({"status":0})");
           }},
          {"no_logs", [](Harness& h) { h.leave_logs(0); }},
          {"blob_store_refuses",
           [](Harness& h) {
               h.leave_logs(1);
               // Only the blob upload is refused; no feedback reply is scripted for this case.
               h.fake.script("PUT", std::string(testing::kFakeBlobPath), {FakeReply::json(403, "")});
           }}}},
    };
    return all;
}

// An upload, with only the broadcast of `stage` kept: the stage under test is the first of the event.
Scenario upload_keeping_stage(std::string stage, bool with_logs) {
    // `stage` and `with_logs` are captured by value because the scenario is stored in a static map
    // and runs long after this function has returned.
    return [stage, with_logs](Harness& h) {
        // With no log files the upload has nothing to send, which is how the `failed` stage is
        // reached.
        h.leave_logs(with_logs ? 1 : 0);
        h.feedback_id_is(R"({"status":0,"data":{"feedback_id":"fb-20261217-0042"}})");
        (void)h.call("upload_diagnostics", Json::object());
        // Events of other names stay in the list. The replay takes the first event of the wanted
        // name, so removing the other stages brings this one to the front.
        std::erase_if(h.app.emitted, [&](const fw::Event& event) {
            return event.name == kDiagnosticsProgressEvent && event.payload.at("stage") != stage;
        });
    };
}

// Events as the code emits them, by event and case: what to do, then the payload of the first such event.
const std::map<std::string, std::map<std::string, Scenario>>& event_scenarios() {
    static const std::map<std::string, std::map<std::string, Scenario>> all = {
        {"auth-changed", {{"changed", [](Harness& h) { (void)h.call("auth_logout", Json::object()); }}}},
        {"update-status",
         {{"start", [](Harness& h) { publish_again(h, with_updater(h, h.fake.origin())); }},
          {"checking",
           [](Harness& h) {
               // Not published again, unlike its neighbours: the first status of a check is the
               // passing one wanted here, and a later broadcast would show the result instead.
               with_updater(h, h.fake.origin());
               h.fake.script("GET", testing::kCheckPath, {FakeReply::json(204, "")});
               (void)h.call("check_update", Json::object());
           }},
          {"up_to_date",
           [](Harness& h) {
               // The clock starts 90 seconds before the default, 1797499970 - 1797499880.
               const auto objects = with_updater(h, h.fake.origin(), 1797499880);
               h.fake.script("GET", testing::kCheckPath, {FakeReply::json(204, "")});
               (void)h.call("check_update", Json::object());
               publish_again(h, objects);
           }},
          {"available",
           [](Harness& h) {
               const auto objects = with_offer(h, kNotes);
               (void)h.call("check_update", Json::object());
               publish_again(h, objects);
           }},
          {"error",
           [](Harness& h) {
               // The updater points at an address that refuses connections, so the check fails
               // before any HTTP answer.
               const auto objects = with_updater(h, h.fake.refused_origin());
               (void)h.call("check_update", Json::object());
               publish_again(h, objects);
           }},
          {"downloaded",
           [](Harness& h) {
               // The package is 1 << 20 = 1048576 bytes, which fixes the byte counts of the
               // finished download.
               const auto objects = with_offer(h, "Faster search.", std::string(1 << 20, 'p'));
               (void)h.call("check_update", Json::object());
               (void)h.call("download_update", Json::object());
               publish_again(h, objects);
           }}}},
        {"diagnostics-upload-progress",
         {{"preparing", upload_keeping_stage("preparing", true)},
          {"compressing", upload_keeping_stage("compressing", true)},
          {"uploading", upload_keeping_stage("uploading", true)},
          {"submitting", upload_keeping_stage("submitting", true)},
          {"done", upload_keeping_stage("done", true)},
          {"failed", upload_keeping_stage("failed", false)}}},
    };
    return all;
}

// As root the folder's mode stops no one, so the process becomes an unprivileged user for good; otherwise the
// folder loses its write bit.
void drop_write_access(const fs::path& dir) {
    if (::geteuid() == 0) {
        // The group has to change first, because once the user id is dropped the process may no
        // longer change its group. Exit code 3 tells this failure from a wrong answer, which exits
        // with 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(3);
    } else {
        // This replaces the whole mode, leaving the owner able to list and enter the folder but
        // not to create, rename or delete entries in it.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    }
}

// Brings a recorded answer into the form `Harness::call` returns, so both sides compare as plain
// strings: `{"ok":null}` becomes `=null`.
std::string recorded(const Json& answer) {
    if (answer.contains("error")) return "!" + answer["error"].get<std::string>();
    return "=" + answer.at("ok").dump();
}

TEST(ContractReplay, BuiltCommandsAnswerAsTheSettingsPageWasTestedAgainst) {
    std::set<std::string> pending;
    std::size_t replayed = 0;
    for (const auto& entry : fs::directory_iterator(kContracts / "commands")) {
        const Json contract = read_json(entry.path());
        const std::string command = contract.at("command");
        const auto own = scenarios().find(command);
        for (const auto& [name, item] : contract.at("cases").items()) {
            if (name == "not_built") continue;
            // Null when the command has no scenarios at all or none for this case; otherwise a
            // pointer into the static map.
            const auto scenario = own == scenarios().end() ? nullptr : own->second.find(name) == own->second.end()
                                                                            ? nullptr
                                                                            : &own->second.at(name);
            // A new harness for each case, so sessions, scripted replies and events cannot leak
            // from one into the next.
            Harness harness;
            if (scenario) (*scenario)(harness);
            if (harness.call_without_write_access) {
                const std::string expected = recorded(item.at("answer"));
                // Losing write access can be permanent for the process, so it happens in a child
                // and the rest of the replay keeps its rights.
                testing::run_in_child([&] {
                    drop_write_access(harness.dir.path());
                    const std::string answer = harness.call(command, item.at("args"));
                    if (answer != expected) {
                        // An expectation that failed in the child would be recorded only in the
                        // child's memory, so the mismatch is reported through stderr and the exit
                        // code.
                        std::fprintf(stderr, "%s/%s answered %s\n", command.c_str(), name.c_str(), answer.c_str());
                        std::exit(1);
                    }
                });
                ++replayed;
                continue;
            }
            const std::string answer = harness.call(command, item.at("args"));
            if (!scenario) {
                // A case without a scenario is tolerated only while its command is still
                // unimplemented. Any other answer fails, which forces a scenario to be added along
                // with the command.
                if (answer == "!not implemented: " + command) {
                    pending.insert(command);
                } else {
                    ADD_FAILURE() << command << "/" << name << " has no scenario; it answered " << answer;
                }
                continue;
            }
            Json expected = item.at("answer");
            // The archive's size is whatever the blob store took; the recorded figure is an example.
            if (expected.contains("ok") && expected["ok"].contains("bytes_uploaded")) {
                const auto blobs = harness.fake.stored_blobs();
                // Exactly one blob is required before `front()` is used; two would leave it
                // unclear which size the answer reports.
                ASSERT_EQ(blobs.size(), 1u) << command << "/" << name;
                expected["ok"]["bytes_uploaded"] = blobs.front().size();
            }
            EXPECT_EQ(answer, recorded(expected)) << command << "/" << name;
            ++replayed;
        }
    }
    // One for each entry in `scenarios()`. A recorded case that is renamed or removed lowers the
    // count, which the loop over the recordings could not notice by itself.
    EXPECT_EQ(replayed, 38u);
    // These commands all have scenarios; if one also had an unprepared case answering "not
    // implemented", it would have landed in `pending` unnoticed.
    for (const auto& command : {"auth_login", "auth_logout", "get_auth_status", "check_update", "get_update_status",
                                "download_update", "install_update", "get_sync_status", "setup_sync_encryption",
                                "unlock_sync", "reset_sync_encryption", "disable_sync", "upload_diagnostics"}) {
        EXPECT_FALSE(pending.contains(command));
    }
}

TEST(ContractReplay, RecordedEventPayloadsAreWhatTheCodeEmits) {
    for (const auto& [event, cases] : event_scenarios()) {
        // The loop starts from the scenarios, so a recording that lacks one of them throws at the
        // lookup instead of being skipped.
        const Json contract = read_json(kContracts / "events" / (event + ".json"));
        for (const auto& [name, scenario] : cases) {
            Harness harness;
            scenario(harness);
            std::optional<Json> payload;
            for (const auto& emitted : harness.app.emitted) {
                // Only the first match is kept. Scenarios that pass through several states
                // therefore clear or filter their earlier events.
                if (emitted.name == event && !payload) payload = emitted.payload;
            }
            ASSERT_TRUE(payload) << event << "/" << name << " was not emitted";
            EXPECT_EQ(payload->dump(), contract.at("payloads").at(name).dump()) << event << "/" << name;
        }
    }
}

// The kind of JSON value a key may hold: numbers by integer or not, null for an absent value.
std::string kind_of(const Json& value) {
    if (value.is_null()) return "null";
    // Floats have to be tested first, since `is_number()` is true for them as well: 5.0 gives
    // "float", while 5 and -5 give "integer".
    if (value.is_number_float()) return "float";
    if (value.is_number()) return "integer";
    return value.type_name();
}

// The other recorded update-status payloads are drawings no correct run produces (42.4 % of 1536 bytes); they still
// have to be the record the code writes: its keys, in its order, each of a kind the code writes there.
TEST(ContractReplay, DrawnUpdateStatusPayloadsHaveTheKeysOrderAndKindsOfTheRecord) {
    // The optional fields are filled so that `written` shows the kind each key has when present,
    // while the blank record below shows its kind when absent. A recorded value may match either.
    UpdateStatus full;
    full.version = "1";
    full.error = "e";
    full.last_check_at = 1;
    full.release_notes = "n";
    full.total_bytes = 1;
    const Json written = to_json(full);
    const Json blank = to_json(UpdateStatus{});
    const auto& emitted = event_scenarios().at("update-status");
    const Json contract = read_json(kContracts / "events" / "update-status.json");
    std::size_t drawn = 0;
    for (const auto& [name, payload] : contract.at("payloads").items()) {
        // Payloads with a scenario are compared exactly by the test above.
        if (emitted.contains(name)) continue;
        ++drawn;
        std::vector<std::string> keys;
        for (const auto& [key, value] : payload.items()) {
            keys.push_back(key);
            // An unknown key has no kind to compare with; it is reported by the key list check
            // below.
            if (!written.contains(key)) continue;
            const std::string kind = kind_of(value);
            EXPECT_TRUE(kind == kind_of(written[key]) || kind == kind_of(blank[key])) << name << "." << key << " " << kind;
        }
        std::vector<std::string> expected;
        for (const auto& [key, value] : written.items()) expected.push_back(key);
        // Comparing the lists in order catches missing, extra and rearranged keys at once.
        EXPECT_EQ(keys, expected) << name;
    }
    // A payload recorded without a scenario raises this count, so it has to be counted here
    // deliberately or given a scenario.
    EXPECT_EQ(drawn, 5u);
}

// The settings page's road through the commands: sign in with the browser, then sign out.
TEST(AccountCommands, SignInThroughTheBrowserAndOut) {
    Harness h;
    h.fake.add_account({"final-7", "m-7", "ada@example.org", "Ada"});
    // The code `c1` leads to the session `final-7`, the value expected in the tracking cookie at
    // the end.
    h.fake.add_sign_in_code("c1", "final-7");
    // Turned on only to show at the end that signing out leaves the setting alone.
    ASSERT_TRUE(h.app.state().try_get<SettingsState>()->update([](Settings& s) { s.sync_enabled = true; }).succeeded());

    ASSERT_EQ(h.call("auth_login", {{"provider", "google"}}), "=null");
    ASSERT_EQ(h.opened, (std::vector<std::string>{"https://sign-in.invalid/authorize?provider=google&state=state-1"}));
    // The `state` must be the one in the address just opened, which ties this return to the
    // sign-in that was started.
    ASSERT_EQ(h.call("auth_handle_deeplink", {{"url", "larkspurnote://adb2c/api/auth?code=c1&state=state-1"}}),
              "=null");
    ASSERT_EQ(h.app.emitted.size(), 1u);
    EXPECT_EQ(h.app.emitted[0].name, "auth-changed");
    const auto file = h.dir.path() / "auth_session.json";
    // The session file is readable and writable by its owner and by no one else.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(h.call("get_auth_status", Json::object()),
              R"(={"mirel_id":"m-7","email":"ada@example.org","user_name":"Ada","is_logged_in":true,)"
              R"("provider":"google"})");

    // The command leaves the tracker alone; the deep-link task, the usual road, gives it the new session.
    auto& tracker = *h.app.state().try_get<TrackerSlot>();
    // Without this the tracker would have no session, and the logout event could not carry the
    // cookie expected below.
    reset_tracker_session(tracker, h.auth->session_token());
    ASSERT_EQ(h.call("auth_logout", Json::object()), "=null");
    EXPECT_FALSE(fs::exists(file));
    // Sign-out added the second event to the one from sign-in.
    EXPECT_EQ(h.app.emitted.size(), 2u);
    EXPECT_EQ(h.call("get_auth_status", Json::object()),
              R"(={"mirel_id":"","email":"","user_name":"","is_logged_in":false,"provider":""})");
    EXPECT_TRUE(h.app.state().try_get<SettingsState>()->snapshot().sync_enabled);

    // The logout event leaves with the old cookie; what follows with none.
    enqueue_tracking_event(tracker, "after_logout");
    flush_tracker_now(tracker);
    // Requests reach the fake in the background, so the test polls for them; the minute is only an
    // upper limit for a run where they fail to arrive.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::map<std::string, std::string> cookie_by_event;
    while (cookie_by_event.size() < 2 && std::chrono::steady_clock::now() < give_up) {
        // The whole request list is read again in each round, which does no harm because an event
        // seen before just gets the same cookie stored again.
        for (const auto& request : h.fake.requests()) {
            if (!request.target.starts_with("/api/tracking/events")) continue;
            std::string cookie = "none";
            for (const auto& line : request.header_lines) {
                // "Cookie: " is eight characters long, so `Cookie: session_id=final-7` leaves
                // `session_id=final-7`. A request without the header keeps "none".
                if (line.starts_with("Cookie: ")) cookie = line.substr(8);
            }
            const Json batch = Json::parse(request.body);
            // The cookie belongs to the request, so all events of one batch share it. The two
            // events can have different cookies only if they were sent in separate batches.
            for (const auto& event : batch.at("events")) cookie_by_event[event.at("event_name").get<std::string>()] = cookie;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An event that never arrived reads as an empty string here, which matches neither expected
    // value.
    EXPECT_EQ(cookie_by_event["logout"], "session_id=final-7");
    EXPECT_EQ(cookie_by_event["after_logout"], "none");
}

}  // namespace
}  // namespace larkspurnote
