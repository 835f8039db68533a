#pragma once
// Sign-in through the browser and the deep link that completes it, and sign-out: the sign-in address with its
// temporary cookie, the callback's code exchange, the task a deep link starts, and what sign-out resets.
#include "account/auth.hpp"
#include "base/status.hpp"
#include "net/service.hpp"
#include "tracking/tracker_slot.hpp"

#include <fw/app.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

// Hands an address to the desktop's browser; none once it was handed on, else why not.
using UrlOpener = std::function<std::optional<std::string>(const std::string& url)>;

// What the sign-in commands reach beyond the account: the service and the browser.
struct SignInServices {
    VendorService service;
    UrlOpener open_url;
};

// Throws std::logic_error when the account's start-up did not register them.
const SignInServices& sign_in_services(fw::AppHandle& app);

inline constexpr std::string_view kSignInCallbackPath = "/adb2c/api/auth";
inline constexpr std::string_view kNoSignInInProgress =
    "No sign-in in progress \xE2\x80\x94 start the sign-in again from Settings.";

// Asks the service for the provider's sign-in address and keeps the sign-in pending with the temporary cookie the
// reply set. The address to open, always http(s).
Outcome<std::string> start_login(const VendorService& service, AuthManager& auth, const std::string& provider);

enum class CallbackResult {
    SignedIn,
    NotACallback,  // a link of our scheme with another path: left alone
};

// Completes the pending sign-in with the callback URL's code: exchanges it for the final session, checks, saves
// and installs that session. A code is only exchanged for a sign-in started in this run.
Outcome<CallbackResult> handle_auth_deep_link(const VendorService& service, AuthManager& auth,
                                              const std::string& url);

// The task one deep link starts: the callback, then the settings window in every case, and after a sign-in the
// broadcast, the tracker's new session and the login event.
void complete_deep_link_login(fw::AppHandle& app, AuthManager& auth, TrackerSlot& tracker,
                              const VendorService& service, const std::string& url,
                              const std::function<void()>& open_settings);

// Forgets the session here (the service is not told) after the last events left with it; the pending sign-in,
// the sync password and keys and the sync switch stay. Fails only when the broadcast fails.
Status sign_out(fw::AppHandle& app, AuthManager& auth, TrackerSlot& tracker);

}  // namespace larkspurnote
