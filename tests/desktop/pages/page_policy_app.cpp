// Shows fixture pages from the embedded table through the framework's page scheme and checks that the content
// security policy admits exactly what it should: script files, listed inline scripts and the nonce-marked style
// element run, while an inline script whose hash is not listed is refused and reported as a policy violation.
// Exits 0 when both pages reported as expected, 1 otherwise.
#include "config/app_config.hpp"
#include "fixture_pages.hpp"
#include "pages/server.hpp"

#include <fw/app.hpp>

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>

namespace {

using nlohmann::json;

fw::WindowConfig fixture_window(std::string label, std::string url) {
    fw::WindowConfig window;
    window.label = std::move(label);
    window.url = std::move(url);
    window.inner_size = {400, 300};
    return window;
}

// The failures one page's report shows; empty when the policy did exactly its job.
std::vector<std::string> judge(const json& report) {
    std::vector<std::string> failures;
    const auto expect = [&](bool ok, const char* what) {
        if (!ok) failures.emplace_back(what);
    };
    expect(report.value("scriptFile", false), "the script file did not run");
    expect(report.value("inlineClassic", false), "the listed classic inline script did not run");
    expect(report.value("inlineModule", false), "the listed module inline script did not run");
    expect(report.value("styled", false), "the nonce-marked style element was not applied");
    expect(!report.value("unlistedInline", true), "an inline script with no listed hash ran");
    const json violations = report.value("violations", json::array());
    expect(violations.size() == 1 && violations[0].is_string() &&
               violations[0].get<std::string>().starts_with("script-src"),
           "expected exactly one script-src violation");
    return failures;
}

}  // namespace

int main() {
    fw::Context context;
    context.package = {"Page Policy Test", "1.0.0", "org.example.pagepolicy"};
    // The settings page by its extension-less name with a time stamp, and a page reached through the
    // "/index.html" fallback whose style element got its nonce placeholder from the build.
    context.windows = {fixture_window("settings", "/settings?t=1734400000000"), fixture_window("guide", "/guide")};
    context.pages = larkspurnote::embedded_page_source(larkspurnote::testing::fixture_assets(),
                                                        larkspurnote::builtin_app_config().csp);

    std::map<std::string, json> reports;
    int failures = 0;
    fw::AppHandle* handle = nullptr;  // set before the loop runs, so before any call arrives
    auto app = fw::AppBuilder()
                   .invoke_handler([&](fw::InvokeCall call, fw::Responder responder) {
                       const auto* args = std::get_if<nlohmann::ordered_json>(&call.payload);
                       if (call.command != "policy_report" || args == nullptr) {
                           responder.reject("unexpected call " + call.command);
                           return;
                       }
                       const json report(*args);
                       std::printf("%s -> %s\n", call.window_label.c_str(), report.dump().c_str());
                       for (const std::string& failure : judge(report)) {
                           std::fprintf(stderr, "FAIL %s: %s\n", call.window_label.c_str(), failure.c_str());
                           ++failures;
                       }
                       reports[call.window_label] = report;
                       responder.resolve(nullptr);
                       if (reports.size() == 2) {
                           handle->exit(failures == 0 ? 0 : 1);
                       }
                   })
                   .build(std::move(context));
    handle = &app->handle();
    g_timeout_add_seconds(
        60,
        [](gpointer data) {
            std::fprintf(stderr, "FAIL: not every page reported\n");
            static_cast<fw::AppHandle*>(data)->exit(1);
            return G_SOURCE_REMOVE;
        },
        handle);
    app->run([](fw::AppHandle&, fw::RunEvent&) {});
}
