#pragma once
// Permissions for the framework's own commands ("plugin:<module>|<command>"): per-module manifests of allow/deny
// rules, capabilities that reference them, the grant tables a capability expands into, and the per-call check.
#include <map>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

// One rule allows or denies commands of its manifest.
struct PermissionRule {
    std::string identifier;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
};

// A named set of permission references ("default" for a manifest's default set).
struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;
};

struct PermissionManifest {
    std::optional<PermissionGroup> default_set;
    std::map<std::string, PermissionRule> rules;  // by identifier
};

// Manifests by key ("core:window", "dialog", ...), compared byte by byte.
using ManifestTable = std::map<std::string, PermissionManifest>;

// "allow-" / "deny-" followed by the command with underscores turned into hyphens.
std::string allow_rule_id(std::string_view command);
std::string deny_rule_id(std::string_view command);

// A manifest with both rules for every command, extra rules that allow/deny an existing command under another
// name (alias -> command), and a default set of rule identifiers or references.
PermissionManifest make_manifest(std::span<const std::string> commands,
                                 const std::map<std::string, std::string>& aliases,
                                 std::vector<std::string> default_members);

// The module a manifest's commands are called under: the key without a leading "core:".
std::string module_of_manifest(std::string_view manifest_key);
// "plugin:" + module + "|" + command.
std::string command_key(std::string_view manifest_key, std::string_view command);

// A reference "manifest-key:identifier" split at its last colon; nullopt when it has no colon.
struct PermissionRef {
    std::string manifest;
    std::string identifier;
};
std::optional<PermissionRef> split_permission_ref(std::string_view reference);

struct ExpandedCommands {
    std::set<std::string> allowed;  // command keys
    std::set<std::string> denied;
};

// Expands references into command keys. Throws std::invalid_argument naming the reference when it, or a member
// of a set it names, points at no manifest, rule or set.
ExpandedCommands expand_permissions(const ManifestTable& manifests, std::span<const std::string> references);

// Where a page comes from: one of the application's own pages, or a remote URL.
struct PageOrigin {
    bool local = true;
    std::string url;  // remote only

    static PageOrigin own_page() { return {}; }
    static PageOrigin remote(std::string url) { return {false, std::move(url)}; }
};

// Who may call: local pages, or remote pages whose URL matches a shell-style pattern.
struct GrantContext {
    bool local = true;
    std::string url_pattern;  // remote only
};

struct CommandGrant {
    GrantContext context;
    std::vector<std::string> windows;   // shell-style patterns over the calling window's label, case-sensitive
    std::vector<std::string> webviews;  // the same over the calling webview's label
};

struct Capability {
    GrantContext context;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<std::string> permissions;  // references
};

struct GrantTables {
    std::map<std::string, std::vector<CommandGrant>> allowed;  // by command key
    std::map<std::string, std::vector<CommandGrant>> denied;
};

// Each command key the capability's references reach gets one grant made of the capability's context and labels.
// Window and webview patterns are kept in byte order.
GrantTables resolve_capabilities(const ManifestTable& manifests, std::span<const Capability> capabilities);

struct CommandCaller {
    std::string_view window_label;
    std::string_view webview_label;
    const PageOrigin& origin;
};

struct AclDecision {
    std::vector<CommandGrant> grants;  // the grants that admit the call
    std::optional<std::string> refusal;  // the error text the page receives
    bool allowed() const { return !refusal.has_value(); }
};

class PermissionAuthority {
public:
    explicit PermissionAuthority(GrantTables tables);

    // Whether a call is checked at all: only the framework's own "plugin:" commands are.
    static bool is_checked(std::string_view command);

    // The decision for one "plugin:" call: refused with "Command <key> not allowed by ACL" unless a grant of the
    // key matches the caller's origin and its window or webview label, and no denial does.
    AclDecision check(std::string_view command, const CommandCaller& caller) const;

    const GrantTables& tables() const { return tables_; }

private:
    GrantTables tables_;
};

}  // namespace fw
