// The application's command table over a real clip database, driven line by line from standard input so a script
// can interleave commands with what it does on the desktop. Each line is a command name and its JSON arguments;
// each answer is printed as one line: "ok <json>" or "error <text>". "show_panel" shows the panel the way the
// hotkey does (remembering the active window); "quit" ends the process.
#include "app/command_table.hpp"
#include "store/schema.hpp"
#include "ui/panel_visibility.hpp"
#include "history/preview_window.hpp"
#include "tracking/tracker_slot.hpp"

#include <fw/app.hpp>
#include <fw/runtime.hpp>

#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace {

using namespace larkspurnote;
using namespace larkspurnote::cmd;
using enum CommandMode;

std::optional<fw::PageResource> serve(std::string_view path) {
    static const std::map<std::string, std::string_view, std::less<>> pages = {
        {"/index.html", "<!doctype html><title>panel</title>"},
        {"/preview.html", "<!doctype html><title>Preview</title><p>preview</p>"},
    };
    auto found = pages.find(path);
    if (found == pages.end()) return std::nullopt;
    return fw::PageResource{fw::Bytes(found->second.begin(), found->second.end()), "text/html", {}};
}

void print_line(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cout << line << std::endl;
}

void print_answer(const fw::InvokeAnswer& answer) {
    if (const auto* json = std::get_if<nlohmann::json>(&answer)) return print_line("ok " + json->dump());
    if (const auto* ordered = std::get_if<nlohmann::ordered_json>(&answer)) return print_line("ok " + ordered->dump());
    if (std::holds_alternative<fw::Bytes>(answer)) return print_line("ok <bytes>");
    print_line("error " + std::get<fw::InvokeError>(answer).message);
}

// Reads the script's lines and hands each call to the dispatcher on the main thread.
void read_commands(const CommandDispatcher& dispatcher) {
    for (std::string line; std::getline(std::cin, line);) {
        const auto space = line.find(' ');
        std::string name = line.substr(0, space);
        nlohmann::ordered_json arguments = nlohmann::ordered_json::object();
        if (space != std::string::npos) arguments = nlohmann::ordered_json::parse(line.substr(space + 1));
        fw::post_main([&dispatcher, name = std::move(name), arguments = std::move(arguments)] {
            dispatcher(fw::InvokeCall{name, arguments, "main", "main"}, fw::Responder(print_answer));
        });
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: clip_paste_app DATABASE\n");
        return 2;
    }
    fw::Context context;
    context.package = {"Clip Paste Test", "1.0.0", "org.example.clippastetest"};
    fw::WindowConfig panel;
    panel.label = "main";
    panel.title = "panel";
    panel.inner_size = {800, 260};
    panel.decorations = false;  // as the application's own panel, so it sits where the placement puts it
    panel.always_on_top = true;
    panel.visible = false;
    context.windows.push_back(panel);
    context.pages = serve;

    auto rows = application_commands();
    rows.push_back(command("show_panel", EventLoop, args(Application{}),
                           [](fw::AppHandle& app) { fw::spawn([&app] { show_main_window(app); }); }));
    rows.push_back(command("quit", EventLoop, args(Application{}), [](fw::AppHandle& app) { app.exit(0); }));
    auto dispatcher = std::make_shared<CommandDispatcher>(
        std::move(rows), [](std::function<void()> job) { fw::task_pool().post(std::move(job)); });

    auto app = fw::AppBuilder().invoke_handler(as_invoke_handler(dispatcher)).build(std::move(context));
    auto& handle = app->handle();
    handle.state().manage(init_database(argv[1]));
    handle.state().manage(std::make_shared<PreviewState>());
    // No tracker: the paste commands' usage events are dropped.
    handle.state().manage(std::make_shared<TrackerSlot>("", "", std::nullopt));
    dispatcher->bind(handle);

    app->run([&dispatcher](fw::AppHandle&, fw::RunEvent& event) {
        if (event.kind() != fw::RunEventKind::Ready) return;
        fw::spawn_named_thread("commands", [&dispatcher] { read_commands(*dispatcher); }).detach();
        print_line("ready");
    });
}
