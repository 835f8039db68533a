#pragma once
// An application handle with no windows and no event loop, for code that only passes the handle on. Events and
// exit requests are recorded; window operations answer nothing.
#include <fw/app.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace larkspurnote::testing {

class FakeAppHandle final : public fw::AppHandle {
public:
    const fw::PackageInfo& package() const override { return package_; }
    fw::StateRegistry& state() override { return state_; }
    void exit(int code) override {
        std::lock_guard lock(mutex_);
        exit_codes.push_back(code);
    }
    fw::WindowPtr window(std::string_view) const override { return nullptr; }
    std::vector<fw::WindowPtr> windows() const override { return {}; }
    fw::WindowPtr create_window(const fw::WindowConfig&) override { return nullptr; }
    std::optional<fw::Monitor> primary_monitor() const override { return std::nullopt; }
    void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex_);
        emitted.push_back({event, payload, std::nullopt});
    }
    void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex_);
        emitted.push_back({event, payload, label});
    }
    fw::ListenerId listen(const std::string&, fw::EventHandler) override { return 0; }
    void unlisten(fw::ListenerId) override {}
    fw::ListenerId on_menu_event(fw::MenuEventHandler) override { return 0; }
    void report_menu_event(const std::string&) override {}

    std::vector<fw::Event> emitted;
    std::vector<int> exit_codes;

private:
    std::mutex mutex_;
    fw::PackageInfo package_{"test", "0.0.0", "test.app"};
    fw::StateRegistry state_;
};

}  // namespace larkspurnote::testing
