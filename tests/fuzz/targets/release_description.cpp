// The update check's release description and the minisign texts behind the package check. Fields: the release
// description, the package's bytes, the public-key file, a signature file. Beyond not crashing: an update is only
// ever offered for a newer version, a package passes only with a signature that vouches for it and for nothing
// else, and Base64 read back is the bytes written.
#include "base/base64.hpp"
#include "fuzz_input.hpp"
#include "minisign.hpp"
#include "updater_settings.hpp"

namespace {

using namespace larkspurnote;

constexpr std::string_view kRunningVersion = "1.5.0";

// Answers every request with the package's bytes.
class PackageTransport final : public fw::UpdaterTransport {
public:
    explicit PackageTransport(std::string_view package) : package_(package) {}
    std::optional<std::string> get(const std::string&, const std::vector<fw::UpdaterHeader>&,
                                   const Handlers& handlers) override {
        handlers.on_head(Head{200, "OK", package_.size()});
        if (!package_.empty()) handlers.on_body(package_);
        return std::nullopt;
    }

private:
    std::string_view package_;
};

// Whether the signature vouches for the package under the key, and then for no other bytes.
bool vouches(std::string_view key_file, std::string_view signature_file, std::string_view package) {
    if (fw::minisign_mismatch(key_file, signature_file, package)) return false;
    std::string other(package);
    if (other.empty()) {
        other.push_back('\0');
    } else {
        other.back() = static_cast<char>(other.back() ^ 1);
    }
    fuzz::require(fw::minisign_mismatch(key_file, signature_file, other).has_value(),
                  "a signature vouches for no other bytes");
    return true;
}

void check_release(std::string_view body, std::string_view package, std::string_view key_file) {
    auto settings = std::make_shared<fw::UpdaterSettings>();
    settings->public_key_file = std::string(key_file);
    settings->transport = std::make_shared<PackageTransport>(package);
    settings->installation.kind = fw::InstallKind::AppImage;
    settings->current_version = std::string(kRunningVersion);
    std::optional<fw::Update> update;
    try {
        update = fw::read_release_description(settings, body);
    } catch (const fw::UpdaterError&) {
        return;
    }
    if (!update) return;
    fuzz::require(fw::compare_versions(update->version(), kRunningVersion) > 0, "an update is newer",
                  update->version());
    std::string downloaded;
    try {
        downloaded = update->download({}, {});
    } catch (const fw::UpdaterError&) {
        return;
    }
    fuzz::require(downloaded == package, "the package is the bytes fetched");
    fuzz::require(fw::is_minisign_public_key(key_file), "a package passed with a key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FuzzFields fields(data, size);
    check_release(fields[0], fields[1], fields[2]);
    (void)vouches(fields[2], fields[3], fields[1]);

    const auto decoded = fw::decode_base64(fields[3]);
    if (decoded) fuzz::require(decoded->size() <= fields[3].size() / 4 * 3, "Base64 decodes to at most 3 of 4");
    if (!fields[1].empty()) {
        fuzz::require(fw::decode_base64(base64_encode(fields[1])) == fields[1], "Base64 reads back as written");
    }
    return 0;
}
