/*
 * Runs xdotool and xprop to note which window has focus, to bring that window back and to send it
 * a paste keystroke. remember_active_window puts the id into one process-wide atomic, and
 * activate_previous_window reads it from there. send_paste_keys does not use that id: it asks
 * again which window has focus and picks the keys by its class. For a paste to reach the
 * remembered window, the activation therefore has to come first.
 */
#include "desktop/focused_window.hpp"

#include "base/text.hpp"
#include "logging/logging.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <span>

namespace larkspurnote {
namespace {

constexpr std::string_view kPasteLogTarget = "larkspurnote_lib::paste";

// The last writer wins; nothing else is ordered against it.
std::atomic<std::uint64_t> g_previous_window_id{0};

// Terminal emulators by WM_CLASS name (instance or class, any case). The xterm family binds no Shift+Ctrl+V by
// default, so it gets Shift+Insert; the others paste with Shift+Ctrl+V.
constexpr std::array<std::string_view, 3> kShiftInsertTerminals = {"xterm", "uxterm", "urxvt"};
constexpr std::array<std::string_view, 12> kShiftCtrlVTerminals = {
    "gnome-terminal", "gnome-terminal-server", "konsole", "xfce4-terminal", "tilix",
    "terminator",     "alacritty",             "kitty",   "foot",           "wezterm",
    "org.wezfurlong.wezterm", "eterm",
};

// Only the window's side is lowered, so the entries in the tables must be lower case or they can
// never match. Whole names are compared: "XTerm" matches "xterm", "xterm-dev" does not. The GLib
// function ignores the locale.
bool names_any(const std::vector<std::string>& wm_class, std::span<const std::string_view> names) {
    return std::ranges::any_of(wm_class, [&](const std::string& name) {
        return std::ranges::any_of(names, [&](std::string_view known) {
            return std::ranges::equal(name, known, [](char a, char b) { return g_ascii_tolower(a) == b; });
        });
    });
}

// The class names of the focused window; empty when it cannot be told.
std::vector<std::string> focused_window_class(ProcessRunner& runner) {
    // The focused window is looked up afresh, and xprop gets the id printed from the parsed
    // number, not xdotool's raw text. Each of the two processes has its own time limit, so a slow
    // system can use up both.
    const auto active = runner.capture_output({"xdotool", "getactivewindow"}, kQueryTimeLimit, kUnlimitedOutput);
    const auto id = active.succeeded() ? parse_window_id(active.output_text()) : std::nullopt;
    if (!id) return {};
    const auto xprop =
        runner.capture_output({"xprop", "-id", std::to_string(*id), "WM_CLASS"}, kQueryTimeLimit, kUnlimitedOutput);
    if (!xprop.succeeded()) return {};
    return parse_wm_class(xprop.output_text());
}

}  // namespace

std::optional<std::uint64_t> parse_window_id(std::string_view output) {
    auto number = trim_unicode_space(output);
    // from_chars takes no leading plus, so one is removed by hand: "+42" gives 42, while "+" and
    // "+-5" are refused by the digit check that follows.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || number.front() < '0' || number.front() > '9') return std::nullopt;
    std::uint64_t id = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
    // The whole text must have been used, so "12 34" is refused, and a number beyond 64 bits comes
    // back as an error, not a wrapped value.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return id;
}

// A failed query stores 0 over any earlier id, so activate_previous_window does nothing instead of
// raising a window from an earlier round.
void remember_active_window(ProcessRunner& runner) {
    const auto result = runner.capture_output({"xdotool", "getactivewindow"}, kQueryTimeLimit, kUnlimitedOutput);
    const auto id = result.succeeded() ? parse_window_id(result.output_text()) : std::nullopt;
    g_previous_window_id.store(id.value_or(0), std::memory_order_relaxed);
}

void remember_active_window(ActiveWindowProperty& property, ProcessRunner& runner) {
    // An answer of 0 is still an answer and is stored as "none"; only nullopt, meaning no display
    // connection, leads to xdotool.
    if (const auto id = property.read()) {
        g_previous_window_id.store(*id, std::memory_order_relaxed);
    } else {
        remember_active_window(runner);
    }
}

std::uint64_t previous_window_id() { return g_previous_window_id.load(std::memory_order_relaxed); }

std::optional<std::string> frontmost_window_name(ProcessRunner& runner) {
    const auto result =
        runner.capture_output({"xdotool", "getactivewindow", "getwindowname"}, kQueryTimeLimit, kUnlimitedOutput);
    if (!result.succeeded()) return std::nullopt;
    const auto text = result.output_text();
    // The trimmed title is a view, so the text has to stay alive until the copy is returned.
    const auto title = trim_unicode_space(text);
    if (title.empty()) return std::nullopt;
    return std::string(title);
}

void activate_previous_window(ProcessRunner& runner) {
    const auto id = previous_window_id();
    if (id == 0) return;
    runner.run_silent({"xdotool", "windowactivate", "--sync", std::to_string(id)}, kWindowActivateTimeLimit);
}

std::vector<std::string> parse_wm_class(std::string_view xprop_output) {
    // WM_CLASS(STRING) = "xterm", "XTerm"
    std::vector<std::string> names;
    const auto equals = xprop_output.find('=');
    if (!xprop_output.starts_with("WM_CLASS") || equals == std::string_view::npos) return names;
    auto rest = xprop_output.substr(equals + 1);
    // Each round takes one quoted name and drops everything up to its closing quote. From "xterm",
    // "XTerm" the first round yields xterm and leaves the comma and the second name. An opening
    // quote without a partner ends the parse with the names found so far.
    while (true) {
        const auto open = rest.find('"');
        if (open == std::string_view::npos) return names;
        const auto close = rest.find('"', open + 1);
        if (close == std::string_view::npos) return names;
        names.emplace_back(rest.substr(open + 1, close - open - 1));
        rest.remove_prefix(close + 1);
    }
}

// An empty list matches neither table and falls through to ctrl+v, which is how a window of
// unknown class gets its keys. The results are string literals, so the view stays valid.
std::string_view paste_keys_for(const std::vector<std::string>& wm_class) {
    if (names_any(wm_class, kShiftInsertTerminals)) return "shift+Insert";
    if (names_any(wm_class, kShiftCtrlVTerminals)) return "ctrl+shift+v";
    return "ctrl+v";
}

bool send_paste_keys(ProcessRunner& runner) {
    const std::string keys(paste_keys_for(focused_window_class(runner)));
    const auto result = runner.run_silent({"xdotool", "key", "--clearmodifiers", keys}, kQueryTimeLimit);
    switch (result.outcome) {
        case ProcessResult::Outcome::NotStarted:
            log_error(kPasteLogTarget, "[Paste] xdotool failed to run: {}", result.describe());
            return false;
        case ProcessResult::Outcome::TimedOut:
        case ProcessResult::Outcome::Stalled:
            return false;  // the runner has already told the log about it
        default:
            // Here the outcome is none of the failures above, so the result itself decides: an
            // unsuccessful xdotool run means the paste is reported as not sent.
            if (result.succeeded()) return true;
            log_error(kPasteLogTarget, "[Paste] xdotool exited with {}", result.describe());
            return false;
    }
}

}  // namespace larkspurnote
