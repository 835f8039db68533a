/*
 * Builds what the program tells the service about itself: a User-Agent that the client carries as
 * a default header, and a separate list of identity headers.
 */
#include "net/service.hpp"

#include "config/app_config.hpp"

#include <fmt/format.h>

namespace larkspurnote {

VendorService vendor_service(const AppConfig& config, const char* api_base_variable) {
    // Null is tested first because building a std::string from a null pointer is undefined.
    return {config.service.origin, api_base_variable ? std::string(api_base_variable) : config.service.origin,
            config.package.version};
}

std::string service_user_agent(std::string_view app_version) {
    return fmt::format("Larkspurnote/{} ({}; {})", app_version, "linux", "x86_64");
}

Outcome<HttpClient> service_http_client(const VendorService& service) {
    const std::string user_agent = service_user_agent(service.app_version);
    // An unusable version fails the whole client here, while service_identity_headers merely
    // leaves its version header out.
    if (!is_valid_header_value(user_agent)) {
        return Outcome<HttpClient>::failure("HTTP client error: invalid header value for User-Agent");
    }
    return Outcome<HttpClient>::success(HttpClient({{"User-Agent", user_agent}}));
}

HttpHeaders service_identity_headers(std::string_view app_version) {
    HttpHeaders headers{{"QV-AppId", "larkspurnote"}};
    if (is_valid_header_value(app_version)) headers.push_back({"QV-Version", std::string(app_version)});
    headers.push_back({"QV-Channel", "linux"});
    return headers;
}

}  // namespace larkspurnote
