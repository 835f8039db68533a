#pragma once
// The watcher's decisions around each clipboard poll: pauses requested by screenshot copies, the program's own
// writes left out of the history, copies made in ignored applications, and the hand-off of the rest to storage.
#include "clipboard/capture_store.hpp"
#include "clipboard/poll.hpp"
#include "store/clips.hpp"

#include <fw/app.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

using WatcherClock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kClipboardPollInterval{500};
inline constexpr std::chrono::milliseconds kSuppressedPollInterval{50};
inline constexpr std::chrono::milliseconds kCaptureSuppressionSpan{500};
// Own writes remembered at most; beyond that the oldest finished one is forgotten.
inline constexpr std::size_t kMaxRememberedOwnWrites = 16;

// What one own write puts on the clipboard, as the poll after it will see it.
struct WrittenClipboard {
    std::optional<std::int64_t> fingerprint;  // none when the content alone does not tell it
    std::optional<std::string> content_hash;  // of the clip written, as its capture would hash
};

// Own clipboard writes not yet matched against what a poll saw. Each suppresses only the change it caused: a poll
// that commits a change drops it when one of them wrote exactly that, and forgets them all, so any other change is
// stored, however soon after a write it comes.
class OwnClipboardWrites {
public:
    // Right before a write; answers the ticket that finish() or withdraw() take.
    std::uint64_t announce(WrittenClipboard written);
    // The write is on the clipboard.
    void finish(std::uint64_t ticket);
    // The write failed: it changed nothing.
    void withdraw(std::uint64_t ticket);
    // After a poll that committed a change with this fingerprint and, when it captured, this content hash: whether
    // one of the writes put it there. Every finished write is forgotten; one still under way only when it matched.
    bool take_match(std::int64_t fingerprint, const std::optional<std::string>& content_hash);
    // After a poll that found the clipboard unchanged at this fingerprint: finished writes of exactly that left the
    // clipboard as it was and are forgotten.
    void forget_unchanged(std::int64_t fingerprint);
    std::size_t remembered() const;

private:
    struct Entry {
        std::uint64_t ticket;
        WrittenClipboard written;
        bool finished = false;
    };
    mutable std::mutex mutex_;
    std::uint64_t next_ticket_ = 1;
    std::vector<Entry> entries_;
};

OwnClipboardWrites& own_clipboard_writes();

// Announces one own clipboard write for as long as it lives; the announcement is withdrawn unless the write is
// marked done, so a failed write never swallows the user's next copy.
class OwnClipboardWrite {
public:
    explicit OwnClipboardWrite(WrittenClipboard written, OwnClipboardWrites& writes = own_clipboard_writes())
        : writes_(writes), ticket_(writes_.announce(std::move(written))) {}
    ~OwnClipboardWrite() {
        if (!done_) writes_.withdraw(ticket_);
    }
    OwnClipboardWrite(const OwnClipboardWrite&) = delete;
    OwnClipboardWrite& operator=(const OwnClipboardWrite&) = delete;

    void done() {
        done_ = true;
        writes_.finish(ticket_);
    }

private:
    OwnClipboardWrites& writes_;
    std::uint64_t ticket_;
    bool done_ = false;
};

// A short pause of polling; the deadline only ever moves forward.
class CaptureSuppression {
public:
    void suppress(WatcherClock::time_point now = WatcherClock::now());
    bool active(WatcherClock::time_point now = WatcherClock::now()) const;

private:
    mutable std::mutex mutex_;
    std::optional<WatcherClock::time_point> until_;
};

CaptureSuppression& capture_suppression();
// Pauses polling for 500 ms from now (not shortening a longer pause already asked for).
void suppress_clipboard_capture();
bool is_capture_suppressed();

// What one round of the watcher works with.
struct ClipboardWatcher {
    WatcherState& reader;
    OwnClipboardWrites& own_writes;
    CaptureSuppression& suppression;
    // The title of the focused window, trimmed; none when it cannot be told.
    std::function<std::optional<std::string>()> focused_window_title;
    // Whether a window with this title is among the ignored applications (waits for the settings).
    std::function<bool(std::string_view title)> is_ignored_app;
    // Starts storing the clip without waiting for it.
    std::function<void(NewClip clip)> store;
    std::function<WatcherClock::time_point()> now = [] { return WatcherClock::now(); };
};

// One round: poll unless paused, drop own writes and ignored applications, hand the rest to `store`. Answers how
// long to wait before the next round.
std::chrono::milliseconds watch_clipboard_once(ClipboardWatcher& watcher);

// Waits `pause` before the next round; where owner changes are reported, a change since the last round ends the
// wait at once (unless polling is paused).
void wait_for_next_round(const ClipboardWatcher& watcher, std::chrono::milliseconds pause);

// Broadcasts to every window through the application, each payload as built: a record's keys keep their order.
EmitToAll emit_to_all(fw::AppHandle& app);

// What the watcher thread takes from the rest of the application.
struct ClipboardWatchServices {
    std::shared_ptr<Database> db;
    // Read from the shared settings, each under their lock (waited for) only while read.
    std::function<bool(std::string_view title)> is_ignored_app;
    std::function<bool()> show_on_copy;
    std::function<std::uint64_t()> max_clips;
    // Queues a usage event on the tracker; never fails.
    std::function<void(std::string_view name, nlohmann::json properties)> enqueue_tracking_event;
    PngEncoder encode_png;
    // Shows the panel; run on the main thread. May be empty.
    std::function<void(fw::AppHandle& app)> show_main_window;
};

// The body of the "clipboard-mon" thread: polls the system clipboard for the rest of the process and stores each
// accepted change as a task on the task pool.
[[noreturn]] void clipboard_watch_loop(fw::AppHandle& app, ClipboardWatchServices services);

// Starts clipboard_watch_loop on the thread "clipboard-mon". When the thread cannot be created the error is logged
// and the application runs on without history capture.
void start_clipboard_watcher(fw::AppHandle& app, ClipboardWatchServices services);

}  // namespace larkspurnote
