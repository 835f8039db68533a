#pragma once
// The framework's updater as this program adds it: its configuration, the running installation, and its requests
// sent through the service clients' HTTP client.
#include <fw/updater.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace larkspurnote {

struct AppConfig;

std::shared_ptr<fw::UpdaterTransport> make_updater_transport();

// The updater service from the built-in configuration (its key as `updater_pubkey` reads it), for the program at
// `executable` started with `args`.
std::unique_ptr<fw::UpdaterService> make_updater_service(const AppConfig& config, std::vector<std::string> args,
                                                         const std::filesystem::path& executable);

}  // namespace larkspurnote
