/*
 * Drives a sign-in against a fake HTTP service and checks the requests sent, the session kept and
 * what the app announces. start_login fetches an address and leaves a pending entry with the
 * provider and the temporary cookie. handle_auth_deep_link takes that entry once a callback
 * carries a code, exchanges the code, asks is_login and stores the session in memory and in
 * auth_session.json. complete_deep_link_login adds the tracker, the auth-changed event and the
 * settings window. Order matters: a code that arrives with no start before it has nothing to be
 * exchanged under.
 */
#include "account/session_check.hpp"
#include "account/sign_in.hpp"
#include "support/fakes/fake_app_handle.hpp"
#include "support/logged_lines.hpp"
#include "support/temp_dir.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace larkspurnote {
namespace {

using testing::FakeReply;
using testing::FakeVendorService;
using testing::RecordedRequest;
namespace fs = std::filesystem;

// The header names a request carried, without the ones the HTTP client adds itself.
std::vector<std::string> header_names(const RecordedRequest& request) {
    std::vector<std::string> names;
    for (const auto& line : request.header_lines) {
        const auto name = line.substr(0, line.find(':'));
        if (name != "Host" && name != "User-Agent") names.push_back(name);
    }
    return names;
}

std::string header(const RecordedRequest& request, const std::string& name) {
    for (const auto& line : request.header_lines) {
        if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
    }
    return "<none>";
}

// The member order matters: service reads its origins from fake, and auth keeps its files under
// dir, so both must be declared after what they use. The account known to the fake is found by the
// session id final-7; another cookie gets a 401 from is_login.
class SignIn : public ::testing::Test {
protected:
    SignIn() { fake.add_account({"final-7", "m-7", "ada@example.org", "Ada"}); }

    std::vector<RecordedRequest> requests_to(const std::string& path) const {
        std::vector<RecordedRequest> found;
        for (const auto& request : fake.requests()) {
            // Cuts the query off before comparing, so "/api/app_auth?code=x" matches
            // "/api/app_auth". A target without '?' is compared whole, since find then gives npos.
            if (request.target.substr(0, request.target.find('?')) == path) found.push_back(request);
        }
        return found;
    }

    FakeVendorService fake;
    testing::TempDir dir;
    AuthManager auth{dir.path(), std::nullopt};
    VendorService service{fake.origin(), fake.origin(), "0.19.74"};
};

// An expected answer ending in ": " stands for any text after it (a parser's own words).
bool answers_as(const std::string& answer, const std::string& expected) {
    return expected.ends_with(": ") ? answer.starts_with(expected) : answer == expected;
}

TEST_F(SignIn, SignInAddressPerProviderAndReply) {
    const std::string origin = "{origin}";
    // The body decides, not the HTTP status: a 500 whose body has status 0 and an address
    // succeeds, while a status of the wrong type is a parse error that quotes the HTTP status. A
    // path is joined to the service's origin, an empty one gives the origin alone, and the file
    // scheme is refused. Provider names are matched with their case, and an unknown one is refused
    // before a request is sent.
    const struct {
        std::string name;
        std::string provider;
        std::optional<FakeReply> reply;  // none: the fake's own sign-in address
        std::string answer;              // the address, or "!" and the error
        std::string target;              // the request sent; empty for none
    } cases[] = {
        {"capital G", "Google", std::nullopt, "!Unsupported provider: Google", ""},
        {"google", "google", std::nullopt, "https://sign-in.invalid/authorize?provider=google&state=state-1",
         "/api/app_login?provider=google&from=larkspurnote"},
        {"apple", "apple", std::nullopt, "https://sign-in.invalid/authorize?provider=apple&state=state-1",
         "/api/app_login?provider=apple&from=larkspurnote"},
        {"azure", "azure", std::nullopt, "https://sign-in.invalid/authorize?provider=azure&state=state-1",
         "/api/login?_from=larkspurnote&json_response=1"},
        {"500 with status 0", "google", FakeReply::json(500, R"({"status":0,"redirect_url":"http://idp/x?s=1"})"),
         "http://idp/x?s=1", "/api/app_login?provider=google&from=larkspurnote"},
        {"no redirect_url", "google", FakeReply::json(200, R"({"status":0,"message":null})"),
         "!Login API error: status=0, msg=None", "/api/app_login?provider=google&from=larkspurnote"},
        {"refused", "apple", FakeReply::json(200, R"({"status":3,"message":"<i>maintenance</i>"})"),
         "!Login API error: status=3, msg=Some(\"<i>maintenance</i>\")", "/api/app_login?provider=apple&from=larkspurnote"},
        {"relative path", "google", FakeReply::json(200, R"({"status":0,"redirect_url":"/x"})"), origin + "/x",
         "/api/app_login?provider=google&from=larkspurnote"},
        {"empty path", "google", FakeReply::json(200, R"({"status":0,"redirect_url":""})"), origin,
         "/api/app_login?provider=google&from=larkspurnote"},
        {"other scheme", "google", FakeReply::json(200, R"({"status":0,"redirect_url":"file:///etc/passwd"})"),
         "!Login API error: invalid redirect_url", "/api/app_login?provider=google&from=larkspurnote"},
        {"status a text", "google", FakeReply::json(502, R"({"status":"0","redirect_url":"/x"})"),
         "!Failed to parse response (status 502 Bad Gateway): ", "/api/app_login?provider=google&from=larkspurnote"},
    };
    for (const auto& c : cases) {
        // A service and a folder per case, so the count of exactly one request below belongs to
        // this case alone.
        FakeVendorService own;
        // Replies are scripted by path without the query. The case with an empty target has no
        // reply, so nothing is scripted for it.
        if (c.reply) own.script("GET", c.target.substr(0, c.target.find('?')), {*c.reply});
        testing::TempDir folder;
        AuthManager fresh(folder.path(), std::nullopt);
        const VendorService at_own{own.origin(), own.origin(), "0.19.74"};
        const auto address = start_login(at_own, fresh, c.provider);
        const std::string answer = address.succeeded() ? address.value() : "!" + address.error();
        std::string expected = c.answer;
        // The service's address is known only once it runs, so the table writes "{origin}" and the
        // real one is put in here: "{origin}/x" becomes own.origin() followed by "/x".
        if (expected.starts_with(origin)) expected.replace(0, origin.size(), own.origin());
        EXPECT_TRUE(answers_as(answer, expected)) << c.name << ": " << answer;
        const auto sent = own.requests();
        if (c.target.empty()) {
            EXPECT_TRUE(sent.empty()) << c.name;
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.name;
            EXPECT_EQ(sent[0].target, c.target) << c.name;
            // No Cookie is sent at this step, as nobody is signed in yet; QV-Channel goes with
            // this request but not with the later exchange.
            EXPECT_EQ(header_names(sent[0]), (std::vector<std::string>{"Accept", "QV-AppId", "QV-Version", "QV-Channel"}))
                << c.name;
        }
        // Only a usable address leaves a sign-in pending; the fake's own reply sets the cookie temp-1.
        const auto pending = fresh.take_pending();
        EXPECT_EQ(pending.has_value(), address.succeeded()) << c.name;
        if (pending) {
            // The scripted replies set no cookie, and that is not an error: the sign-in is still
            // pending, with an empty temporary id.
            EXPECT_EQ(pending->temp_session_id, c.reply ? "" : "temp-1") << c.name;
        }
    }
    // A failure to connect is reported with its own text, apart from the errors about what a
    // service answered.
    EXPECT_EQ(start_login(VendorService{fake.refused_origin(), "", "0.19.74"}, auth, "google").error(),
              "Request failed: connection refused");
}

TEST_F(SignIn, CallbacksThatExchangeNothing) {
    auth.set_pending({"google", "temp-x"});
    // A foreign path counts as success with nothing done. An error parameter, a missing or empty
    // code and an unreadable address are reported before the pending entry is touched, so the user
    // can still finish the sign-in with a later callback. A good code with nothing pending is the
    // last way to fail without a request.
    const struct {
        std::string url;
        std::string answer;  // "ignored", or "!" and the error
        bool pending_kept;
    } cases[] = {
        {"larkspurnote://adb2c/api/other?code=c1&state=s", "ignored", true},
        {"larkspurnote://adb2c/api/auth?error=access_denied&error_description=no", "!OAuth error: Some(\"access_denied\")",
         true},
        {"larkspurnote://adb2c/api/auth?state=s", "!OAuth error: None", true},
        {"larkspurnote://adb2c/api/auth?code=&state=s", "!OAuth error: None", true},
        {"larkspurnote://[::1/x", "!Invalid URL: ", true},
        {"larkspurnote://adb2c/api/auth?code=c1&state=s", "!" + std::string(kNoSignInInProgress), false},
    };
    for (const auto& c : cases) {
        // The entry is removed here and not put back, so the case without a pending sign-in has to
        // stay last; a case after it that expects the entry to be kept would fail.
        if (!c.pending_kept) (void)auth.take_pending();
        const auto result = handle_auth_deep_link(service, auth, c.url);
        const std::string answer = result.succeeded() ? "ignored" : "!" + result.error();
        EXPECT_TRUE(answers_as(answer, c.answer)) << c.url << ": " << answer;
        if (result.succeeded()) {
            EXPECT_EQ(result.value(), CallbackResult::NotACallback);
        }
        if (c.pending_kept) {
            // Looking at the entry means taking it out, so it is set again for the next case.
            const auto pending = auth.take_pending();
            EXPECT_TRUE(pending && pending->temp_session_id == "temp-x") << c.url;
            auth.set_pending({"google", "temp-x"});
        }
    }
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_FALSE(auth.session());
    EXPECT_FALSE(fs::exists(dir.path() / "auth_session.json"));
}

TEST_F(SignIn, CodeIsExchangedUnderTheTemporaryCookieAndTheCheckedSessionSaved) {
    // The fake knows the decoded code. In the callback %2B stands for a plus, a bare + for a space
    // and the slash is unescaped, so "a/b%2Bc+d" is read as "a/b+c d". The exchange encodes it
    // afresh as "a%2Fb%2Bc%20d", with %20 for the space, and leaves out the unknown parameter
    // extra.
    fake.add_sign_in_code("a/b+c d", "final-7");
    ASSERT_TRUE(start_login(service, auth, "apple").succeeded());
    const auto result =
        handle_auth_deep_link(service, auth, "larkspurnote://adb2c/api/auth?code=a/b%2Bc+d&state=st%3D1&extra=1");
    ASSERT_TRUE(result.succeeded()) << result.error();
    EXPECT_EQ(result.value(), CallbackResult::SignedIn);

    const auto exchanges = requests_to("/api/app_auth");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].target,
              "/api/app_auth?json_response=1&from=larkspurnote&provider=apple&code=a%2Fb%2Bc%20d&state=st%3D1");
    EXPECT_EQ(header_names(exchanges[0]), (std::vector<std::string>{"Cookie", "Accept", "QV-AppId", "QV-Version"}));
    // The cookie changes between the two steps: the exchange goes out under temp-1 from the start
    // request, and the check under final-7, which the exchange handed back.
    EXPECT_EQ(header(exchanges[0], "Cookie"), "session_id=temp-1");
    EXPECT_EQ(header(requests_to("/api/is_login").at(0), "Cookie"), "session_id=final-7");

    // The first four values are those of the fake's account. The provider comes from the pending
    // entry, because the callback does not name it.
    const AuthSession expected{"final-7", "m-7", "ada@example.org", "Ada", "apple"};
    EXPECT_EQ(auth.session(), expected);
    EXPECT_EQ(read_saved_session(dir.path()), expected);
    struct stat info{};
    ASSERT_EQ(::stat((dir.path() / "auth_session.json").c_str(), &info), 0);
    // The mask 07777 covers the special bits as well as the permissions, so the file must be
    // readable and writable by its owner and nothing more. It holds the session id, which is
    // enough to act as the user.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(auth.take_pending());
}

TEST_F(SignIn, ExchangeOutcomesByProviderCookieAndCheck) {
    // Azure is exchanged at /api/auth and google at /api/app_auth. A temporary id of final-7 is
    // already an account's session, so the check accepts it; temp-9 is unknown and gets a 401.
    const struct {
        std::string name;
        std::string provider;
        std::string temp_session_id;
        std::optional<FakeReply> exchange;  // none: the fake's own
        std::string path;
        std::string answer;  // the session id signed in, or "!" and the error
    } cases[] = {
        // The exchange set no cookie: the temporary one is the session, and the service knows it.
        {"no cookie set", "azure", "final-7", FakeReply::json(200, "{}"), "/api/auth", "final-7"},
        {"unknown code", "google", "temp-9", std::nullopt, "/api/app_auth", "!is_login status: 401"},
        // The exchange's own status is not read: the check decides.
        {"exchange answers 500", "google", "temp-9", FakeReply::json(500, ""), "/api/app_auth", "!is_login status: 401"},
    };
    for (const auto& c : cases) {
        FakeVendorService own;
        own.add_account({"final-7", "m-7", "ada@example.org", "Ada"});
        if (c.exchange) own.script("GET", c.path, {*c.exchange});
        testing::TempDir folder;
        AuthManager fresh(folder.path(), std::nullopt);
        // The entry is set directly instead of through start_login, so the first request the
        // service records is the exchange.
        fresh.set_pending({c.provider, c.temp_session_id});
        const VendorService at_own{own.origin(), own.origin(), "0.19.74"};
        const auto result = handle_auth_deep_link(at_own, fresh, "larkspurnote://adb2c/api/auth?code=k&state=s");
        // "none" would mean a success that left no session, which matches no expected answer and
        // so fails the case.
        const std::string answer =
            result.succeeded() ? (fresh.session() ? fresh.session()->session_id : "none") : "!" + result.error();
        EXPECT_EQ(answer, c.answer) << c.name;
        ASSERT_FALSE(own.requests().empty()) << c.name;
        // Comparing one character more than the path takes in the '?', so a longer path with the
        // same beginning does not pass.
        EXPECT_EQ(own.requests()[0].target.substr(0, c.path.size() + 1), c.path + "?") << c.name;
        EXPECT_FALSE(fresh.take_pending()) << c.name;  // spent whatever happened
        EXPECT_EQ(fs::exists(folder.path() / "auth_session.json"), result.succeeded()) << c.name;
    }
}

// ---- the task, sign-out and the start-up check, with the tracker ----

class SignInWithTracker : public SignIn {
protected:
    // The tracking batches once one holds `event` (or after a minute).
    std::vector<RecordedRequest> batches_until(const std::string& event, std::size_t count = 1) const {
        // A steady clock keeps the one-minute limit independent of changes to the system time.
        // When it runs out, the batches so far are returned without the event, so a caller has to
        // check what it got.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            auto batches = requests_to("/api/tracking/events");
            std::size_t seen = 0;
            // Counts batches, not events: two of the same name in one batch add one. The quotes
            // around the name keep "login" from matching inside a longer name.
            for (const auto& batch : batches) seen += batch.body.find("\"" + event + "\"") != std::string::npos;
            if (seen >= count || std::chrono::steady_clock::now() > give_up) return batches;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string cookie_of_batch_with(const std::string& event) const {
        for (const auto& batch : batches_until(event)) {
            if (batch.body.find("\"" + event + "\"") != std::string::npos) return header(batch, "Cookie");
        }
        return "<no batch>";
    }

    // Joins name and JSON payload, so a true payload reads "auth-changed=true".
    std::vector<std::string> emitted() const {
        std::vector<std::string> names;
        for (const auto& event : app.emitted) names.push_back(event.name + "=" + event.payload.dump());
        return names;
    }

    testing::FakeAppHandle app;
    std::shared_ptr<TrackerSlot> tracker = init_tracker(fake.origin(), "0.19.74", auth);
    int settings_opened = 0;
    std::function<void()> open_settings = [this] { ++settings_opened; };
};

TEST_F(SignInWithTracker, DeepLinkTaskSignsInAndTheTrackerFollows) {
    fake.add_sign_in_code("c1", "final-7");
    ASSERT_TRUE(start_login(service, auth, "google").succeeded());
    complete_deep_link_login(app, auth, *tracker, service, "larkspurnote://adb2c/api/auth?code=c1&state=s", open_settings);
    EXPECT_EQ(settings_opened, 1);
    EXPECT_EQ(emitted(), (std::vector<std::string>{"auth-changed=true"}));
    EXPECT_EQ(auth.current_user().user_name, "Ada");
    // Sends what is queued now. The login event must carry the new session's cookie, so the
    // tracker has to be switched to final-7 before this batch leaves.
    flush_tracker_now(*tracker);
    EXPECT_EQ(cookie_of_batch_with("login"), "session_id=final-7");
    const auto batches = batches_until("login");
    // The event gives its provider as oauth, although the sign-in was started with google.
    EXPECT_NE(batches.back().body.find(R"("provider":"oauth")"), std::string::npos) << batches.back().body;
}

TEST_F(SignInWithTracker, DeepLinkTaskThatSignsNobodyInOnlyOpensSettings) {
    // The first address has a foreign path. The second is a proper callback, but no start_login
    // came before it, so no code is exchanged.
    for (const std::string url : {"larkspurnote://adb2c/api/other?code=c1", "larkspurnote://adb2c/api/auth?code=c1"}) {
        complete_deep_link_login(app, auth, *tracker, service, url, open_settings);
    }
    EXPECT_EQ(settings_opened, 2);
    EXPECT_TRUE(app.emitted.empty());
    // The absence of a login event proves something only once a batch has arrived, so a probe is
    // sent and waited for, and then the batches received are searched.
    enqueue_tracking_event(*tracker, "probe");
    flush_tracker_now(*tracker);
    const auto batches = batches_until("probe");
    ASSERT_FALSE(batches.empty());
    for (const auto& batch : batches) EXPECT_EQ(batch.body.find("\"login\""), std::string::npos);
    EXPECT_TRUE(requests_to("/api/app_auth").empty());
}

TEST_F(SignInWithTracker, SignOutSendsTheLastEventsWithTheOldCookieAndKeepsTheRest) {
    const AuthSession ada{"final-7", "m-7", "ada@example.org", "Ada", "google"};
    // The signed-in state is built by hand in its three places: the file, the memory of auth, and
    // the cookie the tracker sends.
    ASSERT_TRUE(save_auth_session(dir.path(), ada).succeeded());
    auth.replace_session(ada);
    reset_tracker_session(*tracker, auth.session_token());
    auth.set_pending({"azure", "temp-3"});

    ASSERT_TRUE(sign_out(app, auth, *tracker).succeeded());
    EXPECT_FALSE(fs::exists(dir.path() / "auth_session.json"));
    EXPECT_EQ(auth.current_user(), AuthUser{});
    EXPECT_EQ(emitted(), (std::vector<std::string>{"auth-changed=true"}));
    // Sign-out clears the session but not a sign-in under way, so a callback still expected from
    // the browser can be completed.
    EXPECT_EQ(auth.take_pending()->temp_session_id, "temp-3");
    // No flush is called between sign_out and this check. The logout event belongs to the user who
    // is leaving, so it must go out before the tracker drops the old cookie.
    EXPECT_EQ(cookie_of_batch_with("logout"), "session_id=final-7");
    enqueue_tracking_event(*tracker, "after");
    flush_tracker_now(*tracker);
    EXPECT_EQ(cookie_of_batch_with("after"), "<none>");

    // Signed out already: still an event and a broadcast, and no error for the missing file.
    ASSERT_TRUE(sign_out(app, auth, *tracker).succeeded());
    // Two in all, one for each sign_out call.
    EXPECT_EQ(app.emitted.size(), 2u);
}

TEST_F(SignInWithTracker, StartUpCheckRefreshesKeepsOrSkipsTheSavedSession) {
    // The id, address and name are out of date on purpose. The check replaces them with the
    // service's answer and keeps the session id and the provider, which the fake's account does
    // not include.
    const AuthSession saved{"final-7", "m-old", "old@example.org", "Old name", "apple"};
    ASSERT_TRUE(save_auth_session(dir.path(), saved).succeeded());
    auth.replace_session(saved);
    EXPECT_TRUE(restore_session_on_startup(app, service, auth, *tracker));
    const AuthSession refreshed{"final-7", "m-7", "ada@example.org", "Ada", "apple"};
    EXPECT_EQ(auth.session(), refreshed);
    EXPECT_EQ(read_saved_session(dir.path()), refreshed);

    // The service no longer knows the session: kept in memory and on disk.
    const AuthSession stale{"gone-1", "m-1", "x@example.org", "X", "google"};
    ASSERT_TRUE(save_auth_session(dir.path(), stale).succeeded());
    auth.replace_session(stale);
    EXPECT_FALSE(restore_session_on_startup(app, service, auth, *tracker));
    EXPECT_EQ(auth.session(), stale);
    EXPECT_EQ(read_saved_session(dir.path()), stale);
    enqueue_tracking_event(*tracker, "stale_probe");
    flush_tracker_now(*tracker);
    // A failed check does not sign the user out, so the tracker goes on under the stale session's
    // cookie.
    EXPECT_EQ(cookie_of_batch_with("stale_probe"), "session_id=gone-1");

    // The file still holds gone-1 at this point. The false result and the cookie-free batch below
    // show that the check works from memory and does not read the file again.
    auth.replace_session(std::nullopt);
    EXPECT_FALSE(restore_session_on_startup(app, service, auth, *tracker));
    enqueue_tracking_event(*tracker, "nobody_probe");
    flush_tracker_now(*tracker);
    EXPECT_EQ(cookie_of_batch_with("nobody_probe"), "<none>");
    // One broadcast for each of the three start-up calls, those that returned false included. The
    // last call had no session to ask about, so is_login was requested just twice.
    EXPECT_EQ(app.emitted.size(), 3u);
    EXPECT_EQ(requests_to("/api/is_login").size(), 2u);
}

// What a whole sign-in writes to the log: the steps, never a code, a state or a cookie.
TEST(SignInLogDeathTest, NoSecretReachesTheLog) {
    const auto lines = testing::lines_logged_by([] {
        // Everything lives in the child and ends before it exits.
        FakeVendorService fake;
        fake.add_account({"final-secret", "m-7", "ada@example.org", "Ada"});
        fake.add_sign_in_code("code-secret", "final-secret");
        testing::TempDir dir;
        AuthManager auth(dir.path(), std::nullopt);
        const VendorService service{fake.origin(), fake.origin(), "0.19.74"};
        testing::FakeAppHandle app;
        auto tracker = init_tracker(fake.origin(), "0.19.74", auth);
        (void)start_login(service, auth, "google");
        complete_deep_link_login(app, auth, *tracker, service,
                                 "larkspurnote://adb2c/api/auth?code=code-secret&state=state-1", [] {});
        // This callback and the next take the two other ways out: a foreign path gives a warning,
        // and a code after the first callback has used up the pending entry gives an error. Both
        // addresses contain the secret code, so error messages are searched for it too.
        complete_deep_link_login(app, auth, *tracker, service, "larkspurnote://adb2c/api/other?code=code-secret", [] {});
        complete_deep_link_login(app, auth, *tracker, service, "larkspurnote://adb2c/api/auth?code=code-secret", [] {});
        (void)sign_out(app, auth, *tracker);
        // Queued events are sent while the fake service is still there to receive them; it is
        // destroyed when the lambda returns.
        flush_tracker_on_exit(*tracker);
    });
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    // One value from each stage: the code and state of the callback, the temporary cookie of the
    // start request and the final session id.
    for (const std::string secret : {"code-secret", "state-1", "temp-1", "final-secret"}) {
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
    }
    // Levels are padded to five characters, hence the space before INFO and WARN but not ERROR.
    // Searching for the step plus a newline makes the message end there, so nothing may be
    // appended to it.
    for (const std::string& step : std::vector<std::string>{
             " INFO larkspurnote_lib::auth: [Auth] Login complete! User: Ada (ada@example.org)",
          " INFO larkspurnote_lib: [DeepLink] Login complete",
          " WARN larkspurnote_lib::auth: [Auth] Unknown deep-link path: /adb2c/api/other",
          "ERROR larkspurnote_lib: [DeepLink] Login error: " + std::string(kNoSignInInProgress),
          " INFO larkspurnote_lib::auth: [Auth] Logged out"}) {
        EXPECT_NE(all.find(step + "\n"), std::string::npos) << step << " not in\n" << all;
    }
    // Compares whole lines: of the three callbacks only the first may report a completed login.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " INFO larkspurnote_lib: [DeepLink] Login complete"), 1);
}

}  // namespace
}  // namespace larkspurnote
