/*
 * Serves a custom URI scheme from an in-process page source. Each request is turned into a path
 * and looked up, and the result, or a plain 404, goes through one function that lets a header hook
 * run and builds the WebKit response. The source and hook are read through pointers at each
 * request, so a change to either takes effect without registering again.
 */
#include "page_scheme.hpp"

#include "fw/log.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>

namespace fw {
namespace {

struct SchemeData {
    const PageSource* source;
    const ResponseHeaderHook* hook;
};

void answer(WebKitURISchemeRequest* request, int status, Bytes body, std::string content_type,
            std::vector<std::pair<std::string, std::string>> headers, const SchemeData& data, std::string_view path) {
    // The hook runs for 404 answers as well, and before the headers are copied into the response.
    if (*data.hook) (*data.hook)(path, headers);
    // g_bytes_new copies the body, so the stream stays valid after this function's local data is
    // gone.
    g_autoptr(GBytes) bytes = g_bytes_new(body.data(), body.size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto& data = *static_cast<const SchemeData*>(user_data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    // A null or empty path becomes "/", so the source is not asked for an empty one.
    std::string path = raw_path && *raw_path ? raw_path : "/";
    std::optional<PageResource> page;
    // An exception must not pass into the C code that called this function. A failing source is
    // logged, leaves the page empty and is answered with 404, just like an unset source.
    try {
        if (*data.source) page = (*data.source)(path);
    } catch (const std::exception& error) {
        log(LogLevel::Error, "fw::pages", fmt::format("[Pages] the page source failed for {}: {}", path, error.what()));
    }
    if (!page) {
        std::string text = "not found";
        answer(request, 404, Bytes(text.begin(), text.end()), "text/plain", {}, data, path);
        return;
    }
    answer(request, 200, std::move(page->body), std::move(page->content_type), std::move(page->headers), data, path);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const PageSource* source, const ResponseHeaderHook* hook) {
    std::string scheme(kPageScheme);
    // WebKit calls the deleter once it no longer needs the registration; it frees only the pair of
    // pointers, not the source or hook.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_request, new SchemeData{source, hook},
                                           [](gpointer data) { delete static_cast<SchemeData*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Pages of the scheme count as secure contexts, and the next call lets the scheme take part in
    // cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace fw
