#pragma once
// The keystroke overlay: while a recording runs, a small see-through window above the recorded region shows each key
// combination and click for a moment. A monitor thread reads the root window's input events from `xinput`, turns
// key and button presses into display texts and queues them; the overlay's page drains the queue as it polls.
#include "base/guarded.hpp"
#include "base/status.hpp"
#include "base/threads.hpp"
#include "capture/area_selection.hpp"
#include "capture/capture_windows.hpp"
#include "capture/screen_recording.hpp"
#include "desktop/process.hpp"

#include <fw/app.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

inline constexpr std::string_view kInputOverlayTarget = "larkspurnote_lib::input_overlay::platform";
inline constexpr std::string_view kKeystrokeOverlayLabel = "keystroke-overlay";
inline constexpr std::size_t kMaxQueuedInputEvents = 20;
inline constexpr double kKeystrokeOverlayWidth = 340;
inline constexpr double kKeystrokeOverlayHeight = 220;
// The window system needs a moment to let go of a closed overlay's label.
inline constexpr std::chrono::milliseconds kKeystrokeOverlayCloseWait{50};

struct InputEvent {
    std::string kind;  // "key" or "click"
    std::string text;
    bool operator==(const InputEvent&) const = default;
};

// ---- reading xinput's transcript ---------------------------------------------------------------------------------

enum class Modifier { Ctrl, Alt, Shift, Super };
std::optional<Modifier> modifier_of(std::uint16_t key_code);
// The name shown for keys that have no character of their own: "Esc", "F5", "←"...
std::optional<std::string_view> key_display_name(std::uint16_t key_code);
// The character printed on a digit or letter key, upper case.
std::optional<char> keycode_character(std::uint16_t key_code);

struct XinputReading {
    enum class Expecting { Nothing, KeyPress, KeyRelease, Button };
    Expecting expecting = Expecting::Nothing;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    bool operator==(const XinputReading&) const = default;
};

struct ParsedXinputLine {
    XinputReading reading;
    std::optional<InputEvent> event;
};

// One line of `xinput test-xi2 --root` given what the lines before it said. Only the raw events count: the same
// key or click also arrives as one device event per device, which would show it two or three times.
ParsedXinputLine parse_xinput_line(const XinputReading& reading, std::string_view line);

// ---- the shared state ------------------------------------------------------------------------------------------

// Which switch-on a monitor thread belongs to: a monitor whose switch-on has been switched off, or followed by a
// newer one, no longer owns the running flag or the stored process id.
using MonitorTicket = std::uint64_t;

class InputOverlayState {
public:
    // Keeps the newest kMaxQueuedInputEvents; dropped when the queue is poisoned.
    void push(InputEvent event);
    // Everything queued, oldest first; the queue is then empty. Nothing when it is poisoned.
    std::vector<InputEvent> take_pending();

    // Raises the running flag: the ticket of the monitor to start, none when one runs already.
    std::optional<MonitorTicket> claim_monitor();
    bool monitor_running() const;
    // The stored id of the current monitor's program; 0 when none is stored.
    std::uint32_t monitor_process_id() const;
    bool owns_monitor(MonitorTicket ticket) const;
    // The monitor's child has started: its id is stored. False when the ticket is no longer current; the monitor
    // must then end the child itself, as no switch-off will.
    bool adopt_process(MonitorTicket ticket, std::uint32_t process_id);
    // The monitor is ending without being told to: the flag and the id are cleared while they are still its own,
    // before its child is reaped, so a switch-off can never signal a reaped or foreign process.
    void release_monitor(MonitorTicket ticket);
    // Clears the flag and signals the stored process (taken, leaving none) under the same lock the monitor reaps
    // under. The id signalled, or 0 when none was stored or the flag was clear.
    std::uint32_t stop_monitor(int signal_number);

private:
    struct Monitor {
        bool running = false;
        std::uint32_t process_id = 0;
        MonitorTicket ticket = 0;
    };
    mutable std::mutex monitor_mutex_;
    Monitor monitor_;
    Guarded<std::deque<InputEvent>> queue_;
};

void push_input_event(InputOverlayState& state, std::string kind, std::string text);
// The page's answer: [[kind, text], ...], oldest first.
nlohmann::ordered_json get_pending_input_events(InputOverlayState& state);

// The body of the monitor thread: runs `xinput test-xi2 --root` until its output ends or the ticket is no longer
// current, queueing what it reads.
void run_xinput_monitor(InputOverlayState& state, ProcessRunner& runner, MonitorTicket ticket);
void stop_input_monitor(InputOverlayState& state);

// ---- the overlay window and the switch ---------------------------------------------------------------------------

// The window's top-left corner in physical pixels: its right edge on the region's, saturated to 32 bits.
struct PhysicalPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPoint&) const = default;
};
PhysicalPoint keystroke_overlay_position(const RecordingRegion& region);

struct InputOverlaySwitch {
    CaptureWindows& windows;
    Sleep sleep;
    std::shared_ptr<InputOverlayState> state;
    ProcessRunner& runner;
    ThreadSpawner spawn;
};

// On: rebuilds the window (above the active region when there is one) and starts a monitor unless one runs; the
// window system's text when the window cannot be built (no monitor is started then). Off: stops the monitor and
// closes the window; the queue is kept.
Status toggle_input_overlay(const InputOverlaySwitch& overlay, bool enabled,
                            const std::optional<RecordingRegion>& active_region);
void close_keystroke_overlay(CaptureWindows& windows);

// The region of the running recording; none without a registered state or when its lock is poisoned.
std::optional<RecordingRegion> active_recording_region(RecordingState* state);

// ---- the application's overlay -----------------------------------------------------------------------------------

// Registered once at start-up, not offered to commands by name: only this module reaches it.
void register_input_overlay_state(fw::AppHandle& app);
void toggle_input_overlay(fw::AppHandle& app, bool enabled);
nlohmann::ordered_json get_pending_input_events(fw::AppHandle& app);
void stop_input_monitor(fw::AppHandle& app);
void close_keystroke_overlay(fw::AppHandle& app);
// When a recording ends: the monitor stopped, the window closed and the keys not yet shown dropped.
void end_keystroke_overlay(fw::AppHandle& app);

}  // namespace larkspurnote
