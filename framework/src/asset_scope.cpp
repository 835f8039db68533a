/*
 * Turns allow and deny patterns into base directories once, at construction, and then answers
 * whether a resolved path lies under them. A malformed pattern throws out of the constructor
 * instead of quietly matching nothing. The bases are resolved anew on each query, so a directory
 * created later or a symlink that now points elsewhere is taken into account. Callers must pass a
 * path that is already canonical, because just the base side is resolved here.
 */
#include "fw/asset_scope.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace fw {
namespace {

constexpr std::string_view kAnyDepth = "/**";

std::filesystem::path base_of(const std::string& pattern, const std::map<std::string, std::string>& variables) {
    if (!pattern.ends_with(kAnyDepth)) {
        throw std::invalid_argument(fmt::format("asset scope pattern must end in /**: {}", pattern));
    }
    std::string base = pattern.substr(0, pattern.size() - kAnyDepth.size());
    if (base.find_first_of("*?[") != std::string::npos) {
        throw std::invalid_argument(fmt::format("asset scope pattern has wildcards before /**: {}", pattern));
    }
    if (base.starts_with('$')) {
        const auto slash = base.find('/');
        const auto name = base.substr(0, slash);
        const auto value = variables.find(name);
        if (value == variables.end() || value->second.empty()) {
            throw std::invalid_argument(fmt::format("asset scope pattern names an unknown variable: {}", pattern));
        }
        base = value->second + (slash == std::string::npos ? "" : base.substr(slash));
    }
    if (!base.starts_with('/')) throw std::invalid_argument(fmt::format("asset scope pattern is relative: {}", pattern));
    return base;
}

std::vector<std::filesystem::path> bases_of(std::span<const std::string> patterns,
                                            const std::map<std::string, std::string>& variables) {
    std::vector<std::filesystem::path> bases;
    for (const auto& pattern : patterns) bases.push_back(base_of(pattern, variables));
    return bases;
}

// Whether real_path lies strictly below the real path of base; a base that does not resolve holds nothing.
bool below(const std::filesystem::path& base, const std::filesystem::path& real_path) {
    std::error_code error;
    const auto real_base = std::filesystem::canonical(base, error);
    if (error) return false;
    // Compares whole path components, so base "/a/b" holds "/a/b/c" but not "/a/bc". A path equal
    // to the base ends together with it and is not held.
    auto [base_end, path_at] = std::mismatch(real_base.begin(), real_base.end(), real_path.begin(), real_path.end());
    return base_end == real_base.end() && path_at != real_path.end();
}

}  // namespace

AssetScope::AssetScope(std::span<const std::string> allow, std::span<const std::string> deny,
                       const std::map<std::string, std::string>& variables)
    : allow_(bases_of(allow, variables)), deny_(bases_of(deny, variables)) {}

bool AssetScope::allows(const std::filesystem::path& real_path) const {
    auto holds = [&](const std::filesystem::path& base) { return below(base, real_path); };
    // A deny match wins over any allow match, and an empty allow list permits nothing.
    return std::any_of(allow_.begin(), allow_.end(), holds) && std::none_of(deny_.begin(), deny_.end(), holds);
}

}  // namespace fw
