/*
 * Keeps a text log of the calls made on a window, plus three flags for visible, focused and alive
 * that the matching calls flip. Operations pass through record() and flag queries through
 * locked(), both under one mutex, so the window can be driven from one thread and checked from
 * another. Geometry is only logged, never applied. Events start from the test alone: fire() passes
 * them to the registered handlers and changes no flag itself.
 */
#pragma once
// A window that only records what was done to it, in order, and reports the events a test fires at it.
#include <fw/window.hpp>

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <vector>

namespace larkspurnote::testing {

class FakeWindow final : public fw::Window {
    template <typename F>
    auto locked(F f) const {
        // The plain auto return type yields a value, so the result is copied out while the lock is
        // still held.
        std::lock_guard lock(mutex_);
        return f();
    }
    // F needs its own default because a default argument takes no part in type deduction; the
    // empty lambda converts to that function pointer.
    template <typename F = void (*)()>
    void record(std::string call, F change = [] {}) {
        // Log entry and flag change share one lock, so no thread can find "show" in the log while
        // is_visible() still says false.
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        change();
    }

public:
    // visible_ reads the member config_, since the parameter has been moved from by then; this
    // relies on config_ being declared before visible_.
    explicit FakeWindow(fw::WindowConfig config) : config_(std::move(config)), visible_(config_.visible) {}

    const std::string& label() const override { return config_.label; }
    const fw::WindowConfig& config() const { return config_; }

    void show() override { record("show", [&] { visible_ = true; }); }
    void hide() override { record("hide", [&] { visible_ = false; }); }
    // Clears only the alive flag: a window closed while shown still answers true to is_visible(),
    // and later calls are still logged.
    void close() override { record("close", [&] { alive_ = false; }); }
    void set_focus() override { record("focus", [&] { focused_ = true; }); }
    bool is_visible() const override { return locked([&] { return visible_; }); }
    bool is_focused() const override { return locked([&] { return focused_; }); }
    bool is_alive() const override { return locked([&] { return alive_; }); }

    void set_position(fw::LogicalPosition p) override { record(fmt::format("move logical {},{}", p.x, p.y)); }
    void set_size(fw::LogicalSize s) override { record(fmt::format("size {}x{}", s.width, s.height)); }
    fw::LogicalPosition outer_position() const override { return {}; }
    // The configured size, whatever set_size() was given; the position getters likewise stay at
    // their default values after a move.
    fw::LogicalSize inner_size() const override { return config_.inner_size; }
    void set_physical_position(fw::PhysicalPosition p) override { record(fmt::format("move {},{}", p.x, p.y)); }
    fw::PhysicalPosition physical_position() const override { return {}; }
    fw::PhysicalSize physical_size() const override { return {}; }
    double scale_factor() const override { return 1; }
    std::string title() const override { return config_.title; }
    void set_title(const std::string&) override {}
    void set_always_on_top(bool on) override { record(fmt::format("always on top {}", on)); }
    void set_focusable(bool focusable) override { record(fmt::format("focusable {}", focusable)); }
    void toggle_maximize() override {}
    void set_fullscreen(bool) override {}
    void set_ignore_cursor_events(bool ignore) override { record(fmt::format("ignore cursor {}", ignore)); }
    void set_output_shape(const std::optional<std::vector<fw::DeviceRect>>&) override {}
    void start_dragging() override {}
    void popup_menu(const std::vector<fw::MenuItem>&, fw::LogicalPosition) override {}
    void on_window_event(fw::WindowEventHandler handler) override {
        std::lock_guard lock(mutex_);
        handlers_.push_back(std::move(handler));
    }
    void emit(const std::string&, const nlohmann::ordered_json&) override {}

    // What the test's "user" does: focus taken away or given back, the window dragged.
    void set_focused(bool focused) { locked([&] { focused_ = focused; }); }
    void fire(fw::WindowEventKind kind, fw::PhysicalPosition position = {}) {
        std::vector<fw::WindowEventHandler> handlers;
        {
            // Handlers are copied under the lock and run after it is released, because a handler
            // may call show() or is_visible() on this window, which would deadlock on the held
            // mutex. One registered during a fire is first called by the next.
            std::lock_guard lock(mutex_);
            handlers = handlers_;
        }
        for (const auto& handler : handlers) handler({kind, config_.label, position});
    }

    // Every operation so far: "show", "hide", "focus", "size WxH", "move X,Y" (device pixels), "move logical X,Y".
    std::vector<std::string> calls() const {
        return locked([&] { return calls_; });
    }

private:
    mutable std::mutex mutex_;
    // Const, so label(), config() and title() can read it without the lock.
    const fw::WindowConfig config_;
    bool visible_;
    bool focused_ = false;
    bool alive_ = true;
    std::vector<std::string> calls_;
    std::vector<fw::WindowEventHandler> handlers_;
};

}  // namespace larkspurnote::testing
