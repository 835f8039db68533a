/*
 * Asks the update service whether a newer version exists and records the answer in the shared
 * update status. check_for_updates first claims the check by setting the checking flag, then
 * gathers its inputs, builds the request and runs the updater. Each return after the claim goes
 * through fail_check, record_found or record_no_update, which settle the status and broadcast it.
 * A new return path must do the same, because a checking flag left set makes later checks be
 * skipped. The found update and any downloaded package are kept in PendingUpdate, apart from the
 * status.
 */
#include "updates/check.hpp"

#include "base/debug_form.hpp"
#include "base/random_id.hpp"
#include "logging/logging.hpp"
#include "net/service.hpp"
#include "net/session_token.hpp"
#include "net/url_codec.hpp"
#include "settings/settings.hpp"
#include "updates/clock.hpp"

#include <fmt/format.h>

#include <array>

namespace larkspurnote {

namespace {

constexpr std::string_view kUpdatesCheckLog = "larkspurnote_lib::update";
constexpr std::string_view kCheckPath = "/api/clipboard/checkupdate";
constexpr std::string_view kPlatform = "linux-x64";
constexpr std::string_view kChannel = "stable";
// Goes as it stands into the QV-App-Id header but percent-encoded into the query, where braces are
// not valid characters.
constexpr std::string_view kAppId = "{5E7F2A94-B6C3-4D57-8E1A-3C94F6B7D215}";
constexpr std::string_view kBuildTime = "1788254287";

// Errors of the updater that mean the service had nothing to offer.
bool says_no_update(std::string_view message) {
    // Matched case-sensitively anywhere in the message: "status 204 No Content" counts as no
    // update, while "connection refused" matches nothing and is reported as a failed check.
    constexpr std::array<std::string_view, 4> kNoUpdateTexts = {"204", "No Content", "the response was empty",
                                                                 "expected value"};
    for (const auto text : kNoUpdateTexts) {
        if (message.find(text) != std::string_view::npos) return true;
    }
    return false;
}

// Values taken out of the application state for one check, so that the request is built from a
// fixed set even if the settings change meanwhile.
struct CheckInputs {
    std::string client_id;
    std::optional<std::string> session_token;
    std::string service_origin;
    fw::UpdaterBuilder builder;
};

Outcome<CheckInputs> read_check_inputs(fw::AppHandle& app) {
    auto settings = app.state().try_get<SettingsState>();
    auto service = app.state().try_get<VendorService>();
    auto builder = app.state().try_get<fw::UpdaterBuilder>();
    // These three are required. The session token reader below is optional: without it the check
    // goes out without a cookie, as for a logged-out user.
    if (!settings || !service || !builder) return Outcome<CheckInputs>::failure("the updater is not set up");
    auto session = app.state().try_get<SessionTokenReader>();
    // The builder is copied, so the endpoint, headers and exit hook set for this check are applied
    // to the copy held in CheckInputs.
    return Outcome<CheckInputs>::success({settings->read([](const Settings& s) { return s.client_id; }),
                                          session ? session->session_token() : std::nullopt, service->origin,
                                          *builder});
}

Outcome<UpdateCheckResult> fail_check(const UpdateService& service, fw::AppHandle& app, std::string message,
                                      std::optional<std::int64_t> check_time) {
    // Only the checking flag, the error and possibly the time change. An update found by an
    // earlier check stays listed as available after a failed one.
    service.status.change([&](UpdateStatusHandle::Cell& cell) {
        cell.status.checking = false;
        cell.status.error = message;
        // Callers pass no time when the failure came before the service was asked; last_check_at
        // then keeps its earlier value.
        if (check_time) cell.status.last_check_at = *check_time;
    });
    broadcast_update_status(service, app);
    return Outcome<UpdateCheckResult>::failure(std::move(message));
}

Outcome<UpdateCheckResult> record_found(const UpdateService& service, PendingUpdate& pending, fw::AppHandle& app,
                                        fw::Update update, std::int64_t check_time) {
    const std::string running = app.package().version;
    log_info(kUpdatesCheckLog, "[Update] Update available: v{} (current: v{})", update.version(), running);
    // Must be read before the status is changed below, which overwrites the version it is compared
    // with.
    const auto previous = update_status_snapshot(service).version;
    // With "1.4.0" recorded and "1.5.0" found, the cached package is dropped and the download
    // fields are reset. Finding "1.5.0" again keeps both, so a finished download need not be
    // repeated. No recorded version counts as a change.
    const bool changed = !previous || *previous != update.version();
    if (changed) {
        pending.package_bytes.with([](auto& bytes) { bytes.reset(); });
        log_info(kUpdatesCheckLog, "[Update] Version changed ({} → {}), cleared stale download cache", debug_form(previous),
                 update.version());
    }
    service.status.change([&](UpdateStatusHandle::Cell& cell) {
        auto& status = cell.status;
        status.checking = false;
        status.available = true;
        status.version = update.version();
        status.last_check_at = check_time;
        status.release_notes = update.notes();
        status.error.reset();
        if (changed) {
            status.downloading = false;
            status.downloaded = false;
            status.total_bytes.reset();
            status.progress = 0.0;
            status.downloaded_bytes = 0;
        }
    });
    broadcast_update_status(service, app);
    // Takes its copy of the version before update is moved into the pending slot on the next step.
    UpdateCheckResult result{true, update.version()};
    pending.update.with([&](auto& slot) { slot = std::move(update); });
    return Outcome<UpdateCheckResult>::success(std::move(result));
}

Outcome<UpdateCheckResult> record_no_update(const UpdateService& service, PendingUpdate& pending, fw::AppHandle& app,
                                            std::int64_t check_time) {
    service.status.change([&](UpdateStatusHandle::Cell& cell) {
        // Replaces the whole status, so no error, version or download progress survives from an
        // earlier check. With the version gone, a later find counts as changed even if it is the
        // same release.
        cell.status = UpdateStatus{};
        cell.status.last_check_at = check_time;
    });
    // The package and the update go together, so nothing remains to install once the service
    // offers no update.
    pending.package_bytes.with([](auto& bytes) { bytes.reset(); });
    pending.update.with([](auto& update) { update.reset(); });
    broadcast_update_status(service, app);
    return Outcome<UpdateCheckResult>::success({false, std::nullopt});
}

}  // namespace

nlohmann::ordered_json to_json(const UpdateCheckResult& result) {
    nlohmann::ordered_json json;
    json["available"] = result.available;
    // An absent version is written as null, so the key is present in both cases.
    json["version"] = result.version ? nlohmann::ordered_json(*result.version) : nlohmann::ordered_json(nullptr);
    return json;
}

UpdateCheckRequest update_check_request(std::string_view service_origin, std::string_view app_version,
                                        std::string_view client_id, const std::optional<std::string>& session_token,
                                        std::string_view request_id, std::int64_t unix_seconds) {
    UpdateCheckRequest request;
    // With the platform linux-x64 the feed is Larkspurnote-linux-x64.yml, and the path becomes
    // /api/clipboard/checkupdate/linux-x64/Larkspurnote-linux-x64.yml. The check path starts with
    // a slash, so service_origin should come without a trailing one.
    const std::string feed = fmt::format("Larkspurnote-{}.yml", kPlatform);
    request.url = fmt::format("{}{}/{}/{}?version={}&channel={}&client_id={}&app_id={}&build_time={}", service_origin,
                              kCheckPath, kPlatform, feed, percent_encode(app_version), kChannel,
                              percent_encode(client_id), percent_encode(kAppId), kBuildTime);
    // Repeats the query's version, channel, client id, app id and build time without
    // percent-encoding. The request id and the timestamp are sent only here.
    request.headers = {
        {"QV-Client-Id", std::string(client_id)},
        {"QV-Version", std::string(app_version)},
        {"QV-Channel", std::string(kChannel)},
        {"QV-App-Id", std::string(kAppId)},
        {"QV-Build-Time", std::string(kBuildTime)},
        {"QV-Request-Id", std::string(request_id)},
        {"QV-Timestamp", std::to_string(unix_seconds)},
        {"User-Agent", fmt::format("TollmereVoice/{}", app_version)},
    };
    // An empty token is treated like a missing one, so no Cookie header with an empty session id
    // is sent.
    if (session_token && !session_token->empty()) {
        request.headers.push_back({"Cookie", "session_id=" + *session_token});
        request.sends_cookie = true;
    }
    return request;
}

// Turns an exception from the build into a failed Outcome, so the caller can end the check through
// fail_check.
Outcome<fw::Updater> build_updater(const fw::UpdaterBuilder& builder) {
    try {
        return Outcome<fw::Updater>::success(builder.build());
    } catch (const std::exception& error) {
        log_error(kUpdatesCheckLog, "[Update] Failed to build updater: {}", error.what());
        return Outcome<fw::Updater>::failure(error.what());
    }
}

Outcome<UpdateCheckResult> check_for_updates(const UpdateService& service, PendingUpdate& pending,
                                             fw::AppHandle& app) {
    UpdateStatus standing;
    // The test and the setting of the flag share one change call; split into a read and a later
    // write, two callers could both find the status idle and start a check.
    const bool started = service.status
                             .change([&](UpdateStatusHandle::Cell& cell) {
                                 // Copied before the decision, so a skipped call can log and
                                 // return the values that made it stop.
                                 standing = cell.status;
                                 if (standing.checking || standing.downloading) return false;
                                 cell.status.checking = true;
                                 cell.status.error.reset();
                                 return true;
                             })
                             .has_value();
    if (!started) {
        log_info(kUpdatesCheckLog, "[Update] Skipping check — already in progress (checking={}, downloading={})",
                 standing.checking, standing.downloading);
        // A skipped check is a success carrying the last known result: while 1.5.0 is downloading,
        // the caller gets whatever availability and version the status holds for it.
        return Outcome<UpdateCheckResult>::success({standing.available, standing.version});
    }
    // Sent before the request, so that listeners can learn of the running check while the service
    // is still being asked.
    broadcast_update_status(service, app);

    auto inputs = read_check_inputs(app);
    if (inputs.failed()) return fail_check(service, app, inputs.error(), std::nullopt);
    // The names refer to the members inside inputs, which must therefore stay alive, and the calls
    // on builder below change that copy in place.
    auto& [client_id, session_token, origin, builder] = inputs.value();
    const std::string running = app.package().version;
    const auto request = update_check_request(origin, running, client_id, session_token, new_uuid_v4(),
                                              service.clock->unix_seconds());
    log_info(kUpdatesCheckLog, "[Update] Checking for updates...");
    log_info(kUpdatesCheckLog, "[Update]   Current version: v{}", running);
    log_info(kUpdatesCheckLog, "[Update]   Platform: {}", kPlatform);
    log_info(kUpdatesCheckLog, "[Update]   Client ID: {}", client_id);
    // Logs only whether a cookie is attached, never the token itself.
    log_info(kUpdatesCheckLog, "[Update]   Session cookie: {}", request.sends_cookie ? "attached" : "none (logged out)");

    builder.endpoints({request.url});
    for (const auto& [name, value] : request.headers) builder.header(name, value);
    builder.on_before_exit(service.before_exit);
    auto updater = build_updater(builder);
    if (updater.failed()) return fail_check(service, app, updater.error(), std::nullopt);

    // Taken before the request, so last_check_at tells when the check began, however long the
    // answer takes. Failures from the service use it too.
    const std::int64_t check_time = service.clock->unix_seconds();
    std::optional<fw::Update> found;
    try {
        found = updater.value().check();
    } catch (const std::exception& error) {
        const std::string message = error.what();
        // The updater can report a lack of updates as an exception. Only messages that do not
        // match the known texts are treated as errors; the others end like an empty result.
        if (!says_no_update(message)) {
            log_error(kUpdatesCheckLog, "[Update] Check failed: {}", message);
            return fail_check(service, app, message, check_time);
        }
        log_info(kUpdatesCheckLog, "[Update] No update available (server returned 204 No Content)");
        return record_no_update(service, pending, app, check_time);
    }
    // An empty result without an exception is the other way to learn that nothing newer exists,
    // and it clears the pending update in the same way.
    if (found) return record_found(service, pending, app, std::move(*found), check_time);
    log_info(kUpdatesCheckLog, "[Update] Already up to date (v{})", running);
    return record_no_update(service, pending, app, check_time);
}

}  // namespace larkspurnote
