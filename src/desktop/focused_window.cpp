#include "desktop/focused_window.hpp"

#include "logging/logging.hpp"

#include <glib.h>

#include <atomic>
#include <charconv>

namespace larkspurnote {
namespace {

constexpr std::string_view kPasteLogTarget = "larkspurnote_lib::paste";

// The last writer wins; nothing else is ordered against it.
std::atomic<std::uint64_t> g_previous_window_id{0};

// Trims Unicode white space at both ends of valid UTF-8.
std::string_view trim_whitespace(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* previous = g_utf8_find_prev_char(begin, end);
        if (previous == nullptr || !g_unichar_isspace(g_utf8_get_char(previous))) break;
        end = previous;
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::optional<std::uint64_t> parse_window_id(std::string_view output) {
    auto number = trim_whitespace(output);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || number.front() < '0' || number.front() > '9') return std::nullopt;
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return id;
}

void remember_active_window(ProcessRunner& runner) {
    const auto result = runner.capture_output({"xdotool", "getactivewindow"}, kQueryTimeLimit);
    const auto id = result.succeeded() ? parse_window_id(result.output_text()) : std::nullopt;
    g_previous_window_id.store(id.value_or(0), std::memory_order_relaxed);
}

std::uint64_t previous_window_id() { return g_previous_window_id.load(std::memory_order_relaxed); }

std::optional<std::string> frontmost_window_name(ProcessRunner& runner) {
    const auto result = runner.capture_output({"xdotool", "getactivewindow", "getwindowname"}, kQueryTimeLimit);
    if (!result.succeeded()) return std::nullopt;
    const auto text = result.output_text();
    const auto title = trim_whitespace(text);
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
            return false;  // the runner has already told the log about it
        default:
            if (result.succeeded()) return true;
            log_error(kPasteLogTarget, "[Paste] xdotool exited with {}", result.describe());
            return false;
    }
}

}  // namespace larkspurnote
