#pragma once
// Stand-ins for the updater until its module lands. Each keeps the signature the updater will have and only says,
// once, that updates are not available; none pretends to succeed. The shared objects live in the namespace
// placeholder: a command still naming one answers "state not managed" once the real object is registered.
#include "base/status.hpp"

#include <fw/app.hpp>

#include <optional>
#include <string>

namespace larkspurnote {

namespace placeholder {
struct UpdateService {};
struct PendingUpdate {};
}  // namespace placeholder

void run_update_schedule(fw::AppHandle& app);

// What the tray reads of the updater's status: whether a package is downloaded and ready, and its version.
struct UpdateStatus {
    bool downloaded = false;
    std::optional<std::string> version;
};
UpdateStatus update_status_snapshot(const placeholder::UpdateService& updates);
// Installs the downloaded update and restarts; answers the error text when it cannot.
Status install_downloaded_update(placeholder::UpdateService& updates, fw::AppHandle& app);

}  // namespace larkspurnote
