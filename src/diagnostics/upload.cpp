/*
 * Runs one diagnostics upload as a straight line of steps, each needing the result of the one
 * before: find the log folder, build the archive in memory, ask for an upload address, store the
 * archive there, submit a record naming it, and file the crash reports away. The first failing
 * step ends the run with a text that names the step. UploadRun carries the progress messages and
 * the shared failure path, while file work goes through run_blocking. Nothing is retried here.
 */
#include "diagnostics/upload.hpp"

#include "base/debug_form.hpp"
#include "base/digest.hpp"
#include "base/random_id.hpp"
#include "base/text.hpp"
#include "diagnostics/bundle.hpp"
#include "diagnostics/feedback_reply.hpp"
#include "logging/logging.hpp"
#include "net/http_client.hpp"
#include "net/service.hpp"
#include "net/status_text.hpp"

#include <fw/runtime.hpp>

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <system_error>

namespace larkspurnote {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDiagnosticsUploadLog = "larkspurnote_lib::diagnostics";
// Part of the hashed text in diagnostics_instance_id, so changing it gives every named machine a
// new id.
constexpr std::string_view kInstanceSalt = "mosswick-tally-r3q8z";
constexpr std::chrono::seconds kFeedbackTimeout{60};
constexpr std::chrono::seconds kBlobTimeout{120};

using Json = nlohmann::ordered_json;

// One request to the feedback service: its reply envelope read when the HTTP answer is a success.
template <typename Data>
Outcome<std::optional<Data>> feedback_exchange(const HttpClient& client, const HttpRequest& request,
                                               Outcome<std::optional<Data>> (*read_reply)(std::string_view)) {
    using Result = Outcome<std::optional<Data>>;
    // There are three ways to fail, checked in order: no reply at all, an HTTP status outside 200
    // to 299, and an envelope the reader turns down. The reply may be touched only once the error
    // is ruled out.
    const auto sent = client.send(request);
    if (sent.error) return Result::failure(sent.error->text);
    const int http_status = sent.reply->head.status;
    if (http_status < 200 || http_status > 299) return Result::failure("HTTP " + status_text(http_status));
    return read_reply(sent.reply->body);
}

// The feedback service's header set: the session's cookie when there is one that can be sent, then the service's
// own identification.
Outcome<HttpHeaders> feedback_headers(const DiagnosticsUploadContext& context) {
    const std::string user_agent = service_user_agent(context.app_version);
    // A bad User-Agent stops the upload, since the header is always sent. A cookie that cannot be
    // a header value is merely left out below, and the request goes without it.
    if (!is_valid_header_value(user_agent)) {
        return Outcome<HttpHeaders>::failure("HTTP client error: invalid header value for User-Agent");
    }
    HttpHeaders headers;
    if (context.session_token) {
        std::string cookie = "session_id=" + *context.session_token;
        if (is_valid_header_value(cookie)) headers.push_back({"Cookie", std::move(cookie)});
    }
    headers.push_back({"User-Agent", user_agent});
    for (auto& header : service_identity_headers(context.app_version)) headers.push_back(std::move(header));
    return Outcome<HttpHeaders>::success(std::move(headers));
}

Json feedback_submission(const DiagnosticsUploadContext& context, const std::string& message,
                         const std::string& blob_path, const DiagnosticsBundle& bundle) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The session_id is a new random id for each record; the signed-in session travels as
    // user_session_id, null when there is none. An empty message is replaced by a fixed
    // description, and created_at counts whole seconds since the epoch.
    return Json{
        {"feedback_type", "debug_log"},
        {"session_id", new_uuid_v4()},
        {"description", message.empty() ? std::string("Diagnostics upload") : message},
        {"blob_path", blob_path},
        {"file_format", "zip"},
        {"app_id", "larkspurnote"},
        {"client_id", diagnostics_instance_id(context.sources.host_name ? context.sources.host_name() : std::nullopt)},
        {"created_at", std::chrono::duration_cast<std::chrono::seconds>(now).count()},
        {"crash_count", bundle.crash_count},
        {"log_file_count", bundle.log_file_count},
        {"user_session_id", context.session_token ? Json(*context.session_token) : Json(nullptr)},
    };
}

// Every failure is left alone: a report not moved travels again with the next archive.
void file_sent_crash_reports(const fs::path& crash_dir, const std::vector<std::string>& names) {
    if (names.empty()) return;
    const fs::path sent_dir = crash_dir / "sent";
    std::error_code ignored;
    fs::create_directories(sent_dir, ignored);
    // The one error code is overwritten by each rename and never read, so a failed move does not
    // keep the later names from being tried.
    for (const auto& name : names) fs::rename(crash_dir / name, sent_dir / name, ignored);
}

// Callers pass jobs that refer to their own local variables and use the results straight
// afterwards, so this must not return before the job has ended. A replacement set in the context
// has to keep to that too.
void run_blocking(const DiagnosticsUploadContext& context, const std::function<void()>& job) {
    if (context.run_blocking) {
        context.run_blocking(job);
    } else {
        fw::spawn_blocking(job).get();
    }
}

// Holds only a reference to the context, which must therefore outlive the run.
class UploadRun {
public:
    explicit UploadRun(const DiagnosticsUploadContext& context) : context_(context) {}

    // Progress is optional: with no callback nothing happens, and a standard exception from the
    // callback is dropped so that it cannot break off the upload.
    void emit(Json payload) const {
        if (!context_.emit_progress) return;
        try {
            context_.emit_progress(payload);
        } catch (const std::exception&) {  // no window to tell is no reason to stop
        }
    }
    void stage(std::string_view name) const { emit(Json{{"stage", name}}); }

    // The text is used three times, for the log, the page's progress event and the returned
    // outcome, and is moved only in the last.
    Outcome<DiagnosticsUploadResult> fail(std::string error) const {
        log_warn(kDiagnosticsUploadLog, "[Diagnostics] upload failed: {}", error);
        emit(Json{{"stage", "failed"}, {"error", error}});
        return Outcome<DiagnosticsUploadResult>::failure(std::move(error));
    }

private:
    const DiagnosticsUploadContext& context_;
};

}  // namespace

DiagnosticsSources system_diagnostics_sources(fs::path log_folder) {
    // The folder is moved into the function object, so the sources do not depend on the caller's
    // path staying alive.
    return {[log_folder = std::move(log_folder)] { return Outcome<fs::path>::success(log_folder); },
            []() -> std::optional<std::string> {
                std::array<char, 256> name{};
                // One byte less than the buffer is offered. The array starts zeroed, so its last
                // byte stays zero and the name is terminated even if it was cut at 255 bytes.
                if (::gethostname(name.data(), name.size() - 1) != 0) return std::nullopt;
                return std::string(name.data());
            }};
}

std::string diagnostics_instance_id(const std::optional<std::string>& host_name) {
    if (host_name && !host_name->empty() && is_valid_utf8(*host_name)) {
        // The first 16 of the 64 hex digits are kept, which makes an id of 21 characters. The same
        // host name gives the same id on each run.
        return "inst-" + sha256_hex(std::string(kInstanceSalt) + *host_name).substr(0, 16);
    }
    std::string random = new_uuid_v4();
    // Without its four dashes the id has 32 digits, 37 characters with the prefix. It differs on
    // each call, so such uploads cannot be linked by it.
    std::erase(random, '-');
    return "anon-" + random;
}

Json to_json(const DiagnosticsUploadResult& result) {
    // Success is fixed at true because a result exists only for a finished upload; failures travel
    // as the outcome's error. A missing feedback id is written as null, so the key is present
    // either way.
    return Json{
        {"success", true},
        {"feedback_id", result.feedback_id ? Json(*result.feedback_id) : Json(nullptr)},
        {"bytes_uploaded", result.bytes_uploaded},
        {"crash_count", result.crash_count},
        {"log_file_count", result.log_file_count},
        {"dump_count", result.dump_count},
    };
}

Outcome<DiagnosticsUploadResult> upload_diagnostics(const DiagnosticsUploadContext& context,
                                                    const std::optional<std::string>& message) {
    using Result = Outcome<DiagnosticsUploadResult>;
    const UploadRun run(context);
    log_info(kDiagnosticsUploadLog, "[Diagnostics] upload requested");
    run.stage("preparing");

    const auto log_dir = context.sources.log_folder ? context.sources.log_folder()
                                                    : Outcome<fs::path>::failure("no log folder is registered");
    if (log_dir.failed()) return Result::failure(fmt::format("could not resolve app log dir: {}", log_dir.error()));
    const fs::path crash_dir = log_dir.value() / "crashes";
    const std::string text = message.value_or("");

    run.stage("compressing");
    std::optional<Outcome<DiagnosticsBundle>> built;
    try {
        // No dump folder is named here, so the bundle is not asked for a crash dump. The inputs
        // live outside the job, which reads them by reference.
        const BundleInputs inputs{text, log_dir.value(), crash_dir, std::nullopt, context.app_version};
        // The optional is empty until the job fills it. The code after the try block reads it
        // unchecked, relying on run_blocking either finishing the job or throwing.
        run_blocking(context, [&] { built = build_diagnostics_bundle(inputs); });
    } catch (const std::exception& error) {
        return Result::failure(fmt::format("zip task failed: {}", error.what()));
    }
    if (built->failed()) return Result::failure(fmt::format("zip failed: {}", built->error()));
    const DiagnosticsBundle& bundle = built->value();
    // The decision rests on the three counts alone, not on the archive's size. A message from the
    // user with no log, crash report or dump is therefore not sent.
    if (bundle.crash_count == 0 && bundle.log_file_count == 0 && bundle.dump_count == 0) {
        const std::string error = "no logs to upload";
        run.emit(Json{{"stage", "failed"}, {"error", error}});
        return Result::failure(error);
    }

    run.stage("uploading");
    // The headers are made once and serve both feedback requests; the second adds its content type
    // to a copy.
    const auto headers = feedback_headers(context);
    if (headers.failed()) return run.fail(fmt::format("client init: {}", headers.error()));
    const HttpClient feedback_client;
    HttpLimits feedback_limits;
    feedback_limits.total = kFeedbackTimeout;

    const auto address = feedback_exchange(
        feedback_client,
        HttpRequest{"GET", context.feedback_origin + std::string(kUploadUrlPath) + "?file_type=log", headers.value(),
                    {}, feedback_limits},
        read_upload_address_reply);
    if (address.failed()) return run.fail(fmt::format("get-upload-url: {}", address.error()));
    // A reply can report success and still carry no data. The address is indispensable, so that
    // case is a failure here, unlike the missing receipt further down.
    if (!address.value()) return run.fail("get-upload-url: missing data");
    const FeedbackUploadAddress& upload = *address.value();

    // The upload address is pre-authorised: it goes into the request and nowhere else.
    HttpLimits blob_limits;
    blob_limits.total = kBlobTimeout;
    // This request gets its own client and just these two headers, so the session cookie is not
    // passed to the blob store. The longer limit of 120 seconds covers sending the whole archive,
    // against 60 for a feedback request.
    const auto stored = HttpClient().send(HttpRequest{
        "PUT", upload.upload_url, {{"x-ms-blob-type", "BlockBlob"}, {"Content-Type", "application/zip"}},
        bundle.archive, blob_limits});
    if (stored.error) return run.fail(fmt::format("upload: {}", stored.error->text));
    if (const int status = stored.reply->head.status; status < 200 || status > 299) {
        return run.fail(fmt::format("upload: HTTP {}", status_text(status)));
    }

    run.stage("submitting");
    // Submitting comes after the archive is stored, so that the record does not name a blob that
    // was not uploaded. It uses private_storage_url, not the upload address.
    HttpHeaders submit_headers = headers.value();
    submit_headers.push_back({"Content-Type", "application/json"});
    const auto submitted = feedback_exchange(
        feedback_client,
        HttpRequest{"POST", context.feedback_origin + std::string(kFeedbackSubmitPath), std::move(submit_headers),
                    feedback_submission(context, text, upload.private_storage_url, bundle).dump(), feedback_limits},
        read_feedback_receipt_reply);
    if (submitted.failed()) return run.fail(fmt::format("submit: {}", submitted.error()));
    std::optional<std::string> feedback_id;
    // An accepted record without data or without an id still counts as success; the id is then
    // simply none.
    if (submitted.value()) feedback_id = submitted.value()->feedback_id;

    // The record has been accepted by now, so trouble with moving the reports must not turn the
    // run into a failure.
    try {
        run_blocking(context, [&] { file_sent_crash_reports(crash_dir, bundle.crash_files); });
    } catch (const std::exception&) {  // the reports stay for the next archive
    }

    run.emit(Json{{"stage", "done"}, {"feedback_id", feedback_id ? Json(*feedback_id) : Json(nullptr)}});
    log_info(kDiagnosticsUploadLog, "[Diagnostics] upload ok bytes={} crashes={} logs={} dumps={} feedback_id={}",
             bundle.archive.size(), bundle.crash_count, bundle.log_file_count, bundle.dump_count,
             debug_form(feedback_id));
    return Result::success({feedback_id, bundle.archive.size(), bundle.crash_count, bundle.log_file_count,
                            bundle.dump_count});
}

}  // namespace larkspurnote
