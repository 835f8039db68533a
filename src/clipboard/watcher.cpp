/*
 * Runs the clipboard history thread: each round polls, discards the program's own writes and
 * ignored windows, and posts the rest to the task pool for storing. Code that writes to the
 * clipboard meets this thread in two process-wide objects, the list of own writes and the
 * suppression deadline, each behind its own mutex. A write has to be announced before it happens
 * and finished or withdrawn afterwards, because a poll may see the new content before the writer
 * gets any further.
 */
#include "clipboard/watcher.hpp"

#include "desktop/focused_window.hpp"
#include "logging/logging.hpp"
#include "desktop/process.hpp"

#include <fw/runtime.hpp>

#include <algorithm>
#include <system_error>
#include <utility>

namespace larkspurnote {
namespace {

constexpr std::string_view kClipboardWatcherLog = "larkspurnote_lib";

}  // namespace

std::uint64_t OwnClipboardWrites::announce(WrittenClipboard written) {
    std::lock_guard lock(mutex_);
    // Entries are appended in ticket order, so the first finished one is the oldest. Writes still
    // under way are not evicted: with 16 of them and none finished, the list grows past the limit.
    if (entries_.size() >= kMaxRememberedOwnWrites) {
        const auto oldest = std::ranges::find_if(entries_, &Entry::finished);
        if (oldest != entries_.end()) entries_.erase(oldest);
    }
    entries_.push_back({next_ticket_, std::move(written)});
    return next_ticket_++;
}

void OwnClipboardWrites::finish(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
        // A poll may already have matched and erased this entry while the write was under way;
        // then no ticket fits and nothing happens.
        if (entry.ticket == ticket) entry.finished = true;
    }
}

void OwnClipboardWrites::withdraw(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& entry) { return entry.ticket == ticket; });
}

bool OwnClipboardWrites::take_match(std::int64_t fingerprint, const std::optional<std::string>& content_hash) {
    std::lock_guard lock(mutex_);
    bool matched = false;
    std::erase_if(entries_, [&](const Entry& entry) {
        // An entry without a fingerprint compares unequal to any number. The hash needs its own
        // guard, since two absent hashes would compare equal and claim a change that captured
        // nothing.
        const bool wrote_this = entry.written.fingerprint == fingerprint ||
                                (content_hash && entry.written.content_hash == content_hash);
        matched = matched || wrote_this;
        // The scan goes on after a match so that finished entries leave too. With A finished at
        // fingerprint 7 and B under way at 9, a commit of 7 answers true, erases A and keeps B for
        // a later poll.
        return wrote_this || entry.finished;
    });
    return matched;
}

// Rewriting what the clipboard already holds leads to no commit, so take_match would not clear the
// entry. Left in the list, it could swallow a later copy of the same content by the user.
void OwnClipboardWrites::forget_unchanged(std::int64_t fingerprint) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_,
                  [&](const Entry& entry) { return entry.finished && entry.written.fingerprint == fingerprint; });
}

std::size_t OwnClipboardWrites::remembered() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

OwnClipboardWrites& own_clipboard_writes() {
    static OwnClipboardWrites writes;
    return writes;
}

void CaptureSuppression::suppress(WatcherClock::time_point now) {
    const auto until = now + kCaptureSuppressionSpan;
    std::lock_guard lock(mutex_);
    // Calls at 0 ms and 200 ms give deadlines of 500 and then 700; a call carrying an earlier time
    // leaves the later deadline in place.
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
    // Returns before the reader is touched, so the last committed fingerprint still stands when
    // polling resumes.
    if (watcher.suppression.active(now)) return kSuppressedPollInterval;

    auto capture = read_clipboard_change(watcher.reader);
    const auto& reader = watcher.reader;
    bool own_write = false;
    if (reader.committed_this_poll) {
        // The hash is passed only with a capture; otherwise last_capture_hash may stem from an
        // earlier one. A pending fingerprint that is neither committed nor equal to the committed
        // one reaches neither branch, which keeps the own writes for the poll that settles it.
        own_write = watcher.own_writes.take_match(reader.pending_fingerprint,
                                                  capture ? reader.last_capture_hash : std::nullopt);
    } else if (reader.pending_fingerprint == reader.committed_fingerprint) {
        watcher.own_writes.forget_unchanged(reader.committed_fingerprint);
    }
    if (!capture) return kClipboardPollInterval;

    if (own_write) {
        log_info(kClipboardWatcherLog, "[clipboard] dropping self-triggered change (paste/restore by app)");
        return std::chrono::milliseconds::zero();
    }

    auto title = watcher.focused_window_title();
    // When no title can be told the ignore list is not asked, and the clip is stored without one.
    if (title && watcher.is_ignored_app(*title)) {
        log_info(kClipboardWatcherLog, "[clipboard] dropping change from ignored app: {}", *title);
        return std::chrono::milliseconds::zero();
    }

    watcher.store(new_clip_from_capture(std::move(*capture), std::move(title)));
    return kClipboardPollInterval;
}

void wait_for_next_round(const ClipboardWatcher& watcher, std::chrono::milliseconds pause) {
    if (pause <= std::chrono::milliseconds::zero()) return;
    const auto& changes = watcher.reader.owner_changes;
    // A suppressed round does not advance seen_changes, so waiting on the change count could
    // return at once, over and over, until the deadline; a plain sleep keeps the 50 ms pace.
    if (!changes || watcher.suppression.active(watcher.now())) return fw::sleep_for(pause);
    changes->wait_beyond(watcher.reader.seen_changes, pause);
}

EmitToAll emit_to_all(fw::AppHandle& app) {
    // Holds the application by reference, so the handle must outlive the returned function.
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
            // The panel is shown through the main thread's queue, because storing runs on a pool
            // thread.
            if (show_main_window) fw::post_main([&app, show_main_window] { show_main_window(app); });
        },
        services.enqueue_tracking_event,
        tombstone_purge_gate(),
    });
    ClipboardWatcher watcher{
        reader,
        own_clipboard_writes(),
        capture_suppression(),
        [&programs] { return frontmost_window_name(programs); },
        services.is_ignored_app,
        [store, db = services.db](NewClip clip) {
            // Storing on the pool keeps database work from delaying the next poll. The task shares
            // ownership of the store and the database, and is mutable so that the clip can be
            // moved out.
            fw::task_pool().post([store, db, clip = std::move(clip)]() mutable {
                store_captured_clip(*store, std::move(clip));
            });
        },
    };
    // The loop does not end, which keeps the locals that the watcher refers to, such as the reader
    // and the clipboard, valid throughout.
    for (;;) wait_for_next_round(watcher, watch_clipboard_once(watcher));
}

void start_clipboard_watcher(fw::AppHandle& app, ClipboardWatchServices services) {
    try {
        // The thread is detached and refers to the application without owning it, so the handle
        // has to stay valid while the thread runs.
        fw::spawn_named_thread("clipboard-mon", [&app, services = std::move(services)] {
            clipboard_watch_loop(app, services);
        }).detach();
    } catch (const std::system_error& error) {
        log_error(kClipboardWatcherLog, "[clipboard] spawn clipboard-mon failed, clipboard history is off: {}", error.what());
    }
}

}  // namespace larkspurnote
