#pragma once
// The start-up's check of the saved login with the service.
#include "account/auth.hpp"
#include "net/service.hpp"
#include "tracking/tracker_slot.hpp"

#include <fw/app.hpp>

namespace larkspurnote {

// Refreshes the saved session from the service; a failed check keeps it (the service may only be out of reach).
// Then tells the pages and gives the tracker the session's cookie, whatever the check said. True when the session
// was confirmed.
bool restore_session_on_startup(fw::AppHandle& app, const VendorService& service, AuthManager& auth,
                                TrackerSlot& tracker);

}  // namespace larkspurnote
