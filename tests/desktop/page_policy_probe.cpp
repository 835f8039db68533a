// Loads fixture pages from the embedded table in a real WebKitGTK view and checks that the content security
// policy admits exactly what it should: script files, listed inline scripts and the nonce-marked style element
// run, while an inline script whose hash is not listed is refused and reported as a policy violation.
#include "app_config.hpp"
#include "fixture_pages.hpp"
#include "page_server.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using larkspurnote::testing::fixture_assets;

constexpr const char* kScheme = "lkfixture";

struct Probe {
    std::string base_policy;
    std::vector<std::string> pending;  // page addresses still to check, in order
    GtkWidget* view = nullptr;
    int failures = 0;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto* probe = static_cast<const Probe*>(data);
    std::optional<larkspurnote::PageResponse> page =
        larkspurnote::serve_page(fixture_assets(), webkit_uri_scheme_request_get_path(request), probe->base_policy);
    if (!page) {
        g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }
    g_autoptr(GBytes) body = g_bytes_new(page->body.data(), page->body.size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(body);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(page->body.size()));
    webkit_uri_scheme_response_set_content_type(response, page->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : page->headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void load_next(Probe& probe) {
    if (probe.pending.empty()) {
        gtk_main_quit();
        return;
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(probe.view), probe.pending.front().c_str());
}

int check(bool ok, const std::string& page, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAIL %s: %s\n", page.c_str(), what);
    }
    return ok ? 0 : 1;
}

// The fixture page reports through its title once the refusal of the unlisted script has arrived.
void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto& probe = *static_cast<Probe*>(data);
    const char* title = webkit_web_view_get_title(view);
    if (title == nullptr || title[0] != '{' || probe.pending.empty()) {
        return;
    }
    const std::string page = probe.pending.front();
    const auto report = nlohmann::json::parse(title, nullptr, false);
    std::printf("%s -> %s\n", page.c_str(), title);
    int failed = check(!report.is_discarded(), page, "report is not JSON");
    if (!report.is_discarded()) {
        failed += check(report.value("scriptFile", false), page, "the script file did not run");
        failed += check(report.value("inlineClassic", false), page, "the listed classic inline script did not run");
        failed += check(report.value("inlineModule", false), page, "the listed module inline script did not run");
        failed += check(report.value("styled", false), page, "the nonce-marked style element was not applied");
        failed += check(!report.value("unlistedInline", true), page, "an inline script with no listed hash ran");
        const auto violations = report.value("violations", nlohmann::json::array());
        failed += check(violations.size() == 1 && violations[0].get<std::string>().starts_with("script-src"),
                        page, "expected exactly one script-src violation");
    }
    probe.failures += failed;
    probe.pending.erase(probe.pending.begin());
    load_next(probe);
}

gboolean on_timeout(gpointer data) {
    auto& probe = *static_cast<Probe*>(data);
    std::fprintf(stderr, "FAIL: no report from %s\n", probe.pending.empty() ? "?" : probe.pending.front().c_str());
    probe.failures += 1;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Probe probe;
    probe.base_policy = larkspurnote::builtin_app_config().csp;
    // The settings page by its extension-less name with a time stamp, and a page reached through the
    // "/index.html" fallback whose style element got its nonce placeholder from the build.
    probe.pending = {std::string(kScheme) + "://localhost/settings?t=1734400000000",
                     std::string(kScheme) + "://localhost/guide"};

    WebKitWebContext* context = webkit_web_context_get_default();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_register_uri_scheme(context, kScheme, serve, &probe, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    probe.view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), probe.view);
    g_signal_connect(probe.view, "notify::title", G_CALLBACK(on_title), &probe);
    gtk_widget_show_all(window);
    g_timeout_add_seconds(60, on_timeout, &probe);
    load_next(probe);
    gtk_main();
    gtk_widget_destroy(window);
    std::printf(probe.failures == 0 ? "page policy: ok\n" : "page policy: %d failure(s)\n", probe.failures);
    return probe.failures == 0 ? 0 : 1;
}
