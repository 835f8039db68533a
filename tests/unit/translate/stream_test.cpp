/*
 * Runs translate_start from the call to the events the popup receives, with a scripted fake
 * service at the other end. The fixture wires settings, session, process runner and app handle
 * together; the app's state holds the TranslationServices, whose request_seq tells a running
 * translation whether a newer one has begun. Tests script a reply, start a translation, then
 * compare the returned outcome, the emitted events and the recorded requests. The check of the
 * focused window against the ignore list is also tested by itself.
 */
#include "translate/stream.hpp"

#include "account/auth.hpp"
#include "settings/settings.hpp"
#include "support/fakes/fake_app_handle.hpp"
#include "support/fakes/fake_process_runner.hpp"
#include "support/temp_dir.hpp"
#include "translate/ignored_app.hpp"
#include "vendor_service/fake_vendor_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using testing::FakeBodyPiece;
using testing::FakeReply;
using testing::FakeVendorService;
using Lines = std::vector<std::string>;

constexpr std::string_view kPath = "/api/larkspurnote/translate";

// The second line feed makes the blank line that ends a server-sent event. The text is not
// escaped, so keep quotes and backslashes out of it.
std::string delta_event(const std::string& text) {
    return R"(data: {"type":"content_block_delta","delta":{"text":")" + text + "\"}}\n\n";
}
const std::string kStopEvent = "data: {\"type\":\"message_stop\"}\n\n";

// "name key=value" of an event whose payload has one text member.
std::string describe(const fw::Event& event) {
    // The first member is read unchecked: the payload must be a non-empty object whose first value
    // is a string.
    const auto member = event.payload.begin();
    return event.name + " " + member.key() + "=" + member.value().get<std::string>();
}

class TranslateStartTest : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the temporary folder and the service's
    // origin can be used here. The language de-DE is what later appears as "German" in the
    // request.
    TranslateStartTest() {
        Settings values = default_settings();
        values.ignored_apps = {"vaultkeeper"};
        values.translate_model = "model-x";
        values.translate_first_language = "de-DE";
        settings = std::make_unique<SettingsState>(values, dir.path());
        app.state().manage<TranslationServices>(std::make_shared<TranslationServices>(
            TranslateEndpoint{service.origin(), "0.19.74", {{1ms, 1ms}, 10s, 10s}}, programs));
    }

    // Dereferenced without a check, which holds because the constructor has registered the
    // services.
    TranslationServices& services() { return *app.state().try_get<TranslationServices>(); }

    Outcome<std::string> start(const std::optional<std::string>& prompt = std::nullopt) {
        return translate_start(app, auth, *settings, "Hallo", std::nullopt, prompt);
    }

    // Every event sent, as "name value", all to the popup.
    Lines popup_events() const {
        Lines lines;
        for (const auto& event : app.emitted) {
            // A wrong target is reported but does not stop the loop, so the full list of events
            // can still be compared.
            EXPECT_EQ(event.target, std::optional<std::string>("translate-popup")) << event.name;
            lines.push_back(describe(event));
        }
        return lines;
    }

    // Members are destroyed in reverse order, so app goes before programs and service, which its
    // TranslationServices were built with. Keep that order when adding members.
    testing::TempDir dir;
    FakeVendorService service;
    testing::FakeProcessRunner programs;
    testing::FakeAppHandle app;
    // Starts logged in, so that start() gets past the login check; tests that need another state
    // call replace_session().
    AuthManager auth{dir.path(), AuthSession{"s1", "m1", "a@b.c", "Ann", ""}};
    std::unique_ptr<SettingsState> settings;
};

TEST_F(TranslateStartTest, StreamArrivesAsChunksThenDone) {
    // The first data event is cut after 20 characters, at data: {"type":"conte, and the rest comes
    // 20 ms later together with the next event. The chunks must still be "Hel" and "lo".
    service.script("POST", std::string(kPath),
                   {FakeReply::event_stream({{0ms, "event: content_block_delta\n" + delta_event("Hel").substr(0, 20)},
                                             {20ms, delta_event("Hel").substr(20) + delta_event("lo")},
                                             {20ms, kStopEvent}})});
    // The blank line divides the prompt: the part before it becomes the system text, the part
    // after it is put in front of "Hallo" in the user message.
    const auto result = start(std::string("Into {{first_language}}.\n\nSay it:"));
    ASSERT_TRUE(result.succeeded()) << result.error();
    EXPECT_EQ(result.value(), "Hello");
    EXPECT_EQ(popup_events(), (Lines{"translate:chunk text=Hel", "translate:chunk text=lo", "translate:done text=Hello"}));
    // Compared as a string, so the order of the JSON members and the spacing count too.
    EXPECT_EQ(service.requests().at(0).body,
              R"({"model":"model-x","max_tokens":8192,"stream":true,"system":"Into German.",)"
              R"("messages":[{"role":"user","content":"Say it:\nHallo"}]})");
}

TEST_F(TranslateStartTest, FailuresAfterTheRequestStartsAreSentToThePopup) {
    const struct {
        std::string name;
        FakeReply reply;
        // Expected twice: as the error returned and as the message of the last event.
        std::string error;
        Lines events_before;
    } cases[] = {
        {"request refused", FakeReply::json(401, "expired"), "API error 401 Unauthorized: expired", {}},
        {"stalled", FakeReply::event_stream({{0ms, delta_event("A")}, {10'000ms, kStopEvent}}),
         "Stream stalled \u2014 no data for 30 seconds.", {"translate:chunk text=A"}},
        {"error event", FakeReply::event_stream({{0ms, delta_event("A") + R"(data: {"error":{"message":"Overloaded"}})" "\n"}}),
         "API error: Overloaded", {"translate:chunk text=A"}},
    };
    for (const auto& c : cases) {
        // Each case gets its own service and app handle, so neither scripted replies nor emitted
        // events carry over. Session, settings and process runner are shared.
        FakeVendorService fresh;
        testing::FakeAppHandle popup;
        // The last duration is 1 s here instead of the fixture's 10 s, so the stalled reply, whose
        // next piece is due after 10 s, is given up early. The error text says 30 seconds whatever
        // the value.
        popup.state().manage<TranslationServices>(std::make_shared<TranslationServices>(
            TranslateEndpoint{fresh.origin(), "0.19.74", {{1ms, 1ms}, 10s, 1s}}, programs));
        fresh.script("POST", std::string(kPath), {c.reply});
        const auto result = translate_start(popup, auth, *settings, "Hallo", std::nullopt, std::nullopt);
        ASSERT_TRUE(result.failed()) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
        Lines events = c.events_before;
        events.push_back("translate:error message=" + c.error);
        // Has to stop the test on a mismatch, as the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(popup.emitted.size(), events.size()) << c.name;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(describe(popup.emitted[i]), events[i]) << c.name;
        }
    }
}

// The newer call silences the running stream at once, even though it then fails its own login check.
TEST_F(TranslateStartTest, ANewerTranslationSupersedesTheRunningStream) {
    service.script("POST", std::string(kPath),
                   {FakeReply::event_stream({{0ms, delta_event("A")}, {50ms, delta_event("B") + kStopEvent}})});
    // A placeholder failure: if the hook never ran, the comparison of the message below would
    // fail.
    Outcome<std::string> newer = Outcome<std::string>::failure("not started");
    // Runs once the running stream's request has arrived, before its reply leaves.
    service.on_request([&](const testing::RecordedRequest&) {
        // Logging out makes the nested start() fail at its login check, after it has already taken
        // over from the running stream, so the service gets no second request.
        auth.replace_session(std::nullopt);
        newer = start();
    });
    const auto running = start();
    ASSERT_TRUE(running.failed());
    EXPECT_EQ(running.error(), "Stream superseded by newer translation");
    ASSERT_TRUE(newer.failed());
    EXPECT_EQ(newer.error(), "Not logged in. Please login in Settings first.");
    // Neither call tells the popup anything: the old stream's "A" is held back, and both failures
    // go only to the callers.
    EXPECT_TRUE(app.emitted.empty());
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(TranslateStartTest, FocusedIgnoredAppBlocksTheTranslationBeforeAnyRequest) {
    programs.answer(ProcessResult::exited(0, "Vaultkeeper - secrets\n"));
    // Marks the current request number. The blocked start() must still move past it, so a refused
    // translation also supersedes one that is running.
    const auto before = services().request_seq.advance();
    const auto result = start();
    ASSERT_TRUE(result.failed());
    // The title is matched without regard to case, but reported as it was written, less its line
    // feed.
    EXPECT_EQ(result.error(), "Translation blocked for ignored app: Vaultkeeper - secrets");
    EXPECT_FALSE(services().request_seq.is_current(before));
    EXPECT_EQ(programs.calls().at(0).argv, (Argv{"xdotool", "getactivewindow", "getwindowname"}));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(app.emitted.empty());

    // A line feed inside the session id makes the session invalid, which is found before a request
    // is sent.
    auth.replace_session(AuthSession{"bad\nid", "m1", "a@b.c", "Ann", ""});
    const auto invalid = start();
    ASSERT_TRUE(invalid.failed());
    EXPECT_EQ(invalid.error(), "Invalid session \u2014 please log in again.");
    EXPECT_TRUE(service.requests().empty());
}

TEST(IgnoredAppTest, FocusedWindowTitleIsTestedAgainstTheIgnoreList) {
    testing::TempDir dir;
    Settings values = default_settings();
    // Covers the clean-up of entries: blanks around a name and its case do not matter, while an
    // entry as short as "ab" and an empty one match nothing.
    values.ignored_apps = {" VaultKeeper ", "ab", ""};
    const SettingsState settings(values, dir.path());
    const struct {
        // Only a run that exits with 0 gives a title to test. With exit code 1 even a matching
        // output passes, as does a program that cannot be started.
        ProcessResult xdotool;
        std::string result;  // empty: passes
    } cases[] = {
        {ProcessResult::exited(0, "my vaultkeeper - secrets\n"),
         "Translation blocked for ignored app: my vaultkeeper - secrets"},
        {ProcessResult::exited(0, "ab - short entries never match"), ""},
        {ProcessResult::exited(0, "Editor"), ""},
        {ProcessResult::exited(1, "vaultkeeper"), ""},
        {ProcessResult::not_started(std::make_error_code(std::errc::no_such_file_or_directory)), ""},
    };
    for (const auto& c : cases) {
        testing::FakeProcessRunner programs;
        programs.answer(c.xdotool);
        const auto status = check_replace_target(programs, settings);
        EXPECT_EQ(status.failed() ? status.error() : "", c.result) << c.xdotool.output;
    }
    EXPECT_TRUE(is_app_ignored(settings, "VAULTKEEPER"));
    // "Tab" contains "ab", so this would fail if the short entry were used.
    EXPECT_FALSE(is_app_ignored(settings, "Tab"));
}

}  // namespace
}  // namespace larkspurnote
