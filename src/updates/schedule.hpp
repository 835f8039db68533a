#pragma once
// The periodic check: ten seconds after start, then every half hour; a newer version it finds is downloaded at once
// so that the tray can offer the restart. Installing always waits for the user.
#include "updates/status.hpp"

#include <fw/app.hpp>

#include <chrono>

namespace larkspurnote {

inline constexpr std::chrono::seconds kFirstUpdateCheckDelay{10};
inline constexpr std::chrono::seconds kUpdateCheckInterval{1800};

// Runs until the service's clock is stopped (the system clock never is). Ticks missed while a check ran long or the
// machine slept are not made up.
void run_update_schedule(const UpdateService& service, PendingUpdate& pending, fw::AppHandle& app);

// One round: the check, then the download of what it found unless that is older than the running version.
void silent_update_check(const UpdateService& service, PendingUpdate& pending, fw::AppHandle& app);

}  // namespace larkspurnote
