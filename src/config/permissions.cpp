/*
 * Builds the tables for the framework's permission check from two JSON texts. One text becomes a
 * table of manifests by key, the other a capability that lists windows, webviews and permissions.
 * builtin_grant_tables takes the manifests from its caller, parses the built-in capability itself
 * and has the framework expand it through them. Malformed text ends in a std::runtime_error.
 */
#include "config/permissions.hpp"

#include "config/embedded.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace larkspurnote {
namespace {

using nlohmann::json;

json parse_object(std::string_view json_text, std::string_view what) {
    json root = json::parse(json_text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) throw std::runtime_error(fmt::format("{} is not a JSON object", what));
    return root;
}

}  // namespace

fw::ManifestTable parse_permission_manifests(std::string_view json_text) {
    const json root = parse_object(json_text, "permission manifests");
    fw::ManifestTable table;
    for (const auto& [key, entry] : root.items()) {
        try {
            const auto commands = entry.at("commands").get<std::vector<std::string>>();
            // Aliases may be left out and then count as empty, but a value of the wrong type still
            // throws; the other two keys are required.
            const auto aliases = entry.value("aliases", std::map<std::string, std::string>{});
            auto members = entry.at("default").get<std::vector<std::string>>();
            table.emplace(key, fw::make_manifest(commands, aliases, std::move(members)));
        } catch (const std::exception& error) {
            // Catching std::exception rather than the JSON type puts the manifest's key on errors
            // from make_manifest as well.
            throw std::runtime_error(fmt::format("permission manifest {}: {}", key, error.what()));
        }
    }
    return table;
}

fw::Capability parse_capability(std::string_view json_text) {
    const json root = parse_object(json_text, "capability");
    try {
        fw::Capability capability;
        capability.context.local = root.at("local").get<bool>();
        // The remote key is read, and required, just when local is false; otherwise url_pattern
        // keeps its default.
        if (!capability.context.local) capability.context.url_pattern = root.at("remote").get<std::string>();
        capability.windows = root.at("windows").get<std::vector<std::string>>();
        capability.webviews = root.at("webviews").get<std::vector<std::string>>();
        capability.permissions = root.at("permissions").get<std::vector<std::string>>();
        return capability;
    } catch (const json::exception& error) {
        throw std::runtime_error(fmt::format("capability: {}", error.what()));
    }
}

fw::ManifestTable builtin_permission_manifests() {
    return parse_permission_manifests(embedded_config::permissions_json());
}

fw::Capability app_capability() { return parse_capability(embedded_config::capability_json()); }

fw::GrantTables builtin_grant_tables(const fw::ManifestTable& manifests) {
    const fw::Capability capabilities[] = {app_capability()};
    return fw::resolve_capabilities(manifests, capabilities);
}

}  // namespace larkspurnote
