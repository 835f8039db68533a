#pragma once
// Where the vendor's web service is and how this program introduces itself to it: what every service client reads.
#include "base/status.hpp"
#include "net/http_client.hpp"

#include <string>
#include <string_view>

namespace larkspurnote {

struct AppConfig;

struct VendorService {
    // The built-in origin: sign-in, the session check, translation, usage events, updates and diagnostics.
    std::string origin;
    // The sync and encryption requests' base: LARKSPURNOTE_API_BASE when that is set, else the built-in origin.
    std::string api_base;
    std::string app_version;
};

inline constexpr std::string_view kApiBaseVariable = "LARKSPURNOTE_API_BASE";

// The service as the configuration names it, with the sync base taken from `api_base_variable` when it is set.
VendorService vendor_service(const AppConfig& config, const char* api_base_variable);

// "Larkspurnote/{version} (linux; x86_64)".
std::string service_user_agent(std::string_view app_version);

// A fresh client whose only default header is the service's User-Agent. Fails with "HTTP client error: {}" when
// the User-Agent is not a valid header value.
Outcome<HttpClient> service_http_client(const VendorService& service);

// The service header set after the User-Agent: QV-AppId, QV-Version (left out when the version is not a valid
// header value) and QV-Channel.
HttpHeaders service_identity_headers(std::string_view app_version);

}  // namespace larkspurnote
