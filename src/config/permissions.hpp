#pragma once
// Which of the framework's own commands the application's windows may call: the permission manifests and the
// application's capability (config/permissions.json, config/capability.json, compiled in) and the grant tables
// the capability expands into.
#include <fw/permissions.hpp>

#include <string_view>

namespace larkspurnote {

// Parse the texts; throw std::runtime_error on malformed data.
fw::ManifestTable parse_permission_manifests(std::string_view json_text);
fw::Capability parse_capability(std::string_view json_text);

fw::ManifestTable builtin_permission_manifests();
fw::Capability app_capability();

// The application capability expanded through the manifests: what the framework's check consults.
fw::GrantTables builtin_grant_tables(const fw::ManifestTable& manifests);

}  // namespace larkspurnote
