/*
 * Turns permission references into per-command grant tables and decides calls against them.
 * Manifests map identifiers to allowed and denied commands; expansion resolves references,
 * including nested default sets, into flat sets of command keys. Each capability then attaches its
 * context and its window and webview patterns to those keys. A check looks up the command's key,
 * lets a matching denial win, and otherwise returns the grants that admit the caller. Bad
 * references throw during expansion, so they surface before any table is returned.
 */
#include "fw/permissions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fnmatch.h>
#include <stdexcept>

namespace fw {
namespace {

// Rule identifiers use hyphens where commands use underscores: "read_file" becomes "read-file".
std::string hyphenated(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

constexpr std::string_view kCorePrefix = "core:";
constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kDefaultSet = "default";

// Collects the commands of one or more references into a single result. As take() moves that
// result out, it has to be the last call.
class Expander {
public:
    explicit Expander(const ManifestTable& manifests) : manifests_(manifests) {}

    void expand(std::string_view reference) {
        auto ref = split_permission_ref(reference);
        if (!ref) throw std::invalid_argument(fmt::format("permission reference without a manifest: {}", reference));
        auto manifest = manifests_.find(ref->manifest);
        if (manifest == manifests_.end()) {
            throw std::invalid_argument(fmt::format("unknown permission manifest: {}", reference));
        }
        // The full reference is passed along only for error messages.
        expand_in(manifest->first, manifest->second, ref->identifier, reference);
    }

    ExpandedCommands take() { return std::move(result_); }

private:
    void expand_in(const std::string& key, const PermissionManifest& manifest, std::string_view identifier,
                   std::string_view reference) {
        // "default" is tested before the rules, so a rule with that identifier is never reached.
        if (identifier == kDefaultSet) {
            if (!manifest.default_set) {
                throw std::invalid_argument(fmt::format("manifest has no default set: {}", reference));
            }
            // A set that (indirectly) names itself adds nothing new; stop instead of looping.
            if (!visiting_.insert(key).second) return;
            for (const auto& member : manifest.default_set->members) {
                // A member without a colon belongs to the same manifest. One with a colon carries
                // its own manifest key and goes through the full lookup.
                if (member.find(':') == std::string::npos) {
                    expand_in(key, manifest, member, member);
                } else {
                    expand(member);
                }
            }
            // The set holds only manifests on the current path. Erasing the key lets a later
            // reference expand the same default set again, which is harmless as results are kept
            // in sets.
            visiting_.erase(key);
            return;
        }
        auto rule = manifest.rules.find(std::string(identifier));
        if (rule == manifest.rules.end()) {
            throw std::invalid_argument(fmt::format("unknown permission: {} in {}", identifier, key));
        }
        // Commands are stored under their full key, so equal names in different modules stay
        // apart.
        for (const auto& command : rule->second.allowed_commands) result_.allowed.insert(command_key(key, command));
        for (const auto& command : rule->second.denied_commands) result_.denied.insert(command_key(key, command));
    }

    const ManifestTable& manifests_;
    std::set<std::string> visiting_;
    ExpandedCommands result_;
};

// With flags 0, '*' also matches slashes, so one star can cover several path segments of a URL. An
// empty pattern list matches nothing.
bool matches_any(const std::vector<std::string>& patterns, std::string_view value) {
    const std::string text(value);
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return fnmatch(pattern.c_str(), text.c_str(), 0) == 0; });
}

bool context_admits(const GrantContext& context, const PageOrigin& origin) {
    // If either side is local, both must be: a local grant never admits a remote page, nor a
    // remote grant a local one. The URL pattern counts only when both are remote.
    if (context.local || origin.local) return context.local == origin.local;
    return fnmatch(context.url_pattern.c_str(), origin.url.c_str(), 0) == 0;
}

// One match is enough: a grant listing only windows admits each webview whose window label
// matches, and the reverse.
bool grant_admits(const CommandGrant& grant, const CommandCaller& caller) {
    return context_admits(grant.context, caller.origin) &&
           (matches_any(grant.windows, caller.window_label) || matches_any(grant.webviews, caller.webview_label));
}

void add_grant(std::map<std::string, std::vector<CommandGrant>>& table, const std::set<std::string>& keys,
               const CommandGrant& grant) {
    // Grants are appended, not merged, so a key named by several capabilities keeps one entry for
    // each.
    for (const auto& key : keys) table[key].push_back(grant);
}

std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace

std::string allow_rule_id(std::string_view command) { return "allow-" + hyphenated(command); }
std::string deny_rule_id(std::string_view command) { return "deny-" + hyphenated(command); }

// Gives each command an allow and a deny rule: "read_file" yields "allow-read-file" and
// "deny-read-file". An alias adds such a pair under its own name for an existing command. Default
// members are not checked here; an unknown one throws when the set is expanded.
PermissionManifest make_manifest(std::span<const std::string> commands,
                                 const std::map<std::string, std::string>& aliases,
                                 std::vector<std::string> default_members) {
    PermissionManifest manifest;
    auto add = [&](std::string_view name, const std::string& command) {
        std::string allow = allow_rule_id(name);
        std::string deny = deny_rule_id(name);
        // A later rule with the same identifier replaces the earlier one, so an alias can take
        // over a command's generated rule.
        manifest.rules.insert_or_assign(allow, PermissionRule{allow, {command}, {}});
        manifest.rules.insert_or_assign(deny, PermissionRule{deny, {}, {command}});
    };
    for (const auto& command : commands) add(command, command);
    for (const auto& [alias, command] : aliases) {
        // An alias must name a command from the list, as its rules would otherwise allow or deny
        // something the manifest does not have.
        if (std::find(commands.begin(), commands.end(), command) == commands.end()) {
            throw std::invalid_argument(fmt::format("rule alias {} names no command of its manifest: {}", alias, command));
        }
        add(alias, command);
    }
    manifest.default_set = PermissionGroup{std::string(kDefaultSet), "", std::move(default_members)};
    return manifest;
}

std::string module_of_manifest(std::string_view manifest_key) {
    // "core:window" becomes "window"; a key without the prefix is returned unchanged.
    if (manifest_key.starts_with(kCorePrefix)) manifest_key.remove_prefix(kCorePrefix.size());
    return std::string(manifest_key);
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
    // "core:window" and "close" give "plugin:window|close", the form in which check() looks
    // commands up.
    return fmt::format("{}{}|{}", kPluginPrefix, module_of_manifest(manifest_key), command);
}

std::optional<PermissionRef> split_permission_ref(std::string_view reference) {
    // Splits at the last colon because manifest keys may contain one: "core:window:allow-close"
    // gives "core:window" and "allow-close".
    auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return PermissionRef{std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

// One expander serves all references, so repeated commands merge. A single bad reference throws
// and fails the whole list.
ExpandedCommands expand_permissions(const ManifestTable& manifests, std::span<const std::string> references) {
    Expander expander(manifests);
    for (const auto& reference : references) expander.expand(reference);
    return expander.take();
}

GrantTables resolve_capabilities(const ManifestTable& manifests, std::span<const Capability> capabilities) {
    GrantTables tables;
    for (const auto& capability : capabilities) {
        const auto commands = expand_permissions(manifests, capability.permissions);
        const CommandGrant grant{capability.context, sorted(capability.windows), sorted(capability.webviews)};
        add_grant(tables.allowed, commands.allowed, grant);
        // A denial carries the same context and patterns as the capability's allowances, so it
        // blocks only the callers that capability covers.
        add_grant(tables.denied, commands.denied, grant);
    }
    return tables;
}

PermissionAuthority::PermissionAuthority(GrantTables tables) : tables_(std::move(tables)) {}

// Tests for the prefix that command_key puts on each table key; a command without it cannot match
// an entry.
bool PermissionAuthority::is_checked(std::string_view command) { return command.starts_with(kPluginPrefix); }

// Denials come first, and a single match refuses the call whatever else allows it. Otherwise all
// admitting grants are returned, and finding none is a refusal, so a command without an entry is
// refused too.
AclDecision PermissionAuthority::check(std::string_view command, const CommandCaller& caller) const {
    AclDecision decision;
    // The tables are keyed by std::string, so the view is copied once for both lookups.
    const std::string key(command);
    auto admits = [&](const CommandGrant& grant) { return grant_admits(grant, caller); };

    if (auto denied = tables_.denied.find(key); denied != tables_.denied.end()) {
        if (std::any_of(denied->second.begin(), denied->second.end(), admits)) {
            decision.refusal = fmt::format("Command {} not allowed by ACL", command);
            return decision;
        }
    }
    if (auto allowed = tables_.allowed.find(key); allowed != tables_.allowed.end()) {
        std::copy_if(allowed->second.begin(), allowed->second.end(), std::back_inserter(decision.grants), admits);
    }
    if (decision.grants.empty()) decision.refusal = fmt::format("Command {} not allowed by ACL", command);
    return decision;
}

}  // namespace fw
