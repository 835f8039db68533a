#pragma once
// The requests of the sync password commands to the service's encryption endpoints, on the sync base address.
#include "base/status.hpp"
#include "net/http_client.hpp"
#include "net/service.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

inline constexpr std::string_view kVerificationPath = "/api/larkspurnote/encryption/verification";
inline constexpr std::string_view kEncryptionResetPath = "/api/larkspurnote/encryption/reset";

// A fresh client per command, with the service's User-Agent only. Fails with "HTTP client error: {}".
Outcome<HttpClient> sync_http_client(const VendorService& service);

// Accept, QV-AppId, QV-Version, QV-Channel, then the session cookie.
HttpHeaders with_api_headers(const VendorService& service, const std::string& session_id);

// One request to `path` on the sync base: the reply's body read in full on a 2xx status, else the failure as
// "API {method} {path} HTTP {status}" or "API {method} {path} failed: {why}". A body is sent as JSON.
Outcome<std::string> sync_api_request(const HttpClient& client, const VendorService& service, std::string_view method,
                                      std::string_view path, const std::string& session_id,
                                      const std::optional<std::string>& json_body = std::nullopt);

// A JSON POST to `path` on the sync base with the API headers: the reply's status as soon as it came and its body
// read in full, or why the exchange stopped (with no status: nothing was answered).
struct SyncPostReply {
    std::optional<int> status;
    std::string body;
    std::optional<HttpError> error;
};
SyncPostReply sync_post(const HttpClient& client, const VendorService& service, std::string_view path,
                        const std::string& session_id, std::string json_body, const HttpLimits& limits);

// "API {method} {path} HTTP {status and reason}": a request the service answered with a status outside 2xx.
std::string sync_status_error(std::string_view method, std::string_view path, int status);

// The PUT and POST body: {"verification_blob": blob}, compact.
std::string verification_request_body(const std::string& blob);

// The blob in the GET's reply; none when the member is missing or null. Fails with "Parse verification blob: {}".
Outcome<std::optional<std::string>> read_verification_blob_reply(const std::string& body);

}  // namespace larkspurnote
