// Writes GNOME key bindings with the real gsettings: each line on standard input holds the four hotkey texts as a
// JSON array (panel, screenshot, recording, scroll capture); the probe answers "done" once they are written and
// its log lines are in the log folder given as the only argument.
#include "hotkeys/gnome.hpp"
#include "logging/logging.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

using namespace larkspurnote;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gnome_keybindings_probe LOG_FOLDER\n";
        return 2;
    }
    ignore_broken_pipe_signal();
    auto guard = init_logging(argv[1], "0.0.0");
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto texts = nlohmann::json::parse(line).get<std::vector<std::string>>();
        apply_gnome_keybindings({texts.at(0), texts.at(1), texts.at(2), texts.at(3)});
        flush_logs();
        std::cout << "done" << std::endl;
    }
    return 0;
}
