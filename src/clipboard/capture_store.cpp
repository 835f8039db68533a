/*
 * Takes one capture through a fixed sequence: look up its hash, insert a row, announce it, then
 * show the panel, count the event, trim and purge. A failed lookup or insert is logged and ends
 * the sequence, because the later steps need the row. From there on the clip counts as stored, so
 * the steps wrapped in ignoring_failure can fail one by one without stopping those after them.
 */
#include "clipboard/capture_store.hpp"

#include "logging/logging.hpp"
#include "base/time_text.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace larkspurnote {
namespace {

constexpr std::string_view kClipboardCaptureStoreLog = "larkspurnote_lib";

std::int64_t unix_seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Later steps are best effort: their failure must not undo or stop what was already stored.
template <typename Step>
void ignoring_failure(std::string_view step_name, Step&& step) {
    try {
        std::forward<Step>(step)();
    } catch (const std::exception& error) {
        log_warn(kClipboardCaptureStoreLog, "[clipboard] {} failed (the capture goes on): {}", step_name, error.what());
    }
}

}  // namespace

bool TombstonePurgeGate::due(std::chrono::system_clock::time_point now) {
    const std::int64_t seconds = unix_seconds(now);
    // With the last start at 1000, a call at 4600 is 3600 seconds on and is turned down; one at
    // 4601 passes.
    if (seconds - last_purge_.load() < kTombstonePurgeSpacing.count()) return false;
    last_purge_.store(seconds);
    return true;
}

TombstonePurgeGate& tombstone_purge_gate() {
    static TombstonePurgeGate gate;
    return gate;
}

void store_captured_clip(const CaptureStore& store, NewClip clip) {
    // Copied out now because the clip is moved into insert_clip, and the event below still needs
    // both values.
    const std::string content_type(content_type_name(clip.content_type));
    const std::optional<std::string> source_app = clip.source_app;

    std::optional<ClipRow> existing;
    try {
        existing = find_clip_by_hash(store.db, clip.content_hash);
    } catch (const std::exception& error) {
        log_error(kClipboardCaptureStoreLog, "DB error: {}", error.what());
        return;
    }
    // A twin gets its use mark and nothing else: no row is added, so there is nothing to announce
    // or trim.
    if (existing) {
        ignoring_failure("marking the stored twin used", [&] { mark_clip_used(store.db, existing->id); });
        return;
    }

    ClipRow row;
    try {
        row = insert_clip(store.db, std::move(clip));
    } catch (const std::exception& error) {
        log_error(kClipboardCaptureStoreLog, "[clipboard] storing the captured clip failed: {}", error.what());
        return;
    }

    // The clip is stored either way; a page that misses the event finds it when it next reads the list.
    (void)emit_clipboard_changed(store.emit, clip_summary_from_row(row));

    if (store.show_on_copy() && store.show_main_window) ignoring_failure("showing the panel", store.show_main_window);

    store.enqueue_tracking_event("clip_captured", {{"content_type", content_type},
                                                   {"source_app", source_app.value_or("unknown")}});

    const std::uint64_t max_clips = store.max_clips();
    ignoring_failure("trimming the history", [&] { trim_unpinned_clips(store.db, max_clips); });

    const auto now = store.now();
    // The gate notes the start, not the success: after a failed purge the next try waits out the
    // spacing too.
    if (store.purge_gate.due(now)) {
        ignoring_failure("purging old deletions",
                         [&] { purge_tombstones(store.db, rfc3339_utc(now - kTombstoneRetention)); });
    }
}

}  // namespace larkspurnote
