/*
 * Pins down the built-in permission data and the decisions made from it. The manifest table, built
 * anew for each test by the fixture, feeds two paths: references are expanded into command keys,
 * and grant tables are derived and handed to the authority that answers single requests. The tests
 * follow that chain from raw manifests to final decisions, so a changed command can break counts
 * at several stages. The expected windows and keys are written out by hand, not taken from the
 * code under test.
 */
#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

namespace larkspurnote {
namespace {

// Order counts as well as content: the grant test compares this vector with each grant's window
// list element by element, so a new window must stand at the same place here as it does there.
const std::vector<std::string> kWindows = {
    "capture-frame-overlay", "main", "preview", "recording-controls", "recording-overlay", "screenshot-editor",
    "screenshot-overlay", "scroll-capture-controls", "scroll-capture-overlay", "settings", "translate-hud",
    "translate-popup", "video-preview"};

// Takes the commands by value and rewrites that copy in place, so keys("dialog", {"save"}) yields
// "plugin:dialog|save".
std::vector<std::string> keys(const std::string& module, std::vector<std::string> commands) {
    for (auto& command : commands) command = "plugin:" + module + "|" + command;
    return commands;
}

// The keys the windows are granted, module by module.
std::set<std::string> expected_grants() {
    // The core modules list 89 keys here, one more than core:default expands to, because window
    // has 27 against 26 by default. Autostart adds 3, deep-link 1, dialog 1 and global-shortcut 3,
    // which gives the 97 keys counted in the grant test.
    std::vector<std::vector<std::string>> parts = {
        keys("app", {"bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
                     "version"}),
        keys("autostart", {"disable", "enable", "is_enabled"}),
        keys("deep-link", {"get_current"}),
        keys("dialog", {"save"}),
        keys("event", {"emit", "emit_to", "listen", "unlisten"}),
        keys("global-shortcut", {"is_registered", "register", "unregister"}),
        keys("image", {"from_bytes", "from_path", "new", "rgba", "size"}),
        keys("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                      "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                      "set_checked", "set_enabled", "set_icon", "set_text", "text"}),
        keys("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                      "resolve_directory"}),
        keys("resources", {"close"}),
        keys("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}),
        keys("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}),
        keys("window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                        "outer_position", "outer_size", "primary_monitor", "scale_factor", "start_dragging", "theme",
                        "title"}),
    };
    std::set<std::string> all;
    for (const auto& part : parts) all.insert(part.begin(), part.end());
    return all;
}

class AppPermissions : public ::testing::Test {
protected:
    const fw::ManifestTable manifests = builtin_permission_manifests();
};

TEST_F(AppPermissions, ManifestTableHasItsKeysRulesAndCommands) {
    // One row per manifest, in the order in which the table is walked. Rules are twice the
    // commands, one allow and one deny each, except for dialog: message has six rules and the
    // other two commands two each, which makes 10.
    struct Row {
        const char* key;
        size_t commands, rules, defaults;
    } rows[] = {
        {"autostart", 3, 6, 3},     {"core", 0, 0, 9},          {"core:app", 14, 28, 7},
        {"core:event", 4, 8, 4},    {"core:image", 5, 10, 5},   {"core:menu", 22, 44, 22},
        {"core:path", 8, 16, 8},    {"core:resources", 1, 2, 1}, {"core:tray", 11, 22, 11},
        {"core:webview", 18, 36, 4}, {"core:window", 76, 152, 26}, {"deep-link", 4, 8, 1},
        {"dialog", 3, 10, 3},       {"global-shortcut", 5, 10, 0}, {"updater", 4, 8, 4},
    };
    // Fatal on purpose: the loop advances row once per manifest and would run past the array if
    // the table were longer.
    ASSERT_EQ(manifests.size(), std::size(rows));
    size_t total_rules = 0;
    std::set<std::string> all_commands;
    auto row = std::begin(rows);
    for (const auto& [key, manifest] : manifests) {
        EXPECT_EQ(key, row->key);
        std::set<std::string> commands;
        // operator[] creates a missing count as 0, so a command that occurs in only one kind of
        // rule fails the comparison for the other kind instead of being skipped.
        std::map<std::string, int> allow_rules, deny_rules;
        for (const auto& [id, rule] : manifest.rules) {
            for (const auto& c : rule.allowed_commands) commands.insert(c), ++allow_rules[c];
            for (const auto& c : rule.denied_commands) commands.insert(c), ++deny_rules[c];
        }
        // Every command has its allow- and deny- rule; only the dialog's message has three of each.
        for (const auto& command : commands) {
            const int expected = (key == "dialog" && command == "message") ? 3 : 1;
            EXPECT_EQ(allow_rules[command], expected) << key << " " << command;
            EXPECT_EQ(deny_rules[command], expected) << key << " " << command;
        }
        EXPECT_EQ(commands.size(), row->commands) << key;
        EXPECT_EQ(manifest.rules.size(), row->rules) << key;
        // Has to end the test when the set is absent, because the next lines dereference it.
        ASSERT_TRUE(manifest.default_set) << key;
        EXPECT_EQ(manifest.default_set->identifier, "default");
        EXPECT_EQ(manifest.default_set->members.size(), row->defaults) << key;
        for (const auto& member : manifest.default_set->members) {
            // The members of core refer to other modules and so carry a module prefix; elsewhere a
            // member is an allow rule named without one.
            EXPECT_TRUE(member.starts_with(key == "core" ? "core:" : "allow-")) << key << " " << member;
        }
        total_rules += manifest.rules.size();
        // Command names repeat between modules, such as is_enabled in menu and window, so the
        // total is taken over full keys. It equals the sum of the commands column, 178.
        for (const auto& c : commands) all_commands.insert(fw::command_key(key, c));
        ++row;
    }
    // Follows from the rows: 178 commands with two rules each make 356, and the four extra rules
    // of the dialog's message bring it to 360.
    EXPECT_EQ(total_rules, 360u);
    EXPECT_EQ(all_commands.size(), 178u);
}

TEST_F(AppPermissions, ReferencesExpandToTheirCommandKeys) {
    auto expand = [&](std::vector<std::string> refs) { return fw::expand_permissions(manifests, refs); };

    const auto core = expand({"core:default"});
    EXPECT_EQ(core.allowed.size(), 88u);
    EXPECT_TRUE(core.denied.empty());
    std::map<std::string, int> per_module;
    // Cuts out the module name between the seven characters of "plugin:" and the bar. In
    // "plugin:app|version" the bar is at index 10, so 10 - 7 = 3 characters remain: "app".
    for (const auto& key : core.allowed) ++per_module[key.substr(7, key.find('|') - 7)];
    EXPECT_EQ(per_module, (std::map<std::string, int>{{"app", 7}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                      {"path", 8}, {"resources", 1}, {"tray", 11}, {"webview", 4},
                                                      {"window", 26}}));

    // A default set without members is still a valid reference; it just grants nothing.
    EXPECT_TRUE(expand({"global-shortcut:default"}).allowed.empty());
    // Ask and confirm have rules but no keys of their own: all three rules lead to message, so
    // allowing or denying one of them covers the message command as a whole.
    for (const char* ref : {"dialog:allow-ask", "dialog:allow-confirm", "dialog:allow-message"}) {
        EXPECT_EQ(expand({ref}).allowed, std::set<std::string>{"plugin:dialog|message"}) << ref;
    }
    EXPECT_EQ(expand({"dialog:deny-ask"}).denied, std::set<std::string>{"plugin:dialog|message"});
    // The rule name has hyphens and the core prefix, while the key has underscores and no such
    // prefix.
    EXPECT_EQ(expand({"core:window:allow-start-dragging"}).allowed,
              std::set<std::string>{"plugin:window|start_dragging"});
}

TEST_F(AppPermissions, CapabilityGrantsExactlyTheListedKeysToThirteenWindows) {
    const auto tables = builtin_grant_tables(manifests);
    std::set<std::string> granted;
    for (const auto& [key, grants] : tables.allowed) {
        granted.insert(key);
        // Fatal so that grants[0] below exists. One grant per key also means that no key is
        // granted twice by overlapping permissions.
        ASSERT_EQ(grants.size(), 1u) << key;
        EXPECT_TRUE(grants[0].context.local);
        EXPECT_EQ(grants[0].windows, kWindows) << key;
        EXPECT_TRUE(grants[0].webviews.empty());
    }
    EXPECT_EQ(granted, expected_grants());
    EXPECT_EQ(tables.allowed.size(), 97u);
    EXPECT_EQ(tables.allowed.begin()->first, "plugin:app|bundle_type");
    EXPECT_EQ(tables.allowed.rbegin()->first, "plugin:window|title");
    EXPECT_TRUE(tables.denied.empty());
}

TEST_F(AppPermissions, CheckFollowsTheGrantTable) {
    const fw::PermissionAuthority acl(builtin_grant_tables(manifests));
    const auto own = fw::PageOrigin::own_page();
    // Passes the window label for both leading request fields and defaults to the application's
    // own page, so only the remote case has to name an origin.
    auto allowed = [&](const std::string& key, const std::string& window,
                       const fw::PageOrigin& origin = fw::PageOrigin::own_page()) {
        return acl.check(key, {window, window, origin}).allowed();
    };
    for (const auto& window : kWindows) {
        for (const char* key : {"plugin:event|listen", "plugin:window|start_dragging",
                                "plugin:window|internal_toggle_maximize", "plugin:dialog|save",
                                "plugin:global-shortcut|register", "plugin:deep-link|get_current",
                                "plugin:app|version", "plugin:autostart|enable"}) {
            EXPECT_TRUE(allowed(key, window)) << key << " from " << window;
        }
        // Absence from the table is enough for a refusal, since the denied table is empty. A
        // module with some granted keys opens nothing else: dialog save passes, while dialog open
        // and message do not.
        for (const char* key : {"plugin:window|close", "plugin:window|hide", "plugin:window|set_size",
                                "plugin:dialog|open", "plugin:dialog|message", "plugin:global-shortcut|register_all",
                                "plugin:deep-link|register", "plugin:updater|check", "plugin:updater|download",
                                "plugin:updater|install", "plugin:updater|download_and_install"}) {
            EXPECT_FALSE(allowed(key, window)) << key << " from " << window;
        }
        // The grants are for the local context, so a granted key from a listed window is still
        // refused when the page is remote.
        EXPECT_FALSE(allowed("plugin:event|listen", window, fw::PageOrigin::remote("https://example.com/")));
    }
    // Labels are compared exactly: another case or a trailing blank makes a different window, and
    // the refusal carries the full key.
    for (const char* window : {"keystroke-overlay", "user-guide", "Main", "main "}) {
        const auto decision = acl.check("plugin:event|listen", {window, window, own});
        EXPECT_EQ(decision.refusal, "Command plugin:event|listen not allowed by ACL") << window;
    }
}

}  // namespace
}  // namespace larkspurnote
