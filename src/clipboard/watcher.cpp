#include "clipboard/watcher.hpp"

#include "desktop/focused_window.hpp"
#include "logging/logging.hpp"
#include "desktop/process.hpp"

#include <fw/runtime.hpp>

#include <system_error>
#include <utility>

namespace larkspurnote {
namespace {

constexpr std::string_view kTarget = "larkspurnote_lib";

}  // namespace

void SelfWriteCounter::raise(WatcherClock::time_point now) {
    // Stamped first: a stale check that sees the new count also sees the new time.
    last_raise_.store(now.time_since_epoch().count());
    count_.fetch_add(1);
}

void SelfWriteCounter::lower() {
    auto count = count_.load();
    while (count > 0 && !count_.compare_exchange_weak(count, count - 1)) {
    }
}

std::int64_t SelfWriteCounter::take() { return count_.exchange(0); }

void SelfWriteCounter::expire_stale(WatcherClock::time_point now) {
    auto count = count_.load();
    if (count <= 0) return;
    const WatcherClock::time_point last{WatcherClock::duration(last_raise_.load())};
    if (now - last < kSelfWriteLifetime) return;
    // Left alone when a new write came in meanwhile.
    count_.compare_exchange_strong(count, 0);
}

SelfWriteCounter& self_write_counter() {
    static SelfWriteCounter counter;
    return counter;
}

void CaptureSuppression::suppress(WatcherClock::time_point now) {
    const auto until = now + kCaptureSuppressionSpan;
    std::lock_guard lock(mutex_);
    if (!until_ || *until_ < until) until_ = until;
}

bool CaptureSuppression::active(WatcherClock::time_point now) const {
    std::lock_guard lock(mutex_);
    return until_ && now < *until_;
}

CaptureSuppression& capture_suppression() {
    static CaptureSuppression suppression;
    return suppression;
}

void suppress_clipboard_capture() { capture_suppression().suppress(); }

bool is_capture_suppressed() { return capture_suppression().active(); }

std::chrono::milliseconds watch_clipboard_once(ClipboardWatcher& watcher) {
    const auto now = watcher.now();
    if (watcher.suppression.active(now)) return kSuppressedPollInterval;

    auto capture = read_clipboard_change(watcher.reader);
    std::int64_t own_writes = 0;
    if (watcher.reader.committed_this_poll) {
        own_writes = watcher.self_writes.take();
    } else {
        watcher.self_writes.expire_stale(now);
    }
    if (!capture) return kClipboardPollInterval;

    if (own_writes > 0) {
        log_info(kTarget, "[clipboard] dropping self-triggered change (paste/restore by app)");
        return std::chrono::milliseconds::zero();
    }

    auto title = watcher.focused_window_title();
    if (title && watcher.is_ignored_app(*title)) {
        log_info(kTarget, "[clipboard] dropping change from ignored app: {}", *title);
        return std::chrono::milliseconds::zero();
    }

    watcher.store(new_clip_from_capture(std::move(*capture), std::move(title)));
    return kClipboardPollInterval;
}

void wait_for_next_round(const ClipboardWatcher& watcher, std::chrono::milliseconds pause) {
    if (pause <= std::chrono::milliseconds::zero()) return;
    const auto& changes = watcher.reader.owner_changes;
    if (!changes || watcher.suppression.active(watcher.now())) return fw::sleep_for(pause);
    changes->wait_beyond(watcher.reader.seen_changes, pause);
}

EmitToAll emit_to_all(fw::AppHandle& app) {
    return [&app](std::string_view event, const nlohmann::ordered_json& payload) {
        app.emit(std::string(event), payload);
    };
}

void clipboard_watch_loop(fw::AppHandle& app, ClipboardWatchServices services) {
    auto clipboard = open_system_clipboard();
    ProcessRunner& programs = system_process_runner();
    WatcherState reader{*clipboard, programs, services.encode_png};
    reader.owner_changes = std::make_shared<OwnerChanges>();
    listen_for_clipboard_owner_changes(reader.owner_changes);
    auto show_main_window = services.show_main_window;
    auto store = std::make_shared<const CaptureStore>(CaptureStore{
        *services.db,
        emit_to_all(app),
        services.show_on_copy,
        services.max_clips,
        [&app, show_main_window] {
            if (show_main_window) fw::post_main([&app, show_main_window] { show_main_window(app); });
        },
        services.enqueue_tracking_event,
        tombstone_purge_gate(),
    });
    ClipboardWatcher watcher{
        reader,
        self_write_counter(),
        capture_suppression(),
        [&programs] { return frontmost_window_name(programs); },
        services.is_ignored_app,
        [store, db = services.db](NewClip clip) {
            fw::task_pool().post([store, db, clip = std::move(clip)]() mutable {
                store_captured_clip(*store, std::move(clip));
            });
        },
    };
    for (;;) wait_for_next_round(watcher, watch_clipboard_once(watcher));
}

void start_clipboard_watcher(fw::AppHandle& app, ClipboardWatchServices services) {
    try {
        fw::spawn_named_thread("clipboard-mon", [&app, services = std::move(services)] {
            clipboard_watch_loop(app, services);
        }).detach();
    } catch (const std::system_error& error) {
        log_error(kTarget, "[clipboard] spawn clipboard-mon failed, clipboard history is off: {}", error.what());
    }
}

}  // namespace larkspurnote
