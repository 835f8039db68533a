#pragma once
// The found update's package: fetched into memory with its progress in the status, then installed and the program
// started again.
#include "base/status.hpp"
#include "updates/status.hpp"

#include <fw/app.hpp>

namespace larkspurnote {

// Downloads the package of the update the last check found; true as well when it is downloaded already. Otherwise
// the error text.
Outcome<bool> download_pending_update(const UpdateService& service, PendingUpdate& pending, fw::AppHandle& app);

// Installs the downloaded package and restarts the program; returns only with the error text when it cannot.
Status install_downloaded_update(const UpdateService& service, PendingUpdate& pending, fw::AppHandle& app);

}  // namespace larkspurnote
