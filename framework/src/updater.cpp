/*
 * Looks for a newer release over HTTP, downloads its package and hands it to installation only
 * when its minisign signature matches. UpdaterBuilder checks the whole configuration once and
 * freezes it into an UpdaterSettings, which the Updater and the Updates it finds share through a
 * shared_ptr to const. check() asks the endpoints in order and passes the reply to
 * read_release_description, which yields an Update only for a version above the running one. On
 * that Update, download() fetches and verifies the package, and install() verifies the bytes again
 * before install_package gets them. Failures detected here are thrown as UpdaterError.
 */
#include "fw/updater.hpp"

#include "minisign.hpp"
#include "updater_settings.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace fw {

namespace {

// ---- versions ----------------------------------------------------------------------------------------------------

struct SemVer {
    std::uint64_t core[3] = {0, 0, 0};
    // Views into the text given to parse_semver, which must therefore outlive the SemVer. Empty
    // means a full release.
    std::vector<std::string_view> pre_release;
};

bool is_numeric(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Keeps empty parts, so "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// callers rely on this: their identifier and number checks then refuse stray dots.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(at, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Cuts the text from the back: "1.2.3-rc.1+b5" first loses "b5", then "rc.1", and leaves "1.2.3"
// for the three numbers. Any deviation from the grammar gives nullopt, never a partly filled
// version.
std::optional<SemVer> parse_semver(std::string_view text) {
    // The build part goes first because it may contain hyphens itself: in "1.0.0+a-b" the hyphen
    // starts no pre-release. It is checked but not stored, so it plays no part in comparisons.
    const auto build_at = text.find('+');
    if (build_at != std::string_view::npos) {
        for (const auto part : split(text.substr(build_at + 1), '.')) {
            if (!is_identifier(part)) return std::nullopt;
        }
        text = text.substr(0, build_at);
    }
    SemVer version;
    const auto pre_at = text.find('-');
    if (pre_at != std::string_view::npos) {
        version.pre_release = split(text.substr(pre_at + 1), '.');
        for (const auto part : version.pre_release) {
            // Leading zeros are refused for numeric identifiers only: "rc.01" fails while "rc.0"
            // and "rc.0a" pass. compare_identifiers depends on this when it ranks numbers by
            // length.
            if (!is_identifier(part) || (is_numeric(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
        }
        text = text.substr(0, pre_at);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto part = core[i];
        if (!is_numeric(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), version.core[i]);
        // The digits are already checked, so what fails here is a number too large for 64 bits.
        if (error != std::errc{}) return std::nullopt;
    }
    return version;
}

// Numbers are compared as text, so they may have any length: "9" ranks below "10" because it is
// shorter, and equally long ones such as "10" and "12" compare digit by digit. A numeric
// identifier ranks below one with letters or hyphens.
int compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros: longer is larger
    } else if (a_numeric != b_numeric) {
        return a_numeric ? -1 : 1;
    }
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// ---- the release description -------------------------------------------------------------------------------------

[[noreturn]] void check_failed(std::string_view why) { throw UpdaterError("update check failed: " + std::string(why)); }

// A missing member, one of another type and an empty string all end in the same exception, so
// callers get a non-empty text.
std::string text_member(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
        check_failed(std::string("the release description has no ") + name);
    }
    return found->get<std::string>();
}

// The result is the key looked up in the release's "packages" object. An unsupported kind gives an
// empty view, which package_for turns into an error.
std::string_view package_key(InstallKind kind) {
    switch (kind) {
    case InstallKind::AppImage: return "appimage";
    case InstallKind::DebianPackage: return "deb";
    case InstallKind::Unsupported: break;
    }
    return {};
}

// Lets only visible ASCII through, plus blank and tab on request. Line breaks are thus refused,
// which keeps a header value on its own line. Bytes from 0x80 up fail whether char is signed or
// not. An empty text passes, so callers that need content must check for it themselves.
bool is_sendable(std::string_view text, bool allow_blank) {
    return std::all_of(text.begin(), text.end(), [allow_blank](char c) {
        return (c > 0x20 && c < 0x7f) || (allow_blank && (c == ' ' || c == '\t'));
    });
}

bool is_http_address(std::string_view url) {
    return (url.starts_with("https://") || url.starts_with("http://")) && is_sendable(url, false);
}

bool is_success(int status) { return status >= 200 && status < 300; }

}  // namespace

// Gives -1, 0 or 1 and throws when either text is no semantic version. For example 1.0.0-alpha <
// 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0, while 1.0.0+a and 1.0.0+b are equal.
int compare_versions(std::string_view a, std::string_view b) {
    const auto left = parse_semver(a);
    const auto right = parse_semver(b);
    if (!left || !right) throw UpdaterError("not a semantic version");
    for (std::size_t i = 0; i < 3; ++i) {
        if (left->core[i] != right->core[i]) return left->core[i] < right->core[i] ? -1 : 1;
    }
    // A pre-release ranks below its release; otherwise the first differing identifier decides, then the count.
    if (left->pre_release.empty() != right->pre_release.empty()) return left->pre_release.empty() ? 1 : -1;
    const auto common = std::min(left->pre_release.size(), right->pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const int order = compare_identifiers(left->pre_release[i], right->pre_release[i])) return order;
    }
    if (left->pre_release.size() == right->pre_release.size()) return 0;
    return left->pre_release.size() < right->pre_release.size() ? -1 : 1;
}

std::optional<Update> read_release_description(std::shared_ptr<const UpdaterSettings> settings,
                                               std::string_view body) {
    // Nothing of the body goes into a message (the parser's text quotes it): callers read meaning into messages.
    const auto document = nlohmann::json::parse(body, nullptr, false);
    // The parser was told not to throw, so broken JSON arrives here as a discarded value.
    if (document.is_discarded() || !document.is_object()) check_failed("the release description is not valid JSON");
    auto version = text_member(document, "version");
    if (!parse_semver(version)) check_failed("the release description's version is no semantic version");
    std::optional<std::string> notes;
    if (const auto found = document.find("notes"); found != document.end() && !found->is_null()) {
        if (!found->is_string()) check_failed("the release description's notes are no text");
        notes = found->get<std::string>();
    }
    const auto packages = document.find("packages");
    if (packages == document.end() || !packages->is_object()) check_failed("the release description has no packages");
    auto parts = std::make_shared<Update::Parts>();
    // Every package is checked, including those for other installation kinds, and before the
    // versions are compared. One malformed entry therefore fails the check even when the release
    // is not newer.
    for (const auto& [kind, package] : packages->items()) {
        if (!package.is_object()) check_failed("a package of the release description is no object");
        const auto url = text_member(package, "url");
        if (!is_http_address(url)) check_failed("a package of the release description has no http(s) address");
        parts->packages.emplace(kind, ReleasePackage{url, text_member(package, "signature")});
    }
    // An equal version counts as nothing new, and so does an older one. This has to read the
    // settings before they are moved into the parts below.
    if (compare_versions(version, settings->current_version) <= 0) return std::nullopt;
    parts->settings = std::move(settings);
    parts->version = std::move(version);
    parts->notes = std::move(notes);
    return Update(std::move(parts));
}

// ---- the check ---------------------------------------------------------------------------------------------------

Updater::Updater(std::shared_ptr<const UpdaterSettings> settings) : settings_(std::move(settings)) {}

// Only a transport error moves on to the next endpoint. Once an endpoint has replied, its reply
// decides the outcome, whether that is an update, no update or an exception.
std::optional<Update> Updater::check() const {
    std::string failure;
    for (const auto& endpoint : settings_->endpoints) {
        UpdaterTransport::Head head;
        std::string body;
        const auto error = settings_->transport->get(
            endpoint, settings_->headers,
            {[&head](const UpdaterTransport::Head& got) { head = got; },
             [&body](std::string_view piece) {
                 body.append(piece);
                 return true;
             }});
        if (error) {
            failure = "error sending request: " + *error;
            continue;  // the next endpoint may answer
        }
        // Two replies mean that there is no update: status 204, and status 200 with a body that is
        // empty or all whitespace.
        if (head.status == 204) return std::nullopt;
        if (head.status != 200) check_failed("HTTP " + std::to_string(head.status) + " " + head.reason);
        if (body.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
        return read_release_description(settings_, body);
    }
    // Reached only when no endpoint could be asked successfully; the message is that of the last
    // one. The builder refuses an empty endpoint list, so there has been at least one attempt.
    throw UpdaterError(failure);
}

// ---- the update --------------------------------------------------------------------------------------------------

Update::Update(std::shared_ptr<const Parts> parts) : parts_(std::move(parts)) {}

const std::string& Update::version() const { return parts_->version; }

const std::optional<std::string>& Update::notes() const { return parts_->notes; }

namespace {

// The reference points into the given Parts and stays valid as long as the Update holds them.
const ReleasePackage& package_for(const Update::Parts& parts) {
    const auto key = package_key(parts.settings->installation.kind);
    if (key.empty()) throw UpdaterError("unsupported installation kind");
    const auto found = parts.packages.find(key);
    if (found == parts.packages.end()) throw UpdaterError("the release offers no package for this installation kind");
    return found->second;
}

// Throws unless the signature decodes and fits exactly these bytes under the configured public
// key. The release carries the signature file as Base64, while the key file was already decoded by
// the builder.
void verify_package(const Update::Parts& parts, const ReleasePackage& release, std::string_view package) {
    const auto signature_file = decode_base64(release.signature);
    const auto mismatch = signature_file ? minisign_mismatch(parts.settings->public_key_file, *signature_file, package)
                                         : std::optional<std::string>("the signature is not Base64");
    if (mismatch) throw UpdaterError("signature verification failed: " + *mismatch);
}

}  // namespace

// Collects the whole package in memory and returns it only after its signature has been verified.
// Either callback may be empty.
std::string Update::download(const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
                             const std::function<void()>& on_finish) const {
    const auto& release = package_for(*parts_);
    std::optional<UpdaterTransport::Head> head;
    std::string package;
    // The package may live on another host: it gets none of the check's headers.
    const auto error = parts_->settings->transport->get(
        release.url, {{"Accept", "application/octet-stream"}},
        {[&head](const UpdaterTransport::Head& got) { head = got; },
         [&](std::string_view piece) {
             // The body of a refused reply is not collected. The status check after the transfer
             // reports it.
             if (!is_success(head->status)) return false;
             package.append(piece);
             if (on_chunk) on_chunk(piece.size(), head->content_length);
             return true;
         }});
    if (!head) throw UpdaterError("error sending request: " + error.value_or("no reply"));
    // Checked before the transport's error, because stopping the transfer above may itself count
    // as one; the caller should then hear the HTTP status.
    if (!is_success(head->status)) {
        throw UpdaterError("Download request failed with status: " + std::to_string(head->status) + " " + head->reason);
    }
    // Without a content length only the transport can tell that the transfer broke off.
    if (error || (head->content_length && *head->content_length != package.size())) {
        throw UpdaterError("download interrupted");
    }
    // Marks the end of the transfer, not of the verification: download() may still throw after
    // this call.
    if (on_finish) on_finish();
    verify_package(*parts_, release, package);
    return package;
}

// The bytes come from the caller, so they are verified here once more instead of relying on an
// earlier download().
void Update::install(std::string_view package) const {
    const auto& release = package_for(*parts_);
    verify_package(*parts_, release, package);
    install_package(parts_->settings->installation, package);
}

// ---- building ----------------------------------------------------------------------------------------------------

UpdaterBuilder::UpdaterBuilder(UpdaterConfig config, std::shared_ptr<UpdaterTransport> transport,
                               Installation installation, std::string current_version)
    : config_(std::move(config)),
      transport_(std::move(transport)),
      installation_(std::move(installation)),
      current_version_(std::move(current_version)) {}

// Replaces the configured endpoints, whereas header() adds to those given before and keeps
// duplicates.
UpdaterBuilder& UpdaterBuilder::endpoints(std::vector<std::string> urls) {
    config_.endpoints = std::move(urls);
    return *this;
}

UpdaterBuilder& UpdaterBuilder::header(std::string name, std::string value) {
    headers_.push_back({std::move(name), std::move(value)});
    return *this;
}

// The hook runs in Update::restart(), just before the process is replaced. A later call replaces
// the earlier hook.
UpdaterBuilder& UpdaterBuilder::on_before_exit(std::function<void()> hook) {
    before_exit_ = std::move(hook);
    return *this;
}

// Checks everything the later steps take for granted, then copies it into the shared settings.
// Later changes to the builder do not reach an Updater already built, and the builder can be used
// again.
Updater UpdaterBuilder::build() const {
    if (config_.endpoints.empty()) throw UpdaterError("the updater has no endpoint");
    for (const auto& endpoint : config_.endpoints) {
        if (!is_http_address(endpoint)) throw UpdaterError("an updater endpoint is no http(s) address");
    }
    for (const auto& [name, value] : headers_) {
        if (name.empty() || name.find(':') != std::string::npos || !is_sendable(name, false)) {
            throw UpdaterError("an updater header has an invalid name");
        }
        if (!is_sendable(value, true)) throw UpdaterError("the updater header " + name + " has an invalid value");
    }
    const auto key_file = decode_base64(config_.pubkey);
    if (!key_file || !is_minisign_public_key(*key_file)) {
        throw UpdaterError("the updater's public key is no minisign public key");
    }
    if (!parse_semver(current_version_)) throw UpdaterError("the running version is no semantic version");
    if (!transport_) throw UpdaterError("the updater has no transport");
    return Updater(std::make_shared<const UpdaterSettings>(
        UpdaterSettings{config_.endpoints, headers_, *key_file, transport_, installation_, current_version_,
                        before_exit_}));
}

UpdaterService::UpdaterService(UpdaterConfig config, std::shared_ptr<UpdaterTransport> transport,
                               Installation installation)
    : config_(std::move(config)), transport_(std::move(transport)), installation_(std::move(installation)) {}

// Puts a builder into the app's state rather than a finished updater, so its users can still
// change it. A bad configuration therefore shows at build(), not at start-up.
void UpdaterService::start(AppHandle& app) {
    app.state().manage(
        std::make_shared<UpdaterBuilder>(config_, transport_, installation_, app.package().version));
}

}  // namespace fw
