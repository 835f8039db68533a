/*
 * Copies the pieces of GLib's parsed URL into strings of their own, and builds the log form from
 * those pieces.
 */
#include "net/url_parts.hpp"

#include <fmt/format.h>
#include <glib.h>

namespace larkspurnote {

Outcome<UrlParts> parse_url(std::string_view url) {
    const std::string text(url);
    g_autoptr(GError) error = nullptr;
    // The parser needs the null-terminated copy; the encoded flag keeps escapes undecoded.
    g_autoptr(GUri) uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) return Outcome<UrlParts>::failure(error ? error->message : "not a URL");
    const char* host = g_uri_get_host(uri);
    const char* query = g_uri_get_query(uri);
    return Outcome<UrlParts>::success(
        UrlParts{g_uri_get_scheme(uri), host ? host : "", g_uri_get_path(uri), query ? query : ""});
}

std::string url_for_log(std::string_view url) {
    const auto parts = parse_url(url);
    if (parts.failed()) return "<unparsable url>";
    // User info, port and fragment are left out too, as UrlParts never holds them.
    return fmt::format("{}://{}{}", parts.value().scheme, parts.value().host, parts.value().path);
}

}  // namespace larkspurnote
