/*
 * Shows typed keys and clicks in a small overlay window while a background thread reads them from
 * an xinput child process. The thread cuts the child's output into lines, parse_xinput_line turns
 * these into events, and the events wait in a bounded queue until the page fetches them.
 * InputOverlayState joins the two sides: it guards the queue and, under a separate mutex, records
 * which monitor is running. Each monitor gets a ticket, and a thread whose ticket is no longer
 * current stops and cannot disturb its successor. Switching on builds the window before the
 * monitor starts; switching off ends the monitor first.
 */
#include "capture/input_overlay.hpp"

#include "base/text.hpp"
#include "logging/logging.hpp"
#include "ui/floating_window.hpp"

#include <fw/runtime.hpp>

#include <signal.h>

#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace larkspurnote {
namespace {

using Expecting = XinputReading::Expecting;

const std::string kKeystrokeOverlayWindow(kKeystrokeOverlayLabel);
constexpr std::size_t kReadBlock = 8192;

// A key code as xinput writes it: decimal, an optional "+", nothing else, at most 16 bits.
std::optional<std::uint16_t> parse_key_code(std::string_view text) {
    // Only one plus sign is dropped. std::from_chars accepts neither a plus nor, for an unsigned
    // type, a minus, so "+38" gives 38 while "++38" and "-1" give nothing.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint16_t code = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
    // Both checks are needed: 70000 does not fit 16 bits and sets the error, whereas "38x" reads
    // 38 without an error but stops before the end of the text.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return code;
}

bool& flag_of(XinputReading& reading, Modifier modifier) {
    switch (modifier) {
        case Modifier::Ctrl:
            return reading.ctrl;
        case Modifier::Alt:
            return reading.alt;
        case Modifier::Shift:
            return reading.shift;
        case Modifier::Super:
            break;
    }
    return reading.super;
}

// The modifiers are written in a fixed order, whatever order they were pressed in. With Ctrl and
// Shift held, code 38 gives "Ctrl+Shift+A"; a code in neither table, such as 200, is shown by
// number as "Ctrl+Shift+Key200".
std::string key_text(const XinputReading& reading, std::uint16_t code) {
    std::string text;
    if (reading.ctrl) text += "Ctrl+";
    if (reading.alt) text += "Alt+";
    if (reading.shift) text += "Shift+";
    if (reading.super) text += "Super+";
    if (const auto name = key_display_name(code)) {
        text += *name;
    } else if (const auto character = keycode_character(code)) {
        text += *character;
    } else {
        text += "Key" + std::to_string(code);
    }
    return text;
}

// Applies a key code to the reading: what a press or release of it means.
std::optional<InputEvent> apply_key(XinputReading& reading, std::uint16_t code) {
    const auto modifier = modifier_of(code);
    // A modifier press only sets its flag and shows up as a prefix of the next ordinary key, so
    // holding Ctrl alone queues nothing. A code that follows a button press, or no known heading,
    // falls through to the end and has no effect.
    if (reading.expecting == Expecting::KeyPress) {
        if (modifier) {
            flag_of(reading, *modifier) = true;
            return std::nullopt;
        }
        return InputEvent{"key", key_text(reading, code)};
    }
    if (reading.expecting == Expecting::KeyRelease && modifier) flag_of(reading, *modifier) = false;
    return std::nullopt;
}

// Hands each complete line of the child's output to `line`, until the output ends, a read fails, a line is not
// UTF-8 or `line` answers false.
template <typename LineHandler>
void read_lines(ChildProcess& child, LineHandler&& line) {
    // One read may end in the middle of a line. The unfinished tail stays in pending and is
    // completed by the next block: "deta" followed by "il: 38" and a newline is delivered as one
    // line. The views handed out point into pending, so a handler must not keep them.
    std::array<char, kReadBlock> buffer;
    std::string pending;
    const auto deliver = [&](std::string_view text) {
        if (text.ends_with('\r')) text.remove_suffix(1);
        return is_valid_utf8(text) && line(text);
    };
    for (;;) {
        const auto read = child.read_output(buffer);
        if (read.error || read.bytes == 0) break;
        pending.append(buffer.data(), read.bytes);
        std::size_t start = 0;
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            if (!deliver(std::string_view(pending).substr(start, end - start))) return;
            start = end + 1;
        }
        // Erased once per block, after its complete lines are handled; erasing after each line
        // would move the rest of the text every time.
        pending.erase(0, start);
    }
    // Output that ends without a newline still yields its last line.
    if (!pending.empty()) deliver(pending);
}

std::int32_t saturate_to_int32(double value) {
    // Converting a double outside the target range to an integer is undefined, so the limits are
    // tested before the cast. NaN needs its own test because it compares false with both limits
    // and would reach the cast.
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(value);
}

fw::WindowConfig overlay_config() {
    auto config = floating_window_config(kKeystrokeOverlayWindow, "/keystroke-overlay.html",
                                         {kKeystrokeOverlayWidth, kKeystrokeOverlayHeight});
    config.visible = true;
    // The overlay only shows what is typed elsewhere: taking the focus would take the very keys it shows.
    config.focus = false;
    // Built without a position for the recorded region; place_above_region moves the window
    // afterwards when there is one.
    return config;
}

void place_above_region(CaptureWindows& windows, const RecordingRegion& region) {
    const auto corner = keystroke_overlay_position(region);
    // The corner is in device pixels but set_position takes logical ones. At a scale of 2 a corner
    // at 1600,300 becomes 800,150. The factor belongs to the window's screen, so the window has to
    // exist by now.
    const double scale = windows.scale_factor(kKeystrokeOverlayWindow);
    windows.set_position(kKeystrokeOverlayWindow, {corner.x / scale, corner.y / scale});
    // Moving can drop a window from the top layer on some window managers.
    windows.set_always_on_top(kKeystrokeOverlayWindow);
}

void start_monitor_thread(const InputOverlaySwitch& overlay) {
    const auto ticket = overlay.state->claim_monitor();
    // A monitor that is already running is kept, so switching on twice rebuilds the window but
    // does not start a second xinput.
    if (!ticket) return;
    try {
        // The thread shares ownership of the state but holds the runner by reference, so the
        // runner has to outlive the thread. The window access is not handed over, as it may end
        // with the call that started the thread.
        overlay.spawn("lin-input-mon", [state = overlay.state, &runner = overlay.runner, ticket = *ticket] {
            run_xinput_monitor(*state, runner, ticket);
        });
    } catch (const std::exception& error) {
        log_error(kInputOverlayTarget, "[InputOverlay] Failed to start the monitor thread: {}", error.what());
        // Without this the claim would stay taken and no later switch-on could start a monitor.
        overlay.state->release_monitor(*ticket);
    }
}

}  // namespace

// ---- reading xinput's transcript ---------------------------------------------------------------------------------

std::optional<Modifier> modifier_of(std::uint16_t key_code) {
    switch (key_code) {
        case 37:
        case 105:
            return Modifier::Ctrl;
        case 50:
        case 62:
            return Modifier::Shift;
        case 64:
        case 108:
            return Modifier::Alt;
        case 133:
        case 134:
            return Modifier::Super;
        default:
            return std::nullopt;
    }
}

std::optional<std::string_view> key_display_name(std::uint16_t key_code) {
    static constexpr std::string_view kFunctionKeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"};
    // Codes 67 to 75 run in step with F1 to F9, so 70 gives index 3 and "F4". F10 to F12 are not
    // adjacent to one another and are listed singly below.
    if (key_code >= 67 && key_code <= 75) return kFunctionKeys[key_code - 67];
    switch (key_code) {
        case 9: return "Esc";
        case 22: return "Backspace";
        case 23: return "Tab";
        case 36: return "Enter";
        case 65: return "Space";
        case 76: return "F10";
        case 95: return "F11";
        case 96: return "F12";
        case 110: return "Home";
        case 111: return "↑";
        case 112: return "PgUp";
        case 113: return "←";
        case 114: return "→";
        case 115: return "End";
        case 116: return "↓";
        case 117: return "PgDn";
        case 118: return "Ins";
        case 119: return "Del";
        default: return std::nullopt;
    }
}

std::optional<char> keycode_character(std::uint16_t key_code) {
    static constexpr std::string_view kDigits = "1234567890";     // codes 10 to 19
    static constexpr std::string_view kTopRow = "QWERTYUIOP";     // 24 to 33
    static constexpr std::string_view kHomeRow = "ASDFGHJKL";     // 38 to 46
    static constexpr std::string_view kBottomRow = "ZXCVBNM";     // 52 to 58
    for (const auto& [first, row] : {std::pair{10, kDigits}, std::pair{24, kTopRow}, std::pair{38, kHomeRow},
                                     std::pair{52, kBottomRow}}) {
        // Each row covers consecutive codes, so the distance from its first code is the index: 44
        // lies 6 past 38 and gives J, 19 gives 0. Codes between the rows, such as 34, match none.
        // The letters come from this table and not from the keyboard layout in use.
        if (key_code >= first && key_code < first + static_cast<int>(row.size())) return row[key_code - first];
    }
    return std::nullopt;
}

// Works on a copy of the reading and returns the updated one, so the caller decides whether to
// take it over. An event spans several lines: a heading naming RawKeyPress sets what is expected,
// and a later "detail: 38" then supplies the key and gives "A".
ParsedXinputLine parse_xinput_line(const XinputReading& reading, std::string_view line) {
    ParsedXinputLine parsed{reading, std::nullopt};
    auto& next = parsed.reading;
    line = trim_unicode_space(line);
    // The raw event names are looked for before the "EVENT" prefix because xinput writes them on
    // the heading line itself. Tested the other way round, each heading would count as an unknown
    // event.
    if (line.find("RawKeyPress") != std::string_view::npos) {
        next.expecting = Expecting::KeyPress;
    } else if (line.find("RawKeyRelease") != std::string_view::npos) {
        next.expecting = Expecting::KeyRelease;
    } else if (line.find("RawButtonPress") != std::string_view::npos) {
        // A click is reported from its heading alone. The detail line after it holds a button
        // number, which must not be read as a key; expecting Button makes apply_key ignore it.
        parsed.event = InputEvent{"click", "Click"};
        next.expecting = Expecting::Button;
    } else if (line.starts_with("EVENT")) {
        next.expecting = Expecting::Nothing;
    } else if (line.starts_with("detail:")) {
        const auto code = parse_key_code(trim_unicode_space(line.substr(7)));
        if (code) parsed.event = apply_key(next, *code);
        // Cleared after one detail line, even an unreadable one, so a press yields at most one
        // key.
        next.expecting = Expecting::Nothing;
    }
    return parsed;
}

// ---- the shared state ------------------------------------------------------------------------------------------

void InputOverlayState::push(InputEvent event) {
    // When the page does not fetch for a while the oldest events are dropped, so the queue keeps
    // the latest ones and cannot grow without bound. With a poisoned lock the event is lost
    // silently.
    queue_.with_unless_poisoned([&](std::deque<InputEvent>& queue) {
        queue.push_back(std::move(event));
        while (queue.size() > kMaxQueuedInputEvents) queue.pop_front();
    });
}

std::vector<InputEvent> InputOverlayState::take_pending() {
    try {
        // Taking and clearing happen under one lock, so an event pushed meanwhile is either in
        // this answer or in the next one, not in both.
        return queue_.with([](std::deque<InputEvent>& queue) {
            std::vector<InputEvent> taken(std::make_move_iterator(queue.begin()),
                                          std::make_move_iterator(queue.end()));
            queue.clear();
            return taken;
        });
    } catch (const PoisonedLock&) {
        return {};
    }
}

std::optional<MonitorTicket> InputOverlayState::claim_monitor() {
    std::lock_guard lock(monitor_mutex_);
    if (monitor_.running) return std::nullopt;
    monitor_.running = true;
    monitor_.process_id = 0;
    // The number rises with each claim. If monitor 1 is stopped and a new one starts before its
    // thread has ended, the new one holds 2, and whatever the old thread still asks or releases
    // with 1 has no effect.
    return ++monitor_.ticket;
}

bool InputOverlayState::monitor_running() const {
    std::lock_guard lock(monitor_mutex_);
    return monitor_.running;
}

std::uint32_t InputOverlayState::monitor_process_id() const {
    std::lock_guard lock(monitor_mutex_);
    return monitor_.process_id;
}

bool InputOverlayState::owns_monitor(MonitorTicket ticket) const {
    std::lock_guard lock(monitor_mutex_);
    return monitor_.running && monitor_.ticket == ticket;
}

bool InputOverlayState::adopt_process(MonitorTicket ticket, std::uint32_t process_id) {
    std::lock_guard lock(monitor_mutex_);
    // False means the monitor was stopped, or replaced, between its claim and the start of its
    // child. The caller then has to end the child itself, since its process id was not recorded.
    if (!monitor_.running || monitor_.ticket != ticket) return false;
    monitor_.process_id = process_id;
    return true;
}

void InputOverlayState::release_monitor(MonitorTicket ticket) {
    std::lock_guard lock(monitor_mutex_);
    if (!monitor_.running || monitor_.ticket != ticket) return;
    monitor_.running = false;
    monitor_.process_id = 0;
}

std::uint32_t InputOverlayState::stop_monitor(int signal_number) {
    std::lock_guard lock(monitor_mutex_);
    if (!monitor_.running) return 0;
    monitor_.running = false;
    const auto process_id = std::exchange(monitor_.process_id, 0);
    // Sent while the mutex is held. The monitor thread releases its ticket under the same mutex
    // before it waits for the child, so an id still recorded here has not been reaped there and
    // cannot have passed to another process.
    if (process_id != 0) send_signal(process_id, signal_number);
    return process_id;
}

void push_input_event(InputOverlayState& state, std::string kind, std::string text) {
    state.push({std::move(kind), std::move(text)});
}

nlohmann::ordered_json get_pending_input_events(InputOverlayState& state) {
    auto answer = nlohmann::ordered_json::array();
    // Each event becomes a pair of strings such as ["key","Ctrl+A"]. An empty queue gives an empty
    // array, not null.
    for (auto& event : state.take_pending()) answer.push_back({std::move(event.kind), std::move(event.text)});
    return answer;
}

// Body of the monitor thread, which ends when the child's output ends or the ticket is no longer
// current. Every way out leaves the claim given up and, if a child was started, that child waited
// for.
void run_xinput_monitor(InputOverlayState& state, ProcessRunner& runner, MonitorTicket ticket) {
    auto started =
        runner.start({"xinput", "test-xi2", "--root"}, {.pipe_output = true, .parent_death_signal = SIGTERM});
    if (!started.child) {
        log_error(kInputOverlayTarget, "[InputOverlay] Failed to start xinput: {}", started.error.message());
        state.release_monitor(ticket);
        return;
    }
    auto& child = *started.child;
    if (!state.adopt_process(ticket, child.id())) {
        // Switched off while starting: nobody else knows this child, so it is ended here.
        child.kill();
        child.wait();
        return;
    }
    log_info(kInputOverlayTarget, "[InputOverlay] xinput monitoring started (pid={})", child.id());

    XinputReading reading;
    read_lines(child, [&](std::string_view line) {
        // Asked before each line, so text still buffered when the monitor is stopped adds no
        // events. The thread notices a stop only when a line or the end of the output arrives,
        // which the SIGTERM to the child brings about.
        if (!state.owns_monitor(ticket)) return false;
        auto parsed = parse_xinput_line(reading, line);
        reading = parsed.reading;
        if (parsed.event) state.push(std::move(*parsed.event));
        return true;
    });

    // Comes before the kill and the wait so that stop_monitor can no longer find the process id
    // once the child is reaped. After a stop from outside it does nothing, as the ticket is no
    // longer current.
    state.release_monitor(ticket);
    child.kill();
    child.wait();
    log_info(kInputOverlayTarget, "[InputOverlay] xinput monitoring stopped");
}

void stop_input_monitor(InputOverlayState& state) {
    if (const auto process_id = state.stop_monitor(SIGTERM)) {
        log_info(kInputOverlayTarget, "[InputOverlay] Sent SIGTERM to xinput pid={}", process_id);
    }
}

// ---- the overlay window and the switch ---------------------------------------------------------------------------

PhysicalPoint keystroke_overlay_position(const RecordingRegion& region) {
    // Aligns the overlay's right edge with the region's, at the height of the region's top. The
    // sum is formed in double, where 32-bit values cannot overflow, and x turns negative when the
    // overlay reaches past the left edge of the screen space.
    const double x = static_cast<double>(region.x) + static_cast<double>(region.width) - kKeystrokeOverlayWidth;
    return {saturate_to_int32(x), saturate_to_int32(static_cast<double>(region.y))};
}

Status toggle_input_overlay(const InputOverlaySwitch& overlay, bool enabled,
                            const std::optional<RecordingRegion>& active_region) {
    if (!enabled) {
        stop_input_monitor(*overlay.state);
        close_keystroke_overlay(overlay.windows);
        return Status::success();
    }
    if (overlay.windows.exists(kKeystrokeOverlayWindow)) {
        close_if_open(overlay.windows, kKeystrokeOverlayWindow);
        // Waits only when a window was there to close, so the first switch-on is not delayed.
        overlay.sleep(kKeystrokeOverlayCloseWait);
    }
    try {
        overlay.windows.build(overlay_config());
    } catch (const std::exception& error) {
        // Returns before the monitor is started, so a window that cannot be built does not cause a
        // new xinput to run.
        return Status::failure(error.what());
    }
    if (active_region) place_above_region(overlay.windows, *active_region);
    start_monitor_thread(overlay);
    return Status::success();
}

void close_keystroke_overlay(CaptureWindows& windows) { close_if_open(windows, kKeystrokeOverlayWindow); }

// A missing or poisoned recording state counts as no active region. The overlay then still opens,
// at the position its window configuration gives it.
std::optional<RecordingRegion> active_recording_region(RecordingState* state) {
    if (!state) return std::nullopt;
    try {
        return state->with(
            [](const RecordingSession& session) { return session.active_region; });
    } catch (const PoisonedLock&) {
        return std::nullopt;
    }
}

// ---- the application's overlay -----------------------------------------------------------------------------------

namespace {

std::shared_ptr<InputOverlayState> app_input_overlay(fw::AppHandle& app) {
    auto state = app.state().try_get<InputOverlayState>();
    if (!state) throw std::runtime_error("the keystroke overlay is not set up");
    return state;
}

void spawn_detached_thread(const std::string& name, std::function<void()> body) {
    // Nobody joins the thread, so its end rests on the ticket check and on the child's output
    // closing.
    fw::spawn_named_thread(name, std::move(body)).detach();
}

}  // namespace

void register_input_overlay_state(fw::AppHandle& app) {
    app.state().manage<InputOverlayState>(std::make_shared<InputOverlayState>());
}

void toggle_input_overlay(fw::AppHandle& app, bool enabled) {
    const auto windows = app_capture_windows(app);
    const auto recording = app.state().try_get<RecordingState>();
    const InputOverlaySwitch overlay{*windows, runtime_sleep, app_input_overlay(app), system_process_runner(),
                                     spawn_detached_thread};
    // The region is looked up only for switching on. The window access lives in this function,
    // which is enough because the toggle uses it before returning.
    throw_if_failed(toggle_input_overlay(overlay, enabled, enabled ? active_recording_region(recording.get())
                                                                   : std::nullopt));
}

nlohmann::ordered_json get_pending_input_events(fw::AppHandle& app) {
    return get_pending_input_events(*app_input_overlay(app));
}

void stop_input_monitor(fw::AppHandle& app) {
    if (auto state = app.state().try_get<InputOverlayState>()) stop_input_monitor(*state);
}

void close_keystroke_overlay(fw::AppHandle& app) { close_keystroke_overlay(*app_capture_windows(app)); }

void end_keystroke_overlay(fw::AppHandle& app) {
    const auto state = app.state().try_get<InputOverlayState>();
    if (state) stop_input_monitor(*state);
    close_keystroke_overlay(app);
    // Emptied after the monitor is stopped, so keys left from this recording do not appear when
    // the overlay is next opened.
    if (state) state->take_pending();
}

}  // namespace larkspurnote
