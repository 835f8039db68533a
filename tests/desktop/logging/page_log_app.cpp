// A window whose page loads the page logger, writes one line and then throws; the two page commands go to the
// application's own bodies. The app ends once the crash report is in.
//   page_log_app <log folder> <log.js>
#include "crash/report.hpp"
#include "logging/logging.hpp"

#include <fw/app.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace {

// The log script sits in the head without defer or async, so it has run before /page.js calls the
// globals it relies on.
constexpr std::string_view kIndex = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>page log</title><script src="/log.js"></script></head>
<body><script src="/page.js"></script></body></html>
)HTML";

// The error handlers go in first, so they are in place when the error comes. Throwing from a timer
// lets the script finish and the log call go out first, and leaves the error uncaught, where only
// global handlers can see it.
constexpr std::string_view kPageScript = R"JS(
installGlobalErrorHandlers('main');
lkLogger.info('main', 'hello from the page', { step: 1 });
setTimeout(function () { throw new Error('page fault'); }, 0);
)JS";

// An absent key and an explicit null both give nullopt, while an empty string stays a value.
// Anything else that is not a string throws from get.
std::optional<std::string> optional_text(const nlohmann::ordered_json& args, const char* key) {
    if (!args.contains(key) || args.at(key).is_null()) return std::nullopt;
    return args.at(key).get<std::string>();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: page_log_app <log folder> <log.js>\n");
        return 2;
    }
    std::ifstream script_file(argv[2], std::ios::binary);
    const std::string log_script{std::istreambuf_iterator<char>(script_file), std::istreambuf_iterator<char>()};
    // Declared before the app, so it is destroyed after it and still exists while the handlers
    // below write to the log.
    larkspurnote::LoggingGuard guard = larkspurnote::init_logging(argv[1], "0.19.74");

    fw::Context context;
    context.package = {"Page Log Test", "0.19.74", "org.example.pagelog"};
    fw::WindowConfig window;
    window.label = "main";
    window.title = "page log";
    window.inner_size = {320, 240};
    window.visible = true;
    context.windows.push_back(window);
    context.pages = [&log_script](std::string_view path) -> std::optional<fw::PageResource> {
        // The table holds views of the constants and of log_script, which is captured by reference
        // and outlives the app. Both "/" and "/index.html" give the index page; other paths must
        // match a key exactly.
        const std::map<std::string_view, std::pair<std::string_view, const char*>> pages = {
            {"/", {kIndex, "text/html"}},
            {"/index.html", {kIndex, "text/html"}},
            {"/log.js", {log_script, "text/javascript"}},
            {"/page.js", {kPageScript, "text/javascript"}},
        };
        const auto found = pages.find(path);
        if (found == pages.end()) return std::nullopt;
        const auto [text, type] = found->second;
        // The text is copied into the resource here, so the answer does not depend on the views.
        return fw::PageResource{fw::Bytes(text.begin(), text.end()), type, {}};
    };
    // Every command gets the same default decision, whatever its name or caller.
    context.permission_check = [](std::string_view, const fw::CommandCaller&) { return fw::AclDecision{}; };

    fw::AppHandle* handle = nullptr;  // set before the loop runs, so before any call arrives
    // The handler has to be supplied before the app exists, so it captures the handle variable by
    // reference and reads the pointer only when a crash report comes in.
    auto app = fw::AppBuilder()
                   .invoke_handler([&handle](fw::InvokeCall call, fw::Responder responder) {
                       // Both commands take JSON arguments; a binary payload would make std::get
                       // throw.
                       const auto& args = std::get<nlohmann::ordered_json>(call.payload);
                       if (call.command == "record_frontend_log") {
                           responder.resolve(larkspurnote::record_frontend_log(args.at("level").get<std::string>(),
                                                                               args.at("target").get<std::string>(),
                                                                               args.at("message").get<std::string>()));
                       } else if (call.command == "record_frontend_crash") {
                           responder.resolve(larkspurnote::record_frontend_crash(
                               args.at("kind").get<std::string>(), args.at("message").get<std::string>(),
                               optional_text(args, "location"), optional_text(args, "stack")));
                           // The page's call is resolved before the exit is requested. The code
                           // passed here is what lets the request through the check in the run
                           // callback.
                           handle->exit(0);
                       } else {
                           responder.reject("Command " + call.command + " not found");
                       }
                   })
                   .build(std::move(context));
    handle = &app->handle();
    app->run([](fw::AppHandle&, fw::RunEvent& event) {
        // Exit requests without a code, such as one not made through exit(0) above, are held back,
        // so the app does not end before the crash report arrives.
        if (event.kind() == fw::RunEventKind::ExitRequested && !event.exit_code()) event.prevent_exit();
    });
}
