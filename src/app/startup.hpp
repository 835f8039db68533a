#pragma once
// The life of the process: start-up, the run-event handler, and the second-instance and deep-link hand-offs.
#include "net/service.hpp"

#include <fw/app.hpp>

#include <optional>
#include <string>
#include <vector>

namespace larkspurnote {

// Builds the application and runs its event loop; the process ends inside it. `service_origin`, when given,
// replaces the vendor service's built-in origin, and the sync base too unless LARKSPURNOTE_API_BASE moves it: the
// test entry's way to a fake service, which the shipped entry never takes.
int run(std::optional<std::string> service_origin = std::nullopt);

// Closing windows never ends the program (it stays in the tray); an exit with a code does.
void on_run_event(fw::AppHandle& app, fw::RunEvent& event);

// The start-up sequence, once, on the main thread before any window is shown. Throws std::runtime_error for the
// failures that must stop the start-up (data directory, database).
void setup_app(fw::AppHandle& app, const VendorService& service);

void on_second_instance(fw::AppHandle& app, std::vector<std::string> args, std::string working_directory);
void on_deep_link_open_url(fw::AppHandle& app, const nlohmann::ordered_json& payload);

}  // namespace larkspurnote
