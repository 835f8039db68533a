#include "desktop/focused_window.hpp"

#include "base/text.hpp"
#include "logging/logging.hpp"

#include <atomic>
#include <charconv>

namespace larkspurnote {
namespace {

constexpr std::string_view kPasteLogTarget = "larkspurnote_lib::paste";

// The last writer wins; nothing else is ordered against it.
std::atomic<std::uint64_t> g_previous_window_id{0};

}  // namespace

std::optional<std::uint64_t> parse_window_id(std::string_view output) {
    auto number = trim_unicode_space(output);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || number.front() < '0' || number.front() > '9') return std::nullopt;
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return id;
}

void remember_active_window(ProcessRunner& runner) {
    const auto result = runner.capture_output({"xdotool", "getactivewindow"}, kQueryTimeLimit, kUnlimitedOutput);
    const auto id = result.succeeded() ? parse_window_id(result.output_text()) : std::nullopt;
    g_previous_window_id.store(id.value_or(0), std::memory_order_relaxed);
}

std::uint64_t previous_window_id() { return g_previous_window_id.load(std::memory_order_relaxed); }

std::optional<std::string> frontmost_window_name(ProcessRunner& runner) {
    const auto result =
        runner.capture_output({"xdotool", "getactivewindow", "getwindowname"}, kQueryTimeLimit, kUnlimitedOutput);
    if (!result.succeeded()) return std::nullopt;
    const auto text = result.output_text();
    const auto title = trim_unicode_space(text);
    if (title.empty()) return std::nullopt;
    return std::string(title);
}

void activate_previous_window(ProcessRunner& runner) {
    const auto id = previous_window_id();
    if (id == 0) return;
    runner.run_silent({"xdotool", "windowactivate", "--sync", std::to_string(id)}, kWindowActivateTimeLimit);
}

bool send_paste_keys(ProcessRunner& runner) {
    const auto result = runner.run_silent({"xdotool", "key", "--clearmodifiers", "ctrl+v"}, kQueryTimeLimit);
    switch (result.outcome) {
        case ProcessResult::Outcome::NotStarted:
            log_error(kPasteLogTarget, "[Paste] xdotool failed to run: {}", result.describe());
            return false;
        case ProcessResult::Outcome::TimedOut:
        case ProcessResult::Outcome::Stalled:
            return false;  // the runner has already told the log about it
        default:
            if (result.succeeded()) return true;
            log_error(kPasteLogTarget, "[Paste] xdotool exited with {}", result.describe());
            return false;
    }
}

}  // namespace larkspurnote
