/*
 * Stands in for the application, so a test can run code against it and then read what that code
 * did. Windows created through it go into a map by label, and fake_window() hands the same objects
 * back with their recording type, so a test can reach their calls. One mutex covers the map, the
 * lists and the test's settings inside the methods. The public fields bypass it when a test
 * touches them directly, so set them before other threads start.
 */
#pragma once
// An application handle with no event loop, for code that only passes the handle on or drives windows. Events and
// exit requests are recorded; windows are fakes that record what was done to them; the monitors and the pointer
// are what the test sets.
#include "support/fakes/fake_window.hpp"

#include <fw/app.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace larkspurnote::testing {

class FakeAppHandle final : public fw::AppHandle {
public:
    FakeAppHandle() = default;
    explicit FakeAppHandle(std::string version) { package_.version = std::move(version); }

    const fw::PackageInfo& package() const override { return package_; }
    fw::StateRegistry& state() override { return state_; }
    void exit(int code) override {
        std::lock_guard lock(mutex_);
        exit_codes.push_back(code);
    }
    fw::WindowPtr window(std::string_view label) const override { return fake_window(label); }
    std::vector<fw::WindowPtr> windows() const override {
        std::lock_guard lock(mutex_);
        std::vector<fw::WindowPtr> all;
        // Label order, since the map is sorted: creating "b" and then "a" lists a, b.
        for (const auto& [label, window] : windows_) all.push_back(window);
        return all;
    }
    // Fails with `create_error` while it is set.
    fw::WindowPtr create_window(const fw::WindowConfig& config) override {
        std::lock_guard lock(mutex_);
        // Both checks come before the counter and the map change, so a refused creation alters
        // neither: a second "main" throws and windows_created stays at 1.
        if (!create_error.empty()) throw std::runtime_error(create_error);
        if (windows_.contains(config.label)) throw std::invalid_argument("a window labelled " + config.label + " exists");
        ++windows_created;
        return windows_[config.label] = std::make_shared<FakeWindow>(config);
    }
    // Stays empty even when monitor_list is filled; only monitors() reports what the test set.
    std::optional<fw::Monitor> primary_monitor() const override { return std::nullopt; }
    std::vector<fw::PhysicalMonitor> monitors() const override {
        std::lock_guard lock(mutex_);
        return monitor_list;
    }
    std::optional<fw::PhysicalPosition> pointer_position() const override {
        std::lock_guard lock(mutex_);
        return pointer;
    }

    std::shared_ptr<FakeWindow> fake_window(std::string_view label) const {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(label);
        return found == windows_.end() ? nullptr : found->second;
    }
    std::vector<fw::Event> emitted_events() const {
        std::lock_guard lock(mutex_);
        return emitted;
    }
    void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex_);
        emitted.push_back({event, payload, std::nullopt});
    }
    void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex_);
        emitted.push_back({event, payload, label});
    }
    // The handler is dropped and 0 is the id for every listener, so emit() records an event but
    // calls nobody.
    fw::ListenerId listen(const std::string&, fw::EventHandler) override { return 0; }
    void unlisten(fw::ListenerId) override {}
    fw::ListenerId on_menu_event(fw::MenuEventHandler) override { return 0; }
    void report_menu_event(const std::string&) override {}

    std::vector<fw::Event> emitted;
    std::vector<int> exit_codes;
    std::vector<fw::PhysicalMonitor> monitor_list;
    std::optional<fw::PhysicalPosition> pointer;
    std::string create_error;
    int windows_created = 0;

private:
    // Not recursive: a method that holds it must not call another that locks. That is why window()
    // calls fake_window() without locking first.
    mutable std::mutex mutex_;
    // std::less<> lets find() take a string_view without building a string.
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
    fw::PackageInfo package_{"test", "0.0.0", "test.app"};
    fw::StateRegistry state_;
};

}  // namespace larkspurnote::testing
