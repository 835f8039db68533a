#pragma once
// An application with the translation services on fake windows: one 1920 x 1080 monitor with the pointer on it,
// the settings in a folder of the test's own, and the main thread's queue run by the test.
#include "settings/settings.hpp"
#include "support/fakes/fake_app_handle.hpp"
#include "support/fakes/fake_process_runner.hpp"
#include "support/temp_dir.hpp"
#include "translate/services.hpp"

#include <glib.h>

#include <chrono>
#include <latch>
#include <memory>
#include <thread>

namespace larkspurnote::testing {

// Runs what was posted to the main thread (the test's thread) until `done`, or fails after a long while.
template <typename Done>
bool pump_main_until(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the main thread's queue for a while, for a test that checks something does not happen.
inline void pump_main_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    pump_main_until([&] { return std::chrono::steady_clock::now() >= end; });
}

// Holds the settings lock on another thread for as long as it lives, as a slow writer would.
class SettingsHeld {
public:
    explicit SettingsHeld(SettingsState& settings)
        : holder_([&] { settings.read([&](const Settings&) { held_.count_down(), release_.wait(); }); }) {
        held_.wait();
    }
    ~SettingsHeld() {
        release_.count_down();
        holder_.join();
    }

private:
    std::latch held_{1};
    std::latch release_{1};
    std::thread holder_;
};

struct PopupApp {
    PopupApp() {
        app.monitor_list = {{{0, 0}, {1920, 1080}, 1}};
        app.pointer = fw::PhysicalPosition{100, 100};
        Settings values = default_settings();
        values.ignored_apps = {"vaultkeeper"};
        settings = std::make_shared<SettingsState>(values, dir.path());
        app.state().manage<SettingsState>(settings);
        app.state().manage<TranslationServices>(
            std::make_shared<TranslationServices>(TranslateEndpoint{"http://127.0.0.1:9", "0.0.0", {}}, programs));
    }

    TranslationServices& services() { return *app.state().try_get<TranslationServices>(); }
    PopupState& popup() { return services().popup; }
    std::shared_ptr<FakeWindow> window() const { return app.fake_window("translate-popup"); }
    std::vector<std::string> window_calls() const {
        const auto found = window();
        return found ? found->calls() : std::vector<std::string>{};
    }

    TempDir dir;
    FakeProcessRunner programs;
    FakeAppHandle app;
    std::shared_ptr<SettingsState> settings;
};

}  // namespace larkspurnote::testing
