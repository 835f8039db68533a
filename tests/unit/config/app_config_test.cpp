/*
 * Pins the values of the built-in configuration and checks that a damaged one is refused with an
 * error naming the field at fault. Several tests compare values that must agree with each other,
 * above all the service origin shared by the page policy, the updater and the service clients. The
 * last test spoils copies of the embedded JSON one fault at a time and parses each of them.
 */
#include "config/app_config.hpp"

#include "config/embedded.hpp"
#include "net/service.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace larkspurnote {
namespace {

// Values here are written out in full on purpose: a change to the embedded configuration has to be
// repeated in this test, a new version number included.
TEST(AppConfig, IdentityAndPlugins) {
    const auto config = builtin_app_config();
    EXPECT_EQ(config.package.product_name, "Larkspurnote");
    EXPECT_EQ(config.package.version, "0.19.74");
    EXPECT_EQ(config.package.identifier, "com.tollmere.larkspurnote");
    EXPECT_EQ(config.package.short_name, "larkspurnote");
    EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"larkspurnote"});
    ASSERT_EQ(config.updater.endpoints.size(), 1u);
    // Only the scheme and the path are checked here. The next test compares the whole address with
    // the origin the clients use.
    EXPECT_TRUE(config.updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(config.updater.endpoints[0].ends_with("/api/clipboard/checkupdate/win-x64/stable-win-x64.yml"));
    EXPECT_TRUE(config.global_page_api);
    EXPECT_EQ(config.default_window_icon, "icons/32x32.png");
}

// The page policy, the updater and the service clients reach one service: a page allowed to connect to one origin
// while the clients call another would fail only in the field.
TEST(AppConfig, PolicyUpdaterAndClientsNameOneServiceOrigin) {
    const auto config = builtin_app_config();
    // A null setting means none was given, so this is the built-in origin the other addresses are
    // measured against.
    const std::string client_default = vendor_service(config, nullptr).origin;
    ASSERT_TRUE(client_default.starts_with("https://")) << client_default;

    // Cuts the policy from connect-src to its end. Should the directive be missing, find returns
    // npos and substr throws, which fails the test as well.
    const auto connect = config.csp.substr(config.csp.find("connect-src"));
    // The two origins must come last and in this order, each after a single space: first the
    // service, then the web origin. The order is part of the check.
    EXPECT_TRUE(connect.ends_with(" " + client_default + " " + config.service.web_origin)) << connect;
    ASSERT_EQ(config.updater.endpoints.size(), 1u);
    EXPECT_EQ(config.updater.endpoints[0], client_default + "/api/clipboard/checkupdate/win-x64/stable-win-x64.yml");

    // The setting moves only the sync requests' base; every other client stays on the built-in origin.
    const auto moved = vendor_service(config, "http://127.0.0.1:8123");
    EXPECT_EQ(moved.api_base, "http://127.0.0.1:8123");
    EXPECT_EQ(moved.origin, client_default);
    // Without the setting both fields name the same origin, so the two differ only once sync
    // requests have been redirected.
    EXPECT_EQ(vendor_service(config, nullptr).api_base, client_default);
}

TEST(AppConfig, UpdaterKeyIsAMinisignPublicKeyThatASettingReplaces) {
    const auto config = builtin_app_config();
    // 152 base64 characters are 38 groups of 4 and decode to at most 114 bytes, enough for the
    // short two-line key file checked below.
    ASSERT_EQ(config.updater.pubkey.size(), 152u);
    gsize length = 0;
    // The decoder returns a new buffer, which g_autofree releases at the end of the test. The
    // string copies it with the reported length, because decoded bytes need not end in a null.
    g_autofree guchar* decoded = g_base64_decode(config.updater.pubkey.c_str(), &length);
    const std::string file(reinterpret_cast<const char*>(decoded), length);
    EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key "));
    // One line break ends the comment line and one ends the key line, so the whole file is
    // embedded and not just the key.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2);
    EXPECT_EQ(file.find("secret"), std::string::npos);

    EXPECT_EQ(updater_pubkey(config, nullptr), config.updater.pubkey);
    EXPECT_EQ(updater_pubkey(config, ""), config.updater.pubkey);
    // The replacement is returned exactly as given. Its form is not checked at this point, as the
    // short text used here shows.
    EXPECT_EQ(updater_pubkey(config, "RWQotherkey"), "RWQotherkey");
}

TEST(AppConfig, PolicyBaseAndAssetScope) {
    const auto config = builtin_app_config();
    // The compared text stops in the middle of connect-src, right after the scheme of the first
    // service origin. The origins themselves are left to the test that compares them with the
    // clients.
    EXPECT_TRUE(config.csp.starts_with(
        "default-src 'self'; img-src 'self' asset: http://asset.localhost https://asset.localhost data: blob:; "
        "media-src 'self' asset: http://asset.localhost https://asset.localhost blob:; style-src 'self' "
        "'unsafe-inline'; script-src 'self' 'unsafe-inline'; connect-src 'self' asset: http://asset.localhost "
        "https://asset.localhost https://"));
    // Two service origins close the connect-src directive.
    const auto connect = config.csp.substr(config.csp.find("connect-src"));
    // Seven entries make six spaces: the directive's name, 'self', asset:, the two asset.localhost
    // addresses and the two service origins. One more origin, or one fewer, changes the count.
    EXPECT_EQ(std::count(connect.begin(), connect.end(), ' '), 6);
    // Six directives are parted by five semicolons, so none follows the last. Adding a directive
    // means raising this number.
    EXPECT_EQ(std::count(config.csp.begin(), config.csp.end(), ';'), 5);

    EXPECT_TRUE(config.asset_protocol.enabled);
    // Compares order as well as content. The entries still hold their $ placeholders, so expanding
    // them to real directories is not part of reading the configuration.
    EXPECT_EQ(config.asset_protocol.scope,
              (std::vector<std::string>{"$APPDATA/recordings/**", "$APPLOCALDATA/screenshots-tmp/**",
                                        "$APPLOCALDATA/clip-images-tmp/**", "$HOME/Desktop/**", "$HOME/Downloads/**",
                                        "$HOME/Documents/**", "$HOME/Movies/**"}));
    EXPECT_TRUE(config.asset_protocol.deny.empty());
}

TEST(AppConfig, EightDeclaredWindows) {
    // One row for each window, in the order of the configuration. "positioned" stands for both
    // coordinates: true expects x and y to be 0, false expects neither to be set.
    struct Row {
        const char* label;
        const char* url;
        const char* title;
        int width, height;
        bool positioned, resizable, on_top;
    } rows[] = {
        {"main", "index.html", "Larkspurnote", 800, 260, false, true, true},
        {"screenshot-overlay", "/screenshot-overlay.html", "", 1, 1, true, false, false},
        {"scroll-capture-overlay", "/scroll-capture-overlay.html", "", 1, 1, true, false, false},
        {"scroll-capture-controls", "/scroll-capture-controls.html", "", 300, 140, true, false, true},
        {"recording-overlay", "/recording-overlay.html", "", 1, 1, true, false, false},
        {"recording-controls", "/recording-controls.html", "", 320, 56, true, false, true},
        {"translate-hud", "/translate-hud.html", "", 420, 64, true, false, true},
        {"capture-frame-overlay", "/capture-frame-overlay.html", "", 1, 1, true, false, true},
    };
    const auto config = builtin_app_config();
    // Stops the test when the counts differ, because the loop below uses the index of a row for
    // the window list too and would read past a shorter one.
    ASSERT_EQ(config.windows.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& w = config.windows[i];
        const auto& r = rows[i];
        // Adds the window's label to every failure in this pass. The grouped flag checks further
        // down need it, since they tell that some flag is wrong but not for which window.
        SCOPED_TRACE(r.label);
        EXPECT_EQ(w.label, r.label);
        EXPECT_EQ(w.url, r.url);
        EXPECT_EQ(w.title, r.title);
        EXPECT_EQ(w.width, r.width);
        EXPECT_EQ(w.height, r.height);
        // For "main" this expects an empty optional, for the others one that holds 0. Comparing y
        // with x afterwards covers both cases.
        EXPECT_EQ(w.x, r.positioned ? std::optional<int>(0) : std::nullopt);
        EXPECT_EQ(w.y, w.x);
        EXPECT_EQ(w.resizable, r.resizable);
        EXPECT_EQ(w.always_on_top, r.on_top);
        // The same for every declared window.
        EXPECT_TRUE(w.create && w.transparent && w.skip_taskbar && w.focus && w.focusable && w.drag_drop_enabled);
        EXPECT_TRUE(w.maximizable && w.minimizable && w.closable);
        EXPECT_FALSE(w.visible || w.decorations || w.shadow || w.center || w.fullscreen || w.maximized ||
                     w.always_on_bottom || w.visible_on_all_workspaces || w.content_protected);
    }
}

// A fault has to hit a value that matters: y is taken from window 1, which has a position, because
// "main" at index 0 has none to lose. Some cases keep the type right and break only a rule, such
// as an origin that brings a path, or a policy whose last directive is not connect-src, where the
// service origins belong.
TEST(AppConfig, MalformedConfigurationNamesTheField) {
    const auto good = nlohmann::json::parse(embedded_config::app_json());
    // "mentions" is a piece of text the error must contain, not the whole message, so wording may
    // change as long as the field or the broken rule is still named.
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> spoil;
        const char* mentions;
    } cases[] = {
        {"missing version", [](auto& j) { j.erase("version"); }, "version"},
        {"version not semantic", [](auto& j) { j["version"] = "0.19"; }, "semantic"},
        {"flag of wrong type", [](auto& j) { j["windows"][2]["skipTaskbar"] = "yes"; }, "skipTaskbar"},
        {"x without y", [](auto& j) { j["windows"][1].erase("y"); }, "x and y"},
        {"missing scope", [](auto& j) { j["security"]["assetProtocol"].erase("scope"); }, "assetProtocol.scope"},
        {"bad dev address", [](auto& j) { j["build"]["devUrl"] = "not a url"; }, "devUrl"},
        {"origin with a path", [](auto& j) { j["service"]["origin"] = "https://api.example/v1"; }, "service.origin"},
        {"plain http origin", [](auto& j) { j["service"]["webOrigin"] = "http://example"; }, "service.webOrigin"},
        {"policy not ending in connect-src",
         [](auto& j) { j["security"]["csp"] = "connect-src 'self'; default-src 'self'"; }, "connect-src"},
        {"updater address instead of a path",
         [](auto& j) { j["plugins"]["updater"]["endpoints"][0] = "https://other.example/check.yml"; }, "not a path"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case; otherwise the faults would pile up and an earlier one could
        // cause the error expected of a later one.
        auto spoiled = good;
        c.spoil(spoiled);
        // Only runtime_error is accepted. The exceptions of the JSON library do not derive from
        // it, so one that slipped through the parser untranslated would fail the test.
        try {
            parse_app_config(spoiled.dump());
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.mentions), std::string::npos) << c.name << ": " << error.what();
        }
    }
    // Text that is not even JSON must be reported in the same way, with the library's parse error
    // turned into a runtime_error.
    EXPECT_THROW(parse_app_config("[1, 2"), std::runtime_error);
}

}  // namespace
}  // namespace larkspurnote
