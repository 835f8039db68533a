/*
 * Asks the service about the stored login again and rebuilds the session from its answer, keeping
 * the saved id and provider. The new record is saved first and then replaces the session in
 * memory; the tracker is reset last, from whatever session memory then holds.
 */
#include "account/session_check.hpp"

#include "logging/logging.hpp"

namespace larkspurnote {

namespace {

constexpr std::string_view kAccountSessionCheckLog = "larkspurnote_lib::auth";

bool confirm_saved_session(const VendorService& service, AuthManager& auth) {
    const auto saved = auth.session();
    if (!saved) return false;
    const auto user = check_is_login(service, saved->session_id);
    // A failed check returns before anything is written, so the stored session and the one in
    // memory stay as they were.
    if (user.failed()) {
        log_warn(kAccountSessionCheckLog, "[Auth] Session validation failed: {}", user.error());
        return false;
    }
    AuthSession confirmed{saved->session_id, user.value().mirel_id, user.value().email, user.value().user_name,
                          saved->provider};
    (void)save_auth_session(auth.data_dir(), confirmed);  // the session in memory still holds for this run
    auth.replace_session(std::move(confirmed));
    return true;
}

}  // namespace

bool restore_session_on_startup(fw::AppHandle& app, const VendorService& service, AuthManager& auth,
                                TrackerSlot& tracker) {
    const bool valid = confirm_saved_session(service, auth);
    try {
        emit_auth_changed(app);
    } catch (const std::exception&) {
        // the pages ask again on their own schedule
    }
    reset_tracker_session(tracker, auth.session_token());
    return valid;
}

}  // namespace larkspurnote
