/*
 * Stands in for the capture windows: most calls append one line of text to a step list that the
 * test owns, while `open` holds the labels that count as existing. build adds a label and destroy
 * removes it; close goes through destroy, so handlers from on_destroyed run either way. The public
 * fields are set by a test to make a call throw, to change the scale, or to let a window turn up
 * late.
 */
#pragma once
// The capture flows' windows as a list of the calls made on them, in order.
#include "capture/capture_windows.hpp"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace larkspurnote::testing {

using Steps = std::vector<std::string>;

class FakeCaptureWindows final : public CaptureWindows {
public:
    // The list is kept by reference and must outlive this object. A test can add its own steps to
    // the same list, which gives one order across windows and other calls.
    explicit FakeCaptureWindows(Steps& steps) : steps_(steps) {}

    bool exists(std::string_view label) override {
        ++lookups;
        // Lookups are counted over all labels together. With a value of 2, the first two calls add
        // nothing and the third opens the label it asks for.
        if (appears_after_lookups && lookups > *appears_after_lookups) open.insert(std::string(label));
        return open.contains(std::string(label));
    }
    void build(const fw::WindowConfig& c) override {
        // Thrown before anything is recorded, so a failed build leaves `steps_`, `open` and
        // `built` as they were.
        if (build_error) throw std::runtime_error(*build_error);
        const std::string at = c.position ? fmt::format(" at {},{}", c.position->x, c.position->y) : "";
        steps_.push_back(fmt::format("build {} {} \"{}\" {}x{}{} resizable={} visible={} transparent={} "
                                     "decorations={}",
                                     c.label, c.url, c.title, c.inner_size.width, c.inner_size.height, at,
                                     c.resizable, c.visible, c.transparent, c.decorations));
        open.insert(c.label);
        built.push_back(c);
    }
    void set_size(std::string_view label, fw::LogicalSize size) override {
        steps_.push_back(fmt::format("size {} {}x{}", label, size.width, size.height));
    }
    void set_position(std::string_view label, fw::LogicalPosition position) override {
        steps_.push_back(fmt::format("position {} {},{}", label, position.x, position.y));
    }
    double scale_factor(std::string_view) override { return scale; }
    void set_always_on_top(std::string_view label) override {
        steps_.push_back(fmt::format("always on top {}", label));
    }
    void set_fullscreen(std::string_view label) override { steps_.push_back(fmt::format("fullscreen {}", label)); }
    void show(std::string_view label) override {
        steps_.push_back(fmt::format("show {}", label));
        if (on_show) on_show();
    }
    void focus(std::string_view label) override { steps_.push_back(fmt::format("focus {}", label)); }
    void hide(std::string_view label) override { steps_.push_back(fmt::format("hide {}", label)); }
    void close(std::string_view label) override {
        steps_.push_back(fmt::format("close {}", label));
        // Unlike build, the step is already recorded here, and the window stays open with its
        // handlers.
        if (close_error) throw std::runtime_error(*close_error);
        destroy(label);
    }
    void on_destroyed(std::string_view label, std::function<void()> handler) override {
        // A handler for a label that is not open is dropped without being run.
        if (open.contains(std::string(label))) destroy_handlers[std::string(label)].push_back(std::move(handler));
    }
    // The window goes, as when the user closes it: its destruction handlers run once.
    void destroy(std::string_view label) {
        open.erase(std::string(label));
        // Handlers are moved out and their entry erased before the first one runs, so a handler
        // may register or destroy again without changing the list being walked.
        const auto handlers = std::move(destroy_handlers[std::string(label)]);
        destroy_handlers.erase(std::string(label));
        for (const auto& handler : handlers) handler();
    }
    void ignore_cursor_events(std::string_view label) override {
        if (pass_through_error) throw std::runtime_error(*pass_through_error);
        steps_.push_back(fmt::format("pass pointer through {}", label));
    }
    void set_output_shape(std::string_view label,
                          const std::optional<std::vector<fw::DeviceRect>>& rects) override {
        // No list gives "whole", an empty list gives nothing after the label, and rectangles are
        // listed one by one, so the three cases stay distinct.
        std::string shape = rects ? "" : " whole";
        if (rects) {
            for (const auto& r : *rects) shape += fmt::format(" {},{} {}x{}", r.x, r.y, r.width, r.height);
        }
        steps_.push_back(fmt::format("shape {}{}", label, shape));
    }
    void emit_to(std::string_view label, const std::string& event, const nlohmann::ordered_json& payload) override {
        steps_.push_back(fmt::format("emit {} {} {}", label, event, payload.dump()));
    }

    std::set<std::string> open;
    // Full configs, for fields the build step leaves out, such as always_on_top and focus.
    std::vector<fw::WindowConfig> built;
    double scale = 1;
    int lookups = 0;
    std::optional<int> appears_after_lookups;
    std::optional<std::string> build_error;
    std::optional<std::string> pass_through_error;
    std::optional<std::string> close_error;
    std::map<std::string, std::vector<std::function<void()>>> destroy_handlers;
    std::function<void()> on_show;

private:
    Steps& steps_;
};

}  // namespace larkspurnote::testing
