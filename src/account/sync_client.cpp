/*
 * Runs the HTTP exchanges with the sync service and turns what comes back into an Outcome or a
 * reply record. Both request functions take their headers from with_api_headers and stream the
 * reply, but treat a status outside 2xx differently: sync_api_request makes it a failure, while
 * sync_post hands it back together with the body. The other functions write and read the JSON
 * around the verification blob and word a refused status.
 */
#include "account/sync_client.hpp"

#include "base/json_read.hpp"
#include "net/status_text.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace larkspurnote {

Outcome<HttpClient> sync_http_client(const VendorService& service) { return service_http_client(service); }

HttpHeaders with_api_headers(const VendorService& service, const std::string& session_id) {
    HttpHeaders headers{{"Accept", "application/json"}};
    for (auto& header : service_identity_headers(service.app_version)) headers.push_back(std::move(header));
    headers.push_back({"Cookie", "session_id=" + session_id});
    return headers;
}

Outcome<std::string> sync_api_request(const HttpClient& client, const VendorService& service, std::string_view method,
                                      std::string_view path, const std::string& session_id,
                                      const std::optional<std::string>& json_body) {
    // These requests run under the default HttpLimits; sync_post takes its limits from the caller.
    HttpRequest request{std::string(method), service.api_base + std::string(path),
                        with_api_headers(service, session_id), json_body.value_or(""), HttpLimits{}};
    if (json_body) request.headers.push_back({"Content-Type", "application/json"});

    // The head decides first: a refused status ends the exchange before its body is read.
    std::optional<int> status;
    std::string body;
    const auto error = client.stream(
        request, {[&](const HttpReplyHead& head) { status = head.status; },
                  [&](std::string_view piece) {
                      // Returning false stops the stream, so the body of a 404 is not collected.
                      // The dereference relies on the head callback having run before the first
                      // piece.
                      if (*status < 200 || *status > 299) return false;
                      body.append(piece);
                      return true;
                  }});
    // Tested before `error`, because a stream stopped by the callback may report an error of its
    // own, and a 404 must come out as its status, not as a failed body read. A refused status with
    // an empty body is caught here too, since the piece callback never ran for it.
    if (status && (*status < 200 || *status > 299)) {
        return Outcome<std::string>::failure(sync_status_error(method, path, *status));
    }
    if (error && !status) {
        return Outcome<std::string>::failure(fmt::format("API {} {} failed: {}", method, path, error->text));
    }
    // Here the status was 200 to 299 but the reply broke off; the part already in `body` is
    // dropped.
    if (error) return Outcome<std::string>::failure(fmt::format("Read body {}: {}", path, error->text));
    return Outcome<std::string>::success(std::move(body));
}

SyncPostReply sync_post(const HttpClient& client, const VendorService& service, std::string_view path,
                        const std::string& session_id, std::string json_body, const HttpLimits& limits) {
    HttpRequest request{"POST", service.api_base + std::string(path), with_api_headers(service, session_id),
                        std::move(json_body), limits};
    request.headers.push_back({"Content-Type", "application/json"});
    SyncPostReply reply;
    // Pieces are kept whatever the status, so the caller must look at `error` and `status` before
    // using `body`, which may hold only the start of a reply.
    reply.error = client.stream(request, {[&](const HttpReplyHead& head) { reply.status = head.status; },
                                          [&](std::string_view piece) {
                                              reply.body.append(piece);
                                              return true;
                                          }});
    return reply;
}

// fetch_verification_blob recognises a 404 by comparing a failure with this text, so
// sync_api_request has to keep building its status failures here.
std::string sync_status_error(std::string_view method, std::string_view path, int status) {
    return fmt::format("API {} {} HTTP {}", method, path, status_text(status));
}

std::string verification_request_body(const std::string& blob) {
    return nlohmann::ordered_json{{"verification_blob", blob}}.dump();
}

Outcome<std::optional<std::string>> read_verification_blob_reply(const std::string& body) {
    using Result = Outcome<std::optional<std::string>>;
    // Lenient: only the one member is read, and only it may not repeat.
    const JsonKeyIdentity only_the_blob = [](std::size_t depth, const std::string& key) -> std::optional<std::string> {
        if (depth == 1 && key == "verification_blob") return key;
        return std::nullopt;
    };
    try {
        const auto value = parse_strict_json(body, only_the_blob);
        return Result::success(JsonRecordReader(value).optional_text("verification_blob"));
    } catch (const JsonReadError& error) {
        return Result::failure(fmt::format("Parse verification blob: {}", error.what()));
    }
}

}  // namespace larkspurnote
