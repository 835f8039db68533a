#pragma once
// The usage tracker's part of the start-up and of the exit.
#include "net/service.hpp"
#include "net/session_token.hpp"
#include "tracking/tracker_slot.hpp"

#include <fw/app.hpp>

#include <memory>

namespace larkspurnote {

// Builds the tracker for the saved login on the runtime, waits for it and registers its slot.
std::shared_ptr<TrackerSlot> start_tracking(fw::AppHandle& app, const VendorService& service,
                                            std::shared_ptr<const SessionTokenReader> session);

// Sends the queued events before the process ends; nothing when no tracker was registered.
void flush_tracking_on_exit(fw::AppHandle& app);

}  // namespace larkspurnote
