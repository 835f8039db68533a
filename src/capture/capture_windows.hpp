#pragma once
// What the capture flows need of their windows, by label, so the flows can be followed without a display.
#include "base/status.hpp"

#include <fw/app.hpp>
#include <fw/window.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

// The window calls of a capture flow never fail it: each call on a window that is missing or refuses does nothing.
// Only building, closing and the pointer pass-through report their failure.
class CaptureWindows {
public:
    virtual ~CaptureWindows() = default;
    virtual bool exists(std::string_view label) = 0;
    // Throws with the framework's text.
    virtual void build(const fw::WindowConfig& config) = 0;
    virtual void set_size(std::string_view label, fw::LogicalSize size) = 0;
    virtual void set_position(std::string_view label, fw::LogicalPosition position) = 0;
    // Device pixels per logical pixel of the window's screen; 1 without the window.
    virtual double scale_factor(std::string_view label) = 0;
    virtual void set_always_on_top(std::string_view label) = 0;
    virtual void set_fullscreen(std::string_view label) = 0;
    virtual void show(std::string_view label) = 0;
    virtual void focus(std::string_view label) = 0;
    virtual void hide(std::string_view label) = 0;
    // Destroys the window; nothing when there is none. Throws with the framework's text.
    virtual void close(std::string_view label) = 0;
    // Runs `handler` once the window that has the label now is destroyed; nothing when there is none.
    virtual void on_destroyed(std::string_view label, std::function<void()> handler) = 0;
    // Lets pointer events pass through the window. Throws with the reason when it cannot.
    virtual void ignore_cursor_events(std::string_view label) = 0;
    // Limits what the window draws to the rectangles (none: all of it again).
    virtual void set_output_shape(std::string_view label, const std::optional<std::vector<fw::DeviceRect>>& rects) = 0;
    // A label without an open window receives nothing.
    virtual void emit_to(std::string_view label, const std::string& event, const nlohmann::ordered_json& payload) = 0;
};

std::unique_ptr<CaptureWindows> app_capture_windows(fw::AppHandle& app);

// Closes the window when one has the label; a refusal is ignored, as the flows rebuild or leave the window anyway.
void close_if_open(CaptureWindows& windows, std::string_view label);

// The answer of a command body: a failure is thrown with its text.
void throw_if_failed(const Status& status);

}  // namespace larkspurnote
