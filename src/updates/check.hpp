#pragma once
// The update check: the request to the vendor's update service, the updater that sends it, and what each outcome
// does to the status and the update kept for the download.
#include "base/status.hpp"
#include "updates/status.hpp"

#include <fw/app.hpp>
#include <fw/updater.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// What a check found, and the answer of check_update.
struct UpdateCheckResult {
    bool available = false;
    std::optional<std::string> version;
};
nlohmann::ordered_json to_json(const UpdateCheckResult& result);

struct UpdateCheckRequest {
    std::string url;
    std::vector<fw::UpdaterHeader> headers;  // in the order they are sent
    bool sends_cookie = false;
};

// The check's address and headers: the version, client id and application id percent-encoded in the query and as
// they are in the headers; the cookie only for a session token that is not empty.
UpdateCheckRequest update_check_request(std::string_view service_origin, std::string_view app_version,
                                        std::string_view client_id, const std::optional<std::string>& session_token,
                                        std::string_view request_id, std::int64_t unix_seconds);

// The updater, or the builder's error text, which is logged.
Outcome<fw::Updater> build_updater(const fw::UpdaterBuilder& builder);

// One check, recorded in the status and in `pending`. A check or a download already running answers the standing
// values and changes nothing. Otherwise the error text of a failed check.
Outcome<UpdateCheckResult> check_for_updates(const UpdateService& service, PendingUpdate& pending,
                                             fw::AppHandle& app);

}  // namespace larkspurnote
