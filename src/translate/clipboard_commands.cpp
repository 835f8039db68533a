/*
 * Carries out the popup's copy and replace actions. A copy writes the clipboard first and then
 * updates the clip history, whose failures do not change the result. A replace checks the target
 * window, hides the popup and hands the text to the clipboard swap, then maps how the swap ended
 * to a status.
 */
#include "translate/clipboard_commands.hpp"

#include "clipboard/paste.hpp"
#include "clipboard/watcher.hpp"
#include "logging/logging.hpp"
#include "translate/ignored_app.hpp"
#include "translate/popup.hpp"
#include "translate/services.hpp"

#include <fw/runtime.hpp>

#include <exception>
#include <optional>

namespace larkspurnote {
namespace {

constexpr std::string_view kTranslateClipboardCommandsLog = "larkspurnote_lib::commands";

// Keeps one row per content hash: a known clip is marked used and a new one is inserted and
// announced. A failed lookup stops here, because inserting without knowing could add a duplicate.
void record_in_history(const TranslateCopy& copy, NewClip clip) {
    std::optional<ClipRow> existing;
    try {
        existing = find_clip_by_hash(copy.db, clip.content_hash);
    } catch (const std::exception& error) {
        log_error(kTranslateClipboardCommandsLog, "[Translate] copy: find_by_hash failed: {}", error.what());
        return;
    }
    if (existing) {
        try {
            mark_clip_used(copy.db, existing->id);
        } catch (const std::exception&) {
        }
        return;
    }
    try {
        const ClipRow row = insert_clip(copy.db, std::move(clip));
        (void)emit_clipboard_changed(copy.emit, clip_summary_from_row(row));
    } catch (const std::exception& error) {
        log_error(kTranslateClipboardCommandsLog, "[Translate] copy: insert_clip failed: {}", error.what());
    }
}

// Waits until the main thread has hidden the popup, so the reference to app stays valid and the
// swap starts afterwards. An exception is ignored and the swap goes ahead.
void hide_popup_first(fw::AppHandle& app) {
    try {
        fw::run_main_sync([&app] { hide_popup_now(app); });
    } catch (const std::exception&) {
    }
}

}  // namespace

Status translate_copy(const TranslateCopy& copy, const std::string& text) {
    // A failed write returns before the history is touched, so the history gains no clip that
    // never reached the clipboard.
    if (auto error = write_own_text(copy.clipboard, copy.own_writes, text)) {
        return Status::failure("Clipboard write error: " + error->message);
    }
    record_in_history(copy, new_clip_from_capture({{}, CapturedText{text}}, std::string(kTranslationSourceApp)));
    return Status::success();
}

Status translate_copy(fw::AppHandle& app, Database& db, const std::string& text) {
    const auto clipboard = open_system_clipboard();
    return translate_copy({*clipboard, own_clipboard_writes(), db, emit_to_all(app)}, text);
}

Status translate_replace(fw::AppHandle& app, const SettingsState& settings, const std::string& text) {
    auto& services = translation_services(app);
    // Checked before the popup is hidden, so a refusal leaves it on screen.
    if (Status target = check_replace_target(services.programs, settings); target.failed()) return target;
    if (services.in_flight.exchange(true)) {
        services.in_flight = false;
        return Status::failure(std::string(kTranslateBusyError));
    }
    const ClaimRelease release(services.in_flight);
    hide_popup_first(app);
    // No settled callback is passed, so the result arrives only after the pause and the restore.
    const SwapResult swapped = run_clipboard_swap(services.swap, {kTranslateClipboardCommandsLog, "Replace"}, text);
    switch (swapped.end) {
        case SwapEnd::Pasted: return Status::success();
        case SwapEnd::KeysNotDelivered: return Status::failure(std::string(kPasteKeysNotSentError));
        case SwapEnd::SaveFailed:
        case SwapEnd::WriteFailed: return Status::failure(swapped.error);
    }
    return Status::success();
}

}  // namespace larkspurnote
