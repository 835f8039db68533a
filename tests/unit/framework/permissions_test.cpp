/*
 * Follows permissions from manifest to decision. make_manifest generates allow and deny rules,
 * expand_permissions turns references into command keys, and resolve_capabilities ties those to
 * windows and page origins for PermissionAuthority to check. Unknown names are errors during the
 * building steps, whereas a check that finds no grant is an ordinary refusal. The tests share one
 * small table of manifests.
 */
#include <fw/permissions.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace fw {
namespace {

// Two small manifests: one whose default set names another manifest's default set, one with an alias rule.
ManifestTable fixture() {
    ManifestTable table;
    const std::vector<std::string> window{"close", "start_dragging"};
    // Underscores in a command become hyphens in its rule's identifier.
    table.emplace("core:window", make_manifest(window, {}, {"allow-start-dragging"}));
    table.emplace("core", make_manifest({}, {}, {"core:window:default"}));
    const std::vector<std::string> dialog{"message", "save"};
    // The alias makes allow-ask and deny-ask act on the command message. The empty default set is
    // valid and grants nothing.
    table.emplace("dialog", make_manifest(dialog, {{"ask", "message"}}, {}));
    return table;
}

ExpandedCommands expand(const ManifestTable& table, std::vector<std::string> refs) {
    return expand_permissions(table, refs);
}

TEST(Permissions, RulesAreGeneratedInPairsAndSortedByIdentifier) {
    const auto table = fixture();
    std::vector<std::string> ids;
    for (const auto& [id, rule] : table.at("dialog").rules) {
        EXPECT_EQ(id, rule.identifier);
        EXPECT_EQ(rule.allowed_commands.size() + rule.denied_commands.size(), 1u) << id;
        ids.push_back(id);
    }
    // Two commands and one alias give three names, each with an allow and a deny rule.
    EXPECT_EQ(ids, (std::vector<std::string>{"allow-ask", "allow-message", "allow-save", "deny-ask", "deny-message",
                                             "deny-save"}));
    EXPECT_EQ(table.at("core:window").rules.at("deny-start-dragging").denied_commands,
              std::vector<std::string>{"start_dragging"});
}

TEST(Permissions, ReferencesSplitAtTheLastColon) {
    struct Case {
        std::string ref, manifest, id;
    } cases[] = {
        {"core:path:default", "core:path", "default"},
        {"core:default", "core", "default"},
        {"dialog:allow-save", "dialog", "allow-save"},
    };
    // Manifest names may hold colons themselves, so the first colon would cut core:path:default in
    // the wrong place. Splitting looks at text alone, and core:path need not exist in a table.
    for (const auto& c : cases) {
        auto ref = split_permission_ref(c.ref);
        ASSERT_TRUE(ref) << c.ref;
        EXPECT_EQ(ref->manifest, c.manifest);
        EXPECT_EQ(ref->identifier, c.id);
    }
    EXPECT_FALSE(split_permission_ref("allow-save"));
}

TEST(Permissions, ExpansionFollowsNestedDefaultSetsAndAliases) {
    const auto table = fixture();
    struct Case {
        std::vector<std::string> refs;
        std::set<std::string> allowed, denied;
    } cases[] = {
        {{"core:default"}, {"plugin:window|start_dragging"}, {}},
        {{"dialog:allow-ask", "dialog:allow-message"}, {"plugin:dialog|message"}, {}},
        {{"dialog:deny-ask"}, {}, {"plugin:dialog|message"}},
        {{"dialog:default"}, {}, {}},
        {{"core:window:allow-close", "core:default"}, {"plugin:window|close", "plugin:window|start_dragging"}, {}},
    };
    // core:default leads to core:window:default, then to allow-start-dragging, and ends as
    // plugin:window|start_dragging without the core: part. Two references to the same command
    // leave one entry.
    for (const auto& c : cases) {
        auto got = expand(table, c.refs);
        EXPECT_EQ(got.allowed, c.allowed) << c.refs.front();
        EXPECT_EQ(got.denied, c.denied) << c.refs.front();
    }
}

TEST(Permissions, UnknownReferencesAreErrors) {
    const auto table = fixture();
    for (const char* ref : {"nothing:default", "dialog:allow-open", "dialog", "core:window:allow-close-all"}) {
        EXPECT_THROW(expand(table, {ref}), std::invalid_argument) << ref;
    }
    const std::vector<std::string> commands{"message"};
    // An alias must point to a command of the same manifest, and prompt is not among them.
    EXPECT_THROW(make_manifest(commands, {{"ask", "prompt"}}, {}), std::invalid_argument);
}

class PermissionCheck : public ::testing::Test {
protected:
    PermissionAuthority authority() const {
        const auto table = fixture();
        // The first two entries apply to our own pages, and tool-locked matches both: tool-*
        // grants dragging and its own entry denies it. The third turns local pages off and admits
        // only the partner's addresses, so the grant to close is of no use to our own pages in
        // main.
        const Capability caps[] = {
            {{}, {"main", "tool-*"}, {}, {"core:default", "dialog:allow-save"}},
            {{}, {"tool-locked"}, {}, {"core:window:deny-start-dragging"}},
            {{false, "https://partner.example/*"}, {"main"}, {}, {"core:window:allow-close"}},
        };
        return PermissionAuthority(resolve_capabilities(table, caps));
    }
};

TEST_F(PermissionCheck, DecidesByKeyWindowOriginAndDenials) {
    const auto acl = authority();
    const auto local = PageOrigin::own_page();
    const auto partner = PageOrigin::remote("https://partner.example/page");
    const auto stranger = PageOrigin::remote("https://elsewhere.example/page");
    struct Case {
        const char* key;
        const char* window;
        const PageOrigin* origin;
        bool allowed;
    } cases[] = {
        {"plugin:window|start_dragging", "main", &local, true},
        {"plugin:window|start_dragging", "tool-7", &local, true},   // wildcard pattern
        {"plugin:window|start_dragging", "Main", &local, false},    // case-sensitive
        {"plugin:window|start_dragging", "other", &local, false},
        {"plugin:window|start_dragging", "tool-locked", &local, false},  // a denial wins over a wildcard grant
        {"plugin:window|start_dragging", "main", &partner, false},  // local grants never admit remote pages
        {"plugin:window|close", "main", &local, false},
        {"plugin:window|close", "main", &partner, true},
        {"plugin:window|close", "main", &stranger, false},
        {"plugin:dialog|message", "main", &local, false},
        {"plugin:nothing|at_all", "main", &local, false},
    };
    // Window, origin and command must all match within one grant. Our own page in main is refused
    // close, and the partner's page there is refused dragging, though each command is granted to
    // the other.
    for (const auto& c : cases) {
        auto decision = acl.check(c.key, {c.window, c.window, *c.origin});
        EXPECT_EQ(decision.allowed(), c.allowed) << c.key << " from " << c.window;
        if (c.allowed) {
            EXPECT_FALSE(decision.grants.empty());
        } else {
            // The text is the same whether a denial matched or no grant did.
            EXPECT_EQ(decision.refusal, std::string("Command ") + c.key + " not allowed by ACL");
        }
    }
}

TEST_F(PermissionCheck, OnlyPluginCommandsAreChecked) {
    EXPECT_TRUE(PermissionAuthority::is_checked("plugin:event|listen"));
    EXPECT_FALSE(PermissionAuthority::is_checked("get_clips"));
    // The colon is part of the prefix, so the bare word counts as an application command.
    EXPECT_FALSE(PermissionAuthority::is_checked("plugin"));
}

}  // namespace
}  // namespace fw
