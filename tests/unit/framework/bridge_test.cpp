/*
 * Exercises the bridge between web pages and the host through plain function calls, with no window
 * opened. A key from make_invoke_key is written into the page script and later compared by
 * refuse_call, so the tests of the two belong together. Calls are decoded by parse_wire_call and
 * answers leave through encode_answer, while navigation and plugin names are judged from their
 * text alone. The refusal log is handed its times, so no test has to wait. The last test covers
 * how a window configuration becomes a page address and whole-pixel geometry.
 */
#include "bridge_rules.hpp"
#include "bridge_script.hpp"
#include <fw/window.hpp>

#include <gtest/gtest.h>

#include <set>

namespace fw::bridge {

TEST(BridgeRefusal, AcceptsOnlyOwnPagesCarryingThisProcessKey) {
    const std::string key = make_invoke_key();
    struct Case {
        const char* name;
        std::string uri;
        std::string provided;
        bool accepted;
    };
    // After the two accepted rows, each row spoils one thing and keeps the other right: a good
    // address with a bad key, or a good key with a bad address. The ten-character prefix would
    // pass a comparison that stopped at the shorter text, and the row of zeros has the right
    // length, so a length check alone does not refuse it.
    const Case cases[] = {
        {"own top-level page with the key", "app://localhost/index.html", key, true},
        {"own page, query and fragment", "app://localhost/settings.html?t=1#x", key, true},
        {"subframe: no key", "app://localhost/index.html", "", false},
        {"wrong key of the same length", "app://localhost/index.html", std::string(key.size(), '0'), false},
        {"key prefix", "app://localhost/index.html", key.substr(0, 10), false},
        {"remote page even with the key", "https://example.com/", key, false},
        {"other host of our scheme", "app://evil/index.html", key, false},
        {"scheme look-alike", "app://localhost.evil/x", key, false},
        {"blank view", "about:blank", key, false},
        {"no address", "", key, false},
    };
    for (const auto& c : cases) {
        auto refusal = refuse_call("get_clips", c.uri, c.provided, key);
        // refuse_call returns the reason for a refusal, so an empty optional means the call is
        // accepted.
        EXPECT_EQ(!refusal.has_value(), c.accepted) << c.name;
        if (refusal) {
            EXPECT_NE(refusal->find("get_clips"), std::string::npos) << c.name;
        }
    }
    // An empty expected key (never set up) accepts nothing.
    EXPECT_TRUE(refuse_call("x", "app://localhost/", "", "").has_value());
}

TEST(BridgeRefusal, InvokeKeysAreLongAndFresh) {
    std::set<std::string> keys;
    for (int i = 0; i < 16; ++i) keys.insert(make_invoke_key());
    // The set drops duplicates, so sixteen entries mean that no two keys were equal.
    EXPECT_EQ(keys.size(), 16u);
    EXPECT_EQ(keys.begin()->size(), 64u);
}

TEST(BridgeNavigation, WindowsStayOnOwnPagesAndLinksGoToTheDesktop) {
    struct Case {
        const char* uri;
        Navigation expected;
    };
    // Being on our scheme is not enough to stay in the window, since the host must match too.
    // Schemes compare without regard to case, so HTTP goes to the desktop just as https does. What
    // is neither an own page, a blank page nor a kind of link meant for the desktop is refused,
    // not passed on.
    const Case cases[] = {
        {"app://localhost/settings.html", Navigation::Allow},
        {"about:blank", Navigation::Allow},
        {"about:srcdoc", Navigation::Allow},
        {"https://example.com/help", Navigation::OpenExternally},
        {"HTTP://example.com/", Navigation::OpenExternally},
        {"mailto:someone@example.com", Navigation::OpenExternally},
        {"file:///etc/passwd", Navigation::Refuse},
        {"javascript:alert(1)", Navigation::Refuse},
        {"data:text/html,hi", Navigation::Refuse},
        {"app://elsewhere/index.html", Navigation::Refuse},
        {"asset://localhost/%2Ftmp%2Fx.png", Navigation::Refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.uri), c.expected) << c.uri;
}

TEST(BridgeWire, ParsesCallsAndRefusesMalformedOnes) {
    auto json_call = parse_wire_call(R"({"cmd":"get_clips","key":"k","payload":{"limit":5}})");
    ASSERT_TRUE(json_call);
    EXPECT_EQ(json_call->command, "get_clips");
    EXPECT_EQ(json_call->key, "k");
    // The payload is a variant of JSON or bytes. std::get throws when the other one is held, so
    // this also checks which kind was chosen.
    EXPECT_EQ(std::get<nlohmann::ordered_json>(json_call->payload), nlohmann::ordered_json({{"limit", 5}}));

    auto bytes_call = parse_wire_call(R"({"cmd":"b","key":"k","bytes":"AAH/"})");
    ASSERT_TRUE(bytes_call);
    // Base64 packs four characters of six bits into three bytes: 0, 0, 7 and 63 become 00, 01 and
    // ff.
    EXPECT_EQ(std::get<Bytes>(bytes_call->payload), (Bytes{0x00, 0x01, 0xff}));

    // Only cmd is required. A missing payload becomes an empty object, not null, and a missing key
    // becomes an empty text, which refuse_call then turns down.
    auto no_args = parse_wire_call(R"({"cmd":"c"})");
    ASSERT_TRUE(no_args);
    EXPECT_EQ(std::get<nlohmann::ordered_json>(no_args->payload), nlohmann::ordered_json::object());
    EXPECT_TRUE(no_args->key.empty());

    // Malformed input has to come back as an empty optional. An exception from the JSON parser
    // would fail the test.
    for (const char* bad : {"", "not json", "[]", R"({"key":"k"})", R"({"cmd":5})", R"({"cmd":"x","bytes":3})"}) {
        EXPECT_FALSE(parse_wire_call(bad)) << bad;
    }
}

TEST(BridgeWire, AnswersAreEnvelopedForThePageScript) {
    // An answer sits under one of three names: ok, bytes or err. A null result still gets its ok,
    // so a page can tell success with no value from failure. These checks compare parsed JSON,
    // where key order does not count, and the last one compares raw text because there it does.
    EXPECT_EQ(nlohmann::json::parse(encode_answer(nlohmann::json{{"a", 1}})), nlohmann::json({{"ok", {{"a", 1}}}}));
    EXPECT_EQ(nlohmann::json::parse(encode_answer(nlohmann::json())), nlohmann::json({{"ok", nullptr}}));
    EXPECT_EQ(nlohmann::json::parse(encode_answer(Bytes{0x00, 0x01, 0xff})), nlohmann::json({{"bytes", "AAH/"}}));
    EXPECT_EQ(nlohmann::json::parse(encode_answer(InvokeError{"no such clip"})), nlohmann::json({{"err", "no such clip"}}));
    // Invalid UTF-8 in a value does not lose the answer.
    EXPECT_TRUE(nlohmann::json::parse(encode_answer(nlohmann::json(std::string("bad \xff text")))).contains("ok"));
    // Records reach the page with their keys in the order the command wrote them.
    EXPECT_EQ(encode_answer(nlohmann::ordered_json{{"zeta", 1}, {"alpha", {{"y", 2}, {"b", 3}}}}),
              R"({"ok":{"zeta":1,"alpha":{"y":2,"b":3}}})");
}

TEST(BridgeWire, PluginCommandNames) {
    auto parsed = parse_plugin_command("plugin:window|start_dragging");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->module, "window");
    EXPECT_EQ(parsed->command, "start_dragging");
    // An empty optional marks an application command. The prefix is case-sensitive, so "Plugin:"
    // falls on this side.
    EXPECT_FALSE(parse_plugin_command("get_clips"));
    EXPECT_FALSE(parse_plugin_command("Plugin:window|close"));
    // Malformed framework names stay framework names (checked and refused there), never application commands.
    for (const char* odd : {"plugin:", "plugin:window", "plugin:|close", "plugin:window|"}) {
        // The third outcome is a filled optional whose two names are both empty. Code that looks
        // only at the optional would take this for a usable plugin command.
        auto odd_parsed = parse_plugin_command(odd);
        ASSERT_TRUE(odd_parsed) << odd;
        EXPECT_TRUE(odd_parsed->module.empty() && odd_parsed->command.empty()) << odd;
    }
}

TEST(BridgeScript, OnlyTheTopFrameCopyCarriesTheKey) {
    const std::string key = make_invoke_key();
    auto top = page_script(key, "main", true);
    auto sub = page_script(key, "main", false);
    EXPECT_NE(top.find(key), std::string::npos);
    // Without the key in its script, a subframe calls with an empty one and meets the refusal in
    // the subframe row above.
    EXPECT_EQ(sub.find(key), std::string::npos);
    // A label is inserted as a string literal, whatever it holds.
    auto odd = page_script(key, "a\"b</script>\\", true);
    // The quote and the backslash gain a backslash each, while the closing tag goes in unchanged.
    EXPECT_NE(odd.find(R"("a\"b</script>\\")"), std::string::npos);
}

// Two hostile frames calling in a loop once wrote about 50 lines in half a second.
TEST(BridgeRefusalLog, OneLinePerReasonEveryTenSecondsCountingTheCallsBetween) {
    using std::chrono::milliseconds;
    RefusalLog refusals("main");
    // An hour past the clock's epoch, so the first call cannot fall within ten seconds of a
    // default time point.
    const auto start = RefusalLog::Clock::time_point{} + std::chrono::hours(1);
    std::vector<std::string> lines;
    const auto refuse = [&](std::string_view command, std::string_view reason, int at_ms) {
        if (auto line = refusals.refused(command, reason, start + milliseconds(at_ms))) lines.push_back(*line);
    };
    // The call at 0 ms writes a line with count 1 and the other 49 are held back. The one at 9,999
    // ms is held back too, so the line at 10,000 ms counts 49 + 1 + itself = 51. The call at
    // 10,001 ms starts the next wait and writes nothing.
    for (int i = 0; i < 50; ++i) refuse("get_clips", "no key", i * 10);
    // Each reason has its own wait and count, so this line appears in the middle of the other
    // reason's ten seconds. An empty command is logged as "a call".
    refuse("", "malformed call", 200);
    refuse("get_clips", "no key", 9'999);
    // A different command does not start a new count, because only the reason matters. The line
    // break is written out as \n, so a page cannot begin a log line of its own.
    refuse("paste\nclip", "no key", 10'000);
    refuse("get_clips", "no key", 10'001);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         R"([Bridge] refused "get_clips" from window main (no key); )"
                         "calls refused since the last such line: 1",
                         "[Bridge] refused a call from window main (malformed call); "
                         "calls refused since the last such line: 1",
                         R"([Bridge] refused "paste\nclip" from window main (no key); )"
                         "calls refused since the last such line: 51",
                     }));
}

}  // namespace fw::bridge

namespace fw {

TEST(WindowGeometry, ConfigurationMapsToWholeLogicalPixelsAndOurScheme) {
    WindowConfig panel;
    panel.label = "main";
    panel.url = "index.html";
    panel.inner_size = {800, 260};
    auto plan = plan_window_geometry(panel);
    EXPECT_EQ(plan.uri, "app://localhost/index.html");
    EXPECT_EQ(plan.width, 800);
    EXPECT_EQ(plan.height, 260);
    EXPECT_FALSE(plan.position);
    EXPECT_FALSE(plan.min_size);

    WindowConfig overlay;
    // A leading slash gives the same form of address as none, with a single slash after the host.
    overlay.url = "/settings.html?t=5";
    // Sizes round to the nearest whole pixel, so 1.6 becomes 2 and the 100.5 below becomes 101.
    // 0.4 rounds to 0 and is then raised to 1.
    overlay.inner_size = {0.4, 1.6};
    overlay.min_size = LogicalSize{100.5, 50};
    // The origin is a real position and must not be mistaken for one that was left unset.
    overlay.position = LogicalPosition{0, 0};
    plan = plan_window_geometry(overlay);
    EXPECT_EQ(plan.uri, "app://localhost/settings.html?t=5");
    EXPECT_EQ(plan.width, 1);  // never zero
    EXPECT_EQ(plan.height, 2);
    EXPECT_EQ(plan.min_size, (std::pair{101, 50}));
    EXPECT_EQ(plan.position, (std::pair{0, 0}));
    EXPECT_EQ(plan.frame_anchor, FrameAnchor::TopLeft);
    overlay.frame_anchor = FrameAnchor::BottomLeft;
    EXPECT_EQ(plan_window_geometry(overlay).frame_anchor, FrameAnchor::BottomLeft);

    WindowConfig blank;
    blank.url = std::string(kBlankPageUrl);
    EXPECT_EQ(plan_window_geometry(blank).uri, "about:blank");

    WindowConfig centred;
    centred.position = LogicalPosition{10, 10};
    centred.center = true;
    plan = plan_window_geometry(centred);
    EXPECT_TRUE(plan.center);
    EXPECT_FALSE(plan.position);  // centring wins over a position
}

}  // namespace fw
