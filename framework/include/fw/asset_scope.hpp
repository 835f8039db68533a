#pragma once
// Which local files pages may load through the asset protocol: folders given as "<base>/**" patterns, where the
// base may start with a variable ("$HOME/Movies/**"). Matching is on real paths: every base is resolved with
// realpath when a file is checked, so folders created later count and symlinks cannot lead out of a folder.
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace fw {

class AssetScope {
public:
    // `variables` maps "$NAME" to a directory. Throws std::invalid_argument for a pattern that is not
    // "<absolute or $VARIABLE base>/**", has other wildcards, or names an unknown variable.
    AssetScope(std::span<const std::string> allow, std::span<const std::string> deny,
               const std::map<std::string, std::string>& variables);

    // Whether a file, given by its real path, lies below an allowed folder and below no denied one.
    bool allows(const std::filesystem::path& real_path) const;

private:
    std::vector<std::filesystem::path> allow_;  // bases as configured, resolved at each check
    std::vector<std::filesystem::path> deny_;
};

}  // namespace fw
