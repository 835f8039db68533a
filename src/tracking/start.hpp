#pragma once
// The usage tracker's part of the start-up and of the exit.
#include "net/session_token.hpp"
#include "tracking/standins.hpp"

#include <fw/app.hpp>

#include <memory>

namespace larkspurnote {

// Builds the tracker on the runtime (it waits for the session's token), waits for it and registers its slot.
std::shared_ptr<placeholder::TrackerSlot> start_tracking(
    fw::AppHandle& app, std::shared_ptr<const SessionTokenReader> session);

// Sends the queued events before the process ends; nothing when no tracker was registered.
void flush_tracking_on_exit(fw::AppHandle& app);

}  // namespace larkspurnote
