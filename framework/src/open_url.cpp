/*
 * Looks up the desktop's default handler for the URL's scheme and launches it with that URL,
 * returning a reason on failure and nothing on success.
 */
#include "fw/open_url.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

namespace fw {

std::optional<std::string> open_url(const std::string& url) {
    g_autofree char* scheme = g_uri_parse_scheme(url.c_str());
    if (!scheme) return std::string("not an address with a scheme");
    g_autoptr(GAppInfo) handler = g_app_info_get_default_for_uri_scheme(scheme);
    if (!handler) return fmt::format("no handler for {}", scheme);
    // A one-element list on the stack suffices, as it is only lent to the launch call.
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_uris(handler, &uris, nullptr, &error)) {
        return std::string(error ? error->message : "the handler did not start");
    }
    return std::nullopt;
}

}  // namespace fw
