#pragma once
// Putting a stored clip back on the system clipboard, and pasting it into the window the user worked in before the
// panel opened. Failures are thrown (ClipPasteError, DbError); their text is the command's answer.
#include "clipboard/access.hpp"
#include "clipboard/watcher.hpp"
#include "store/clips.hpp"
#include "store/sqlite.hpp"
#include "tracking/sink.hpp"

#include <fw/app.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace larkspurnote {

class ProcessRunner;

class ClipPasteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The window manager needs a moment to hand the focus back before the keystroke can reach the right window.
inline constexpr std::chrono::milliseconds kPasteSettleTime{300};

// What the clipboard is given for a clip: its text under the text targets, plus the markup of an html clip, the
// file:// URI list of a file list, or the image of an image clip. Throws ClipPasteError ("Clip has no content",
// "No file paths") or ImageError when the stored image cannot be decoded.
ClipboardContent clipboard_content_for(const ClipRow& clip, const std::vector<ClipRepresentation>& representations,
                                       const std::filesystem::path& home);

// The absolute paths of a file list, one a line: lines trimmed, a leading "~/" taken as the home folder, blank and
// still relative lines dropped.
std::vector<std::string> absolute_file_paths(std::string_view text, const std::filesystem::path& home);
// "file://" and the path with every byte but A-Z a-z 0-9 - . _ ~ and the "/" separators percent-encoded.
std::string file_uri(std::string_view path);

// What the paste and copy commands work with.
struct ClipPaste {
    Database& db;
    ClipboardAccess& clipboard;
    ProcessRunner& programs;  // xdotool, and xclip when the clipboard cannot be reached directly
    OwnClipboardWrites& own_writes;
    std::function<void()> hide_panel_windows;
    std::function<void(std::chrono::milliseconds)> sleep;
    EnqueueTrackingEvent track;
    std::filesystem::path home;
};

// Writes the clip to the clipboard as one owner, remembered as our own write, and marks the clip used; answers its
// content type name. Nothing is marked when the write fails.
std::string write_clip_to_clipboard(const ClipPaste& paste, std::int64_t id);

// Hide the panel, give the focus back, wait, write, and send the paste keys only when the write succeeded.
void paste_clip(const ClipPaste& paste, std::int64_t id);
// The same with the clip's text alone; a clip without text fails with "Clip has no text".
void paste_clip_plain(const ClipPaste& paste, std::int64_t id);
// Only the write: nothing is hidden, activated or pasted.
void copy_clip(const ClipPaste& paste, std::int64_t id);

// ---- saving, writing and restoring the clipboard's text around a paste of another area's text --------------------

// One clipboard format and its bytes.
struct ClipboardEntry {
    std::string format;
    std::string bytes;
    bool operator==(const ClipboardEntry&) const = default;
};
using ClipboardEntries = std::vector<ClipboardEntry>;

// What a poll will find after the text was written, so the watcher leaves that change out of the history.
WrittenClipboard written_text(const std::string& text);

// Puts the text on the clipboard as an own write; the clipboard's error when it could not, and then nothing is
// remembered as written.
std::optional<ClipboardError> write_own_text(ClipboardAccess& clipboard, OwnClipboardWrites& own_writes,
                                             std::string text);
// The same, a failure ignored.
void write_clipboard_text(ClipboardAccess& clipboard, OwnClipboardWrites& own_writes, std::string text);
// Puts saved text back: the first "text/plain" entry, when it is UTF-8. Other formats are never restored; an empty
// list changes nothing.
void write_entries_blocking(ClipboardAccess& clipboard, OwnClipboardWrites& own_writes,
                            const ClipboardEntries& entries);
// The clipboard's text as one "text/plain" entry; none when it holds no text or cannot be read.
ClipboardEntries read_text_blocking(ClipboardAccess& clipboard);

// The same on the desktop's clipboard. Blocking: run them off the main thread.
void write_clipboard_text(std::string text);
void write_entries_blocking(const ClipboardEntries& entries);
ClipboardEntries read_text_blocking();

// ---- the application's commands: the desktop's clipboard, xclip and xdotool, the running panel --------------------

void paste_clip(fw::AppHandle& app, Database& db, const EnqueueTrackingEvent& track, std::int64_t id);
void paste_clip_plain(fw::AppHandle& app, Database& db, const EnqueueTrackingEvent& track, std::int64_t id);
void copy_clip(Database& db, const EnqueueTrackingEvent& track, std::int64_t id);

}  // namespace larkspurnote
