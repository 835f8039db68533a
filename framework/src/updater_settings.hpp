#pragma once
// What a built updater and the updates it finds share: fixed once the builder has checked it.
#include "fw/updater.hpp"

namespace fw {

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::vector<UpdaterHeader> headers;
    std::string public_key_file;  // the key file's text, decoded from the configuration
    std::shared_ptr<UpdaterTransport> transport;
    Installation installation;
    std::string current_version;
    std::function<void()> before_exit;
};

struct Update::Parts {
    std::shared_ptr<const UpdaterSettings> settings;
    std::string version;
    std::optional<std::string> notes;
    std::map<std::string, ReleasePackage, std::less<>> packages;  // by installation kind: "appimage", "deb"
};

// The update a release description offers; none when it offers nothing newer. Throws UpdaterError when the text is
// no release description.
std::optional<Update> read_release_description(std::shared_ptr<const UpdaterSettings> settings, std::string_view body);

// Writes the verified package in place of the running installation.
void install_package(const Installation& installation, std::string_view package);

}  // namespace fw
