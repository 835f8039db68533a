/*
 * Carries out the capture flows' window operations on the application's real windows, looked up by
 * label at the time of the call. A missing window, a dead one and a lookup that throws all come
 * out as a null pointer. Most operations pass through one helper that skips an absent window and
 * swallows what a present one throws; the rest let exceptions out to the caller. The free
 * functions at the end adapt errors for callers, one dropping an exception from a close and the
 * other turning a failed Status into an exception.
 */
#include "capture/capture_windows.hpp"

#include <exception>
#include <functional>
#include <stdexcept>

namespace larkspurnote {
namespace {

class AppCaptureWindows final : public CaptureWindows {
public:
    explicit AppCaptureWindows(fw::AppHandle& app) : app_(app) {}

    bool exists(std::string_view label) override { return find(label) != nullptr; }
    void build(const fw::WindowConfig& config) override { app_.create_window(config); }
    void set_size(std::string_view label, fw::LogicalSize size) override {
        on_window(label, [&](fw::Window& window) { window.set_size(size); });
    }
    void set_position(std::string_view label, fw::LogicalPosition position) override {
        on_window(label, [&](fw::Window& window) { window.set_position(position); });
    }
    double scale_factor(std::string_view label) override {
        // Stays 1 when the window is absent or the query throws, and an answer of zero or less
        // also becomes 1, so the result can be used as a divisor.
        double scale = 1;
        on_window(label, [&](fw::Window& window) { scale = window.scale_factor(); });
        return scale > 0 ? scale : 1;
    }
    void set_always_on_top(std::string_view label) override {
        on_window(label, [](fw::Window& window) { window.set_always_on_top(true); });
    }
    void set_fullscreen(std::string_view label) override {
        on_window(label, [](fw::Window& window) { window.set_fullscreen(true); });
    }
    void show(std::string_view label) override {
        on_window(label, [](fw::Window& window) { window.show(); });
    }
    void focus(std::string_view label) override {
        on_window(label, [](fw::Window& window) { window.set_focus(); });
    }
    void hide(std::string_view label) override {
        on_window(label, [](fw::Window& window) { window.hide(); });
    }
    void close(std::string_view label) override {
        if (auto window = find(label)) window->close();
    }
    void on_destroyed(std::string_view label, std::function<void()> handler) override {
        auto window = find(label);
        // Without a window the handler is dropped and does not run.
        if (!window) return;
        window->on_window_event([handler = std::move(handler)](const fw::WindowEvent& event) {
            if (event.kind == fw::WindowEventKind::Destroyed) handler();
        });
    }
    void ignore_cursor_events(std::string_view label) override {
        auto window = find(label);
        // Unlike the best-effort calls, this one reports an absent window, so the caller learns
        // that the setting was not applied.
        if (!window) throw std::runtime_error("window not found");
        window->set_ignore_cursor_events(true);
    }
    void set_output_shape(std::string_view label,
                          const std::optional<std::vector<fw::DeviceRect>>& rects) override {
        on_window(label, [&](fw::Window& window) { window.set_output_shape(rects); });
    }
    void emit_to(std::string_view label, const std::string& event, const nlohmann::ordered_json& payload) override {
        if (!exists(label)) return;
        app_.emit_to(std::string(label), event, payload);
    }

private:
    fw::WindowPtr find(std::string_view label) const {
        try {
            auto window = app_.window(label);
            // A window that is found but no longer alive counts as absent, which lets a flow that
            // builds on a negative exists make a new one.
            return window && window->is_alive() ? window : nullptr;
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    // Runs the call before returning, so the lambdas passed in may capture their arguments by
    // reference.
    void on_window(std::string_view label, const std::function<void(fw::Window&)>& call) const {
        auto window = find(label);
        if (!window) return;
        try {
            call(*window);
        } catch (const std::exception&) {
            // Silent on purpose: a window manager refusing a size or the focus leaves the flow usable, and the
            // flows treat every such call as best effort.
        }
    }

    // Borrowed, so the application handle must outlive this object.
    fw::AppHandle& app_;
};

}  // namespace

std::unique_ptr<CaptureWindows> app_capture_windows(fw::AppHandle& app) {
    return std::make_unique<AppCaptureWindows>(app);
}

void close_if_open(CaptureWindows& windows, std::string_view label) {
    if (!windows.exists(label)) return;
    try {
        windows.close(label);
    } catch (const std::exception&) {
        // Ignored on purpose: see the declaration.
    }
}

// The error text becomes the exception's message; it is read only after the failure test because
// error() itself throws on a success.
void throw_if_failed(const Status& status) {
    if (status.failed()) throw std::runtime_error(status.error());
}

}  // namespace larkspurnote
