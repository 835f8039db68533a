// The application's tray on a bare application with no windows. Each line on standard input is one of the calls
// the updater and the language switch make ("badge <version>", "idle", "language <setting>"); the app answers
// "done <line>" once the call returned, so a test can then look at the icon and its menu over D-Bus.
#include "base/i18n.hpp"
#include "app/startup.hpp"
#include "ui/tray.hpp"

#include <fw/app.hpp>
#include <fw/runtime.hpp>

#include <iostream>
#include <string>

using namespace larkspurnote;

namespace {

void follow_commands(fw::AppHandle& app) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.starts_with("badge ")) {
            set_tray_icon_badge(app, true, true, line.substr(6));
        } else if (line == "idle") {
            set_tray_icon_badge(app, false, false, std::nullopt);
        } else if (line.starts_with("language ")) {
            apply_language(line.substr(9));
            rebuild_tray_menu(app);
        }
        std::cout << "done " << line << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tray_app ICON_FOLDER\n";
        return 2;
    }
    const std::string icon_folder = argv[1];
    apply_language("en-US");
    fw::AppBuilder builder;
    builder.setup([icon_folder](fw::AppHandle& app) {
        build_tray(app, icon_folder, TrayUpdater{});  // no updater: the badge lines stand in for it
        fw::spawn_named_thread("commands", [&app] { follow_commands(app); }).detach();
        std::cout << "ready" << std::endl;
    });
    fw::Context context;
    context.package = {"tray_app", "1.2.3", "com.example.trayapp"};
    context.pages = [](std::string_view) { return std::nullopt; };
    auto app = builder.build(std::move(context));
    app->run(on_run_event);
}
