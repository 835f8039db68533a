#pragma once
// Updates of the installed program: the release description read from the update endpoint, the package fetched and
// its minisign signature checked, the package installed by the kind of installation, and the program started again.
// The release description's format is written down in framework/UPDATES.md. Every failure is an UpdaterError whose
// message never holds a request address or query.
#include "fw/app.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of a minisign public-key file
};

struct UpdaterHeader {
    std::string name;
    std::string value;
};

// The HTTP client the application hands the updater.
class UpdaterTransport {
public:
    struct Head {
        int status = 0;
        std::string reason;                           // the status's standard reason phrase
        std::optional<std::uint64_t> content_length;  // none when the reply announced none
    };
    struct Handlers {
        std::function<void(const Head&)> on_head;
        std::function<bool(std::string_view piece)> on_body;  // false stops the transfer
    };
    virtual ~UpdaterTransport() = default;
    // GET `url` with `headers` in their order. None when the exchange completed, else the client's short text of why
    // it did not (never the address).
    virtual std::optional<std::string> get(const std::string& url, const std::vector<UpdaterHeader>& headers,
                                           const Handlers& handlers) = 0;
};

class UpdaterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class InstallKind { AppImage, DebianPackage, Unsupported };

struct Installation {
    InstallKind kind = InstallKind::Unsupported;
    std::filesystem::path program;  // the AppImage file, or the installed executable
    std::vector<std::string> args;  // the arguments the process was started with, its name first
};

// An AppImage when `appimage` (the APPIMAGE variable) is set; a Debian package when `executable` lies under /usr and
// dpkg keeps a status file; anything else cannot be updated in place.
Installation detect_installation(const char* appimage, const std::filesystem::path& executable,
                                 std::vector<std::string> args);

// The package the release offers for each installation kind.
struct ReleasePackage {
    std::string url;
    std::string signature;  // Base64 of a minisign signature file
};

// Semantic-version precedence: negative, zero or positive as `a` is lower, equal or higher than `b`. Build metadata
// is ignored. Throws UpdaterError for a text that is no semantic version.
int compare_versions(std::string_view a, std::string_view b);

struct UpdaterSettings;

// An update found by a check: the handle for its download, install and the restart. Copies share nothing mutable.
class Update {
public:
    struct Parts;
    explicit Update(std::shared_ptr<const Parts> parts);

    const std::string& version() const;
    const std::optional<std::string>& notes() const;

    // Fetches the package for this installation and checks its signature against the configured key; answers the
    // package's bytes. `on_chunk` sees each piece's length and the announced length (none when the reply had none);
    // `on_finish` runs once the last piece has arrived, before the check.
    std::string download(const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
                         const std::function<void()>& on_finish) const;

    // Installs a package that `download` answered; its signature is checked again before any installer sees it.
    void install(std::string_view package) const;

    // Runs the pre-exit hook, then replaces this process by the installed program with the original arguments.
    // Returns only by throwing, when the program cannot be started.
    void restart() const;

private:
    std::shared_ptr<const Parts> parts_;
};

class Updater {
public:
    explicit Updater(std::shared_ptr<const UpdaterSettings> settings);
    // Asks the endpoint for its release description: an update only when it offers a newer version.
    std::optional<Update> check() const;

private:
    std::shared_ptr<const UpdaterSettings> settings_;
};

class UpdaterBuilder {
public:
    UpdaterBuilder(UpdaterConfig config, std::shared_ptr<UpdaterTransport> transport, Installation installation,
                   std::string current_version);

    // Replaces the configured endpoint list.
    UpdaterBuilder& endpoints(std::vector<std::string> urls);
    // Sent with the check, in the order added; never with the package download.
    UpdaterBuilder& header(std::string name, std::string value);
    // Runs before the process hands over to the installed program.
    UpdaterBuilder& on_before_exit(std::function<void()> hook);

    // Throws UpdaterError for a bad configuration: no endpoint or one that is no http(s) address, a header that
    // cannot be sent, a public key that is no minisign key, a current version that is no semantic version.
    Updater build() const;

private:
    UpdaterConfig config_;
    std::shared_ptr<UpdaterTransport> transport_;
    Installation installation_;
    std::string current_version_;
    std::vector<UpdaterHeader> headers_;
    std::function<void()> before_exit_;
};

// The updater as a framework module: once started it registers an UpdaterBuilder, made from its configuration, the
// running installation and the package's version, as a shared object; code copies it to build an updater.
class UpdaterService final : public Service {
public:
    UpdaterService(UpdaterConfig config, std::shared_ptr<UpdaterTransport> transport, Installation installation);

    std::string name() const override { return "updater"; }
    void start(AppHandle& app) override;

private:
    UpdaterConfig config_;
    std::shared_ptr<UpdaterTransport> transport_;
    Installation installation_;
};

}  // namespace fw
