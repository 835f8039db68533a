#pragma once
// Stand-ins for xclip and wl-paste reading the clipboard: each answers from the formats the test put on offer, the
// way the real programs do (TARGETS lists the names, a format not on offer exits with 1), and may be "not
// installed". Every call is recorded.
#include "desktop/process.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace larkspurnote::testing {

class FakeClipboardPrograms final : public ProcessRunner {
public:
    // Replaces what both programs offer; TARGETS (and wl-paste's type list) name the formats in this order.
    void offer(std::vector<std::pair<std::string, std::string>> formats) {
        std::lock_guard lock(mutex_);
        formats_ = std::move(formats);
    }
    // Answers xclip's reads of any target not on offer with these bytes, as an owner that holds one thing does.
    void answer_any_target(std::string data) {
        std::lock_guard lock(mutex_);
        any_target_ = std::move(data);
    }
    // xclip's reads of this target (TARGETS included) stop part-way, as with an owner that stopped answering.
    void stall(std::optional<std::string> target) {
        std::lock_guard lock(mutex_);
        stalled_target_ = std::move(target);
    }
    void set_installed(bool xclip, bool wl_paste) {
        std::lock_guard lock(mutex_);
        xclip_installed_ = xclip;
        wl_paste_installed_ = wl_paste;
    }
    std::vector<Argv> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The output limit each read asked the runner for, in call order.
    std::vector<std::size_t> output_limits() const {
        std::lock_guard lock(mutex_);
        return output_limits_;
    }
    void clear_calls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
        output_limits_.clear();
    }

    ProcessResult capture_output(const Argv& argv, std::chrono::milliseconds, std::size_t output_limit) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(argv);
        output_limits_.push_back(output_limit);
        const bool xclip = argv.at(0) == "xclip";
        if (!(xclip ? xclip_installed_ : wl_paste_installed_)) {
            return ProcessResult::not_started(std::make_error_code(std::errc::no_such_file_or_directory));
        }
        if (xclip && stalled_target_ == argv.at(4)) return ProcessResult::stalled();
        const bool list = xclip ? argv.at(4) == "TARGETS" : argv.at(1) == "--no-newline";
        if (list) {
            std::string names = xclip ? "TARGETS" : "";
            for (const auto& [name, data] : formats_) names += (names.empty() ? "" : "\n") + name;
            return names.empty() ? ProcessResult::exited(1) : ProcessResult::exited(0, names + (xclip ? "\n" : ""));
        }
        const std::string& target = xclip ? argv.at(4) : argv.at(2);
        for (const auto& [name, data] : formats_) {
            if (name == target) return written(data, output_limit);
        }
        if (xclip && any_target_) return written(*any_target_, output_limit);
        return ProcessResult::exited(1);
    }
    // Reading the clipboard never writes to a program or runs one without its output.
    ProcessResult feed_input(const Argv& argv, std::string_view, std::chrono::milliseconds) override {
        return unexpected(argv);
    }
    ProcessResult run_silent(const Argv& argv, std::chrono::milliseconds) override { return unexpected(argv); }
    std::error_code spawn_detached(const Argv& argv) override { return unexpected(argv).error; }

private:
    // As the real runner ends a program that writes past the capture's limit.
    static ProcessResult written(const std::string& data, std::size_t output_limit) {
        if (data.size() > output_limit) return ProcessResult::too_much_output(data.substr(0, output_limit + 1));
        return ProcessResult::exited(0, data);
    }

    ProcessResult unexpected(const Argv& argv) {
        std::lock_guard lock(mutex_);
        calls_.push_back(argv);
        return ProcessResult::not_started(std::make_error_code(std::errc::operation_not_supported));
    }

    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> formats_;
    std::vector<std::size_t> output_limits_;
    std::optional<std::string> any_target_;
    std::optional<std::string> stalled_target_;
    bool xclip_installed_ = true;
    bool wl_paste_installed_ = true;
    std::vector<Argv> calls_;
};

}  // namespace larkspurnote::testing
