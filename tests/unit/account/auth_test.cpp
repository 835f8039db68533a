/*
 * Checks how a login is stored, held in memory, announced and verified. The file tests put JSON
 * into a temporary folder, or let save_auth_session write it there, and compare what
 * read_saved_session returns and what is left on disk. The manager and start-up tests then follow
 * a session from that file to the user and token that other code asks for. The last tests send
 * check_is_login to a scripted local service and compare results, error texts and the request
 * itself. Each test builds its own folder or service, so none depends on another having run.
 */
#include "account/auth.hpp"
#include "account/sign_in.hpp"
#include "account/start.hpp"
#include "support/fakes/fake_app_handle.hpp"
#include "support/temp_dir.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace larkspurnote {
namespace {

using testing::FakeReply;
using testing::FakeVendorService;
namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, not as an error, so a missing file shows
// up only through the comparison that follows.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of its statement, so the text is on disk before the
// mode changes. Setting the mode explicitly keeps the process umask out of the result.
void write_file(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

TEST(AuthSessionFile, StartUpReaderTakesOnlyExactRecordsAndLeavesTheRestOnDisk) {
    // The members come without braces so that a case can append another member, or text after the
    // object, before closing it.
    const std::string base = R"("session_id": "s1", "mirel_id": "m1", "email": "a@b.c", "user_name": "Ann")";
    // The empty provider is what both a missing and a null provider must read as; a number there
    // refuses the whole record.
    const AuthSession ann{"s1", "m1", "a@b.c", "Ann", ""};
    const struct {
        std::string name;
        std::string text;
        std::optional<AuthSession> session;
    } cases[] = {
        {"no provider", "{" + base + "}", ann},
        {"provider null", "{" + base + R"(, "provider": null})", ann},
        {"provider", "{" + base + R"(, "provider": "apple"})", AuthSession{"s1", "m1", "a@b.c", "Ann", "apple"}},
        {"extra key", "{" + base + R"(, "avatar": {"url": 1}})", ann},
        {"no email", R"({"session_id": "s1", "mirel_id": "m1", "user_name": "Ann"})", std::nullopt},
        {"numeric user_name", R"({"session_id": "s1", "mirel_id": "m1", "email": "a@b.c", "user_name": 7})",
         std::nullopt},
        {"duplicate key", "{" + base + R"(, "email": "x@y.z"})", std::nullopt},
        {"trailing text", "{" + base + "} {}", std::nullopt},
        {"provider a number", "{" + base + R"(, "provider": 1})", std::nullopt},
        {"not an object", "[]", std::nullopt},
        {"empty", "", std::nullopt},
    };
    // A refused text must also survive byte for byte: reading neither repairs nor deletes the
    // file.
    for (const auto& c : cases) {
        testing::TempDir dir;
        write_file(dir.path() / "auth_session.json", c.text);
        EXPECT_EQ(read_saved_session(dir.path()), c.session) << c.name;
        EXPECT_EQ(read_file(dir.path() / "auth_session.json"), c.text) << c.name;
    }
    // A folder without the file gives no session, just as an empty file does.
    testing::TempDir empty;
    EXPECT_EQ(read_saved_session(empty.path()), std::nullopt);
}

TEST(AuthSessionFile, WrittenSessionMatchesTheGoldenFileOwnerOnlyAndReadsBack) {
    testing::TempDir dir;
    const auto file = dir.path() / "auth_session.json";
    // The file already exists and is readable by all, so the mode check below fails if saving
    // merely keeps the old permissions.
    write_file(file, "old and longer than the new content, readable by all", fs::perms(0644));
    // The values need JSON escaping: a quote, a backslash, a newline and a control byte, next to a
    // two-byte UTF-8 letter.
    const AuthSession session{"s\"1\\x", "m-1", "ann@example.com", "Ann\nB\x01 \xC3\x89lan", "google"};

    ASSERT_TRUE(save_auth_session(dir.path(), session).succeeded());
    const std::string written = read_file(file);
    EXPECT_EQ(written, read_file(fs::path(LK_SOURCE_DIR) / "tests/fixtures/account/auth_session.json"));
    // Six fits one line break after the opening brace and one after each of the five members, with
    // none at the end. A raw newline from the user name would make it seven.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 6);
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(read_saved_session(dir.path()), session);

    // Saving doesn't create the folder; the system's error comes back as a result, not an
    // exception.
    const auto failed = save_auth_session(dir.path() / "missing-folder", session);
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

TEST(AuthManager, SignedInWhileASessionIsHeldEvenWithoutItsId) {
    AuthManager auth("/nowhere", std::nullopt);
    EXPECT_EQ(auth.current_user(), AuthUser{});
    EXPECT_EQ(auth.session_token(), std::nullopt);

    // Being logged in depends on holding a session, not on its id: an empty id gives a logged-in
    // user but no token, rather than an empty token.
    auth.replace_session(AuthSession{"", "m1", "a@b.c", "Ann", ""});
    EXPECT_EQ(auth.current_user(), (AuthUser{"m1", "a@b.c", "Ann", true, ""}));
    EXPECT_EQ(auth.session_token(), std::nullopt);

    auth.replace_session(AuthSession{"s1", "m1", "a@b.c", "Ann", "azure"});
    EXPECT_EQ(auth.session_token(), "s1");
    EXPECT_EQ(to_json(auth.current_user()).dump(),
              R"({"mirel_id":"m1","email":"a@b.c","user_name":"Ann","is_logged_in":true,"provider":"azure"})");

    // Taking the pending sign-in also clears it, so a second take finds nothing.
    auth.set_pending({"google", "t1"});
    EXPECT_EQ(auth.take_pending()->temp_session_id, "t1");
    EXPECT_FALSE(auth.take_pending());
}

TEST(AuthStart, SavedLoginIsRegisteredForTheCommandsAndTheClientsBelow) {
    testing::TempDir dir;
    // The file has to be there before start_account runs, since the token expected below comes
    // from it.
    write_file(dir.path() / "auth_session.json",
               R"({"session_id": "s1", "mirel_id": "m1", "email": "a@b.c", "user_name": "Ann"})");
    testing::FakeAppHandle app;
    const auto auth = start_account(app, dir.path(), VendorService{"http://127.0.0.1:1", "http://127.0.0.1:1", "1.0"});
    EXPECT_EQ(app.state().try_get<AuthManager>(), auth);
    ASSERT_TRUE(app.state().try_get<SessionTokenReader>());
    EXPECT_EQ(app.state().try_get<SessionTokenReader>()->session_token(), "s1");
    EXPECT_EQ(sign_in_services(app).service.origin, "http://127.0.0.1:1");

    // Exactly one event in the list also shows that start_account emitted none itself. The payload
    // is true because a session is held.
    emit_auth_changed(app);
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].name, "auth-changed");
    EXPECT_EQ(app.emitted[0].payload, true);
}

// The header name matches in any case, and the id is found anywhere in the value, so
// my_session_id=zz yields zz. A deleted cookie gives an empty id, which differs from no cookie at
// all, and a line with a control byte is passed over for the next one.
TEST(SessionCookie, FirstSessionIdOfTheSetCookieLines) {
    const struct {
        std::string name;
        HttpHeaders headers;
        std::optional<std::string> session_id;
    } cases[] = {
        {"after another cookie",
         {{"Set-Cookie", "theme=dark; Path=/"}, {"set-cookie", "session_id=abc; Path=/; HttpOnly"}},
         "abc"},
        {"deleted", {{"Set-Cookie", "session_id=; Max-Age=0"}}, ""},
        {"name ending in session_id", {{"Set-Cookie", "my_session_id=zz"}}, "zz"},
        {"anywhere in the value", {{"Set-Cookie", "a=1; session_id=q"}}, "q"},
        {"invalid line skipped", {{"Set-Cookie", "session_id=bad\x01"}, {"Set-Cookie", "session_id=good"}}, "good"},
        {"other headers ignored", {{"X-Session", "session_id=no"}, {"Set-Cookie", "theme=dark"}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(session_id_from_set_cookie(c.headers), c.session_id) << c.name;
}

class SessionCheckTest : public ::testing::Test {
protected:
    // Both origins point at the same fake, so whichever one a call uses, its request is recorded
    // there.
    VendorService vendor() const { return {service.origin(), service.origin(), "0.19.74"}; }
    FakeVendorService service;
};

TEST_F(SessionCheckTest, VerdictsOfTheServiceAndItsHeadersInOrder) {
    // The HTTP status is judged before the body: the 401 case carries a good body and still fails.
    // The status 4294967296 is 2^32, which would wrap to 0, the success value, if it were cut to
    // 32 bits. Missing or null members of data become empty strings, while data itself must be
    // present and not null.
    const struct {
        std::string name;
        FakeReply reply;
        std::string error;  // empty: the check succeeds with `user`
        AuthUser user;
    } cases[] = {
        {"signed in",
         FakeReply::json(200, R"({"status":0,"data":{"mirel_id":"m1","mirel_email":"a@b.c","mirel_name":"Ann",)"
                              R"("is_login":true,"extra":1}})"),
         "",
         {"m1", "a@b.c", "Ann", true, ""}},
        {"data empty", FakeReply::json(200, R"({"status":0,"data":{}})"), "", {"", "", "", true, ""}},
        {"members null", FakeReply::json(200, R"({"status":0,"data":{"mirel_id":null,"is_login":null}})"), "",
         {"", "", "", true, ""}},
        {"data null", FakeReply::json(200, R"({"status":0,"data":null})"), "No data in is_login response", {}},
        {"no data", FakeReply::json(200, R"({"status":0})"), "No data in is_login response", {}},
        {"no status", FakeReply::json(200, R"({"data":{}})"), "Failed to parse is_login: missing field `status`", {}},
        {"status 7", FakeReply::json(200, R"({"status":7,"data":{}})"), "is_login status: 7", {}},
        {"status too wide", FakeReply::json(200, R"({"status":4294967296})"),
         "Failed to parse is_login: invalid value for `status`: 4294967296 does not fit a signed 32-bit integer", {}},
        {"duplicate key", FakeReply::json(200, R"({"status":0,"status":0,"data":{}})"),
         "Failed to parse is_login: duplicate field `status`", {}},
        {"redirect", {302, {{"Location", "/login"}}, {}, false}, "is_login returned status 302 Found", {}},
        {"unauthorized", FakeReply::json(401, R"({"status":0,"data":{}})"), "is_login returned status 401 Unauthorized",
         {}},
    };
    for (const auto& c : cases) {
        // One reply is scripted just before the one call that uses it, which keeps replies and
        // cases in step.
        service.script("GET", "/api/is_login", {c.reply});
        const auto checked = check_is_login(vendor(), "s1");
        if (c.error.empty()) {
            ASSERT_TRUE(checked.succeeded()) << c.name << ": " << checked.error();
            EXPECT_EQ(checked.value(), c.user) << c.name;
        } else {
            ASSERT_TRUE(checked.failed()) << c.name;
            EXPECT_EQ(checked.error(), c.error) << c.name;
        }
    }
    const auto requests = service.requests();
    // One request per case also proves that the 302 wasn't followed to /login, as that would add a
    // request.
    ASSERT_EQ(requests.size(), std::size(cases));
    EXPECT_EQ(requests[0].target, "/api/is_login");
    EXPECT_EQ(requests[0].header_lines,
              (std::vector<std::string>{"Host: " + service.origin().substr(7), "Cookie: session_id=s1",
                                        "Accept: application/json", "QV-AppId: larkspurnote", "QV-Version: 0.19.74",
                                        "User-Agent: Larkspurnote/0.19.74 (linux; x86_64)"}));
}

TEST_F(SessionCheckTest, TransportFailuresAndUnsendableIds) {
    const VendorService refused{service.refused_origin(), service.refused_origin(), "0.19.74"};
    EXPECT_EQ(check_is_login(refused, "s1").error(), "is_login request failed: connection refused");
    // The line break would end the Cookie header and start another one, so the id is refused
    // before anything is sent.
    EXPECT_EQ(check_is_login(vendor(), "s1\r\nX-Evil: 1").error(),
              "is_login request failed: invalid header value for Cookie");
    // This has to come before the calls below, which do reach the service.
    EXPECT_TRUE(service.requests().empty());

    // Unscripted, the fake knows its accounts by their session ids.
    service.add_account({"s2", "m2", "b@c.d", "Bea"});
    EXPECT_EQ(check_is_login(vendor(), "s2").value(), (AuthUser{"m2", "b@c.d", "Bea", true, ""}));
    // Here 401 is the status inside the JSON body; a 401 from HTTP itself reads "returned status
    // 401 Unauthorized", as in the table above.
    EXPECT_EQ(check_is_login(vendor(), "stale").error(), "is_login status: 401");
}

}  // namespace
}  // namespace larkspurnote
