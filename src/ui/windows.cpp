/*
 * Builds the settings and user guide windows on demand, closing an open one first so that its
 * label is free. Both are created hidden, then shown and focused. The functions block the calling
 * thread while an old window closes, so they must not run on the event loop that has to complete
 * that close.
 */
#include "ui/windows.hpp"

#include "base/i18n.hpp"
#include "logging/logging.hpp"
#include "base/time_text.hpp"

#include <fw/runtime.hpp>

#include <chrono>
#include <thread>

namespace larkspurnote {

namespace {

constexpr std::string_view kUiWindowsLog = "larkspurnote_lib::tray";
constexpr auto kCloseSettle = std::chrono::milliseconds(100);

// Closes the window under `label` and waits until the label is free again, so the replacement can take it. The
// wait is bounded: a close that never completes must not hang the caller.
void close_and_wait(fw::AppHandle& app, const std::string& label) {
    // Returns at once when no window has the label, so callers need not check first.
    auto window = app.window(label);
    if (!window) return;
    window->close();
    std::this_thread::sleep_for(kCloseSettle);
    // Together with the first pause this waits at most 21 x 100 ms, about 2.1 seconds. After that
    // the caller goes on even if the label is still taken.
    for (int i = 0; i < 20 && app.window(label); ++i) std::this_thread::sleep_for(kCloseSettle);
}

// Uses the steady clock, so a change of the system time does not distort the measured duration.
long long elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

void show_and_focus_window(fw::AppHandle& app, const std::string& label) {
    if (auto window = app.window(label)) {
        window->show();
        window->set_focus();
    }
}

Status build_settings_window(fw::AppHandle& app) {
    if (app.window("settings")) {
        log_info(kUiWindowsLog, "[Settings] Closing existing window");
        close_and_wait(app, "settings");
    }
    // Started after the old window is gone, so the logged build times leave out the wait for the
    // close.
    const auto started = std::chrono::steady_clock::now();
    // The current time in the query gives each new settings window a URL different from the one
    // before.
    const std::string url = fmt::format("/settings.html?t={}", now_millis());
    log_info(kUiWindowsLog, "[Settings] Creating new window url={}", url);

    fw::WindowConfig config;
    config.label = "settings";
    config.url = url;
    config.title = i18n_t("settingsWindow.title");
    config.inner_size = {820, 640};
    config.min_size = fw::LogicalSize{680, 520};
    config.resizable = true;
    config.center = true;
    // Hidden until create_window has returned; the show and set_focus calls below then bring it
    // up.
    config.visible = false;
    log_info(kUiWindowsLog, "[Settings] Builder ready, calling build()");
    try {
        auto window = app.create_window(config);
        log_info(kUiWindowsLog, "[Settings] Window built in {}ms, showing", elapsed_ms(started));
        window->show();
        window->set_focus();
        log_info(kUiWindowsLog, "[Settings] Window created, showing");
        return Status::success();
    } catch (const std::exception& error) {
        log_error(kUiWindowsLog, "[Settings] Failed to create window after {}ms: {}", elapsed_ms(started), error.what());
        return Status::failure(error.what());
    }
}

void open_settings(fw::AppHandle& app) {
    (void)build_settings_window(app);
    // Repeats the show and focus after a successful build. After a failed one it still raises a
    // window that holds the label, for example an old one that did not close in time, and
    // otherwise does nothing.
    show_and_focus_window(app, "settings");
}

Status open_user_guide(fw::AppHandle& app) {
    close_and_wait(app, "user-guide");
    fw::WindowConfig config;
    config.label = "user-guide";
    config.url = "/user-guide.html";
    config.title = i18n_t("windows.userGuide");
    config.inner_size = {720, 860};
    config.resizable = true;
    config.center = true;
    config.visible = false;
    try {
        auto window = app.create_window(config);
        window->show();
        window->set_focus();
        return Status::success();
    } catch (const std::exception& error) {
        // The error is only returned, not logged here, unlike in build_settings_window.
        return Status::failure(error.what());
    }
}

void open_settings_after_start(fw::AppHandle& app) {
    // Blocks the calling thread for the whole delay, so this needs a thread of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    open_settings(app);
}

}  // namespace larkspurnote
