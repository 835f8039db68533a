/*
 * Puts stored clips and plain text on the clipboard and, for the paste commands, has the paste
 * keys sent afterwards. The overloads taking an application or a database gather the desktop's
 * services into a ClipPaste, and those taking a ClipPaste do the work through it. A paste runs in
 * a fixed order: give the focus back, write, send the keys, count the event. A missing clip, a
 * clip without usable content or a failed write throws ClipPasteError, so neither keys nor event
 * follow.
 */
#include "clipboard/paste.hpp"

#include "base/text.hpp"
#include "clipboard/poll.hpp"
#include "clipboard/watcher.hpp"
#include "store/clip_queries.hpp"
#include "desktop/focused_window.hpp"
#include "base/image_codec.hpp"
#include "desktop/xdg_dirs.hpp"
#include "logging/logging.hpp"
#include "ui/panel_visibility.hpp"
#include "desktop/process.hpp"
#include "tracking/properties.hpp"

#include <fw/runtime.hpp>

#include <glib.h>

#include <algorithm>
#include <fmt/format.h>
#include <optional>
#include <utility>

namespace larkspurnote {
namespace {

constexpr std::string_view kClipboardPasteLog = "larkspurnote_lib::paste";
constexpr std::string_view kHtmlTarget = "text/html";
constexpr std::string_view kUriListTarget = "text/uri-list";
constexpr std::string_view kPngTarget = "image/png";

// The size is tested first because std::equal reads eight bytes from the buffer without checking
// its end.
bool is_png(const Bytes& bytes) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes.size() >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin());
}

// Puts a line feed between lines and none at the end. An empty first line would get no separator,
// but the callers pass only absolute paths and file URIs, which are never empty.
std::string join(const std::vector<std::string>& lines) {
    std::string joined;
    for (const auto& line : lines) joined += (joined.empty() ? "" : "\n") + line;
    return joined;
}

// An image stored in another type than PNG is offered only as decoded pixels, for the toolkit to
// encode.
ClipboardContent image_content(const Bytes& stored) {
    const RgbaImage decoded = decode_image(stored);
    ClipboardContent content;
    content.image = ClipboardImage{static_cast<std::uint32_t>(decoded.width), static_cast<std::uint32_t>(decoded.height),
                                   decoded.pixels};
    // Served verbatim, so an application asking for PNG gets exactly the stored image, not a re-encoding.
    if (is_png(stored)) content.formats.push_back({std::string(kPngTarget), std::string(stored.begin(), stored.end())});
    return content;
}

ClipboardContent file_list_content(std::string_view text, const std::filesystem::path& home) {
    const auto paths = absolute_file_paths(text, home);
    // Lines that are no absolute path have been left out by now, so text made up of relative names
    // alone ends here.
    if (paths.empty()) throw ClipPasteError("No file paths");
    std::vector<std::string> uris;
    uris.reserve(paths.size());
    for (const auto& path : paths) uris.push_back(file_uri(path));
    ClipboardContent content;
    // Both forms list the same files in the same order: plain paths for text fields, escaped URIs
    // for programs that take files.
    content.text = join(paths);
    content.formats.push_back({std::string(kUriListTarget), join(uris)});
    return content;
}

ClipRow load_clip(Database& db, std::int64_t id) {
    auto clip = get_clip_by_id(db, id);
    if (!clip) throw ClipPasteError("Clip not found");
    return std::move(*clip);
}

// One format xclip can offer in place of the whole content: the richest one, so a paste still gets the markup,
// the file list or the image.
struct XclipOffer {
    std::optional<std::string> target;  // none: xclip's own text targets
    std::string data;
};

// Formats come first: markup before its text, the URI list before the paths, and a stored PNG
// before encoding the pixels anew. Nothing is answered when the encoding fails or the content is
// empty, which leaves write_content without a fallback.
std::optional<XclipOffer> xclip_offer(const ClipboardContent& content) {
    if (!content.formats.empty()) return XclipOffer{content.formats.front().target, content.formats.front().data};
    if (content.image) {
        auto png = encode_png(content.image->width, content.image->height, content.image->rgba);
        if (!png) return std::nullopt;
        return XclipOffer{std::string(kPngTarget), std::string(png->begin(), png->end())};
    }
    if (content.text) return XclipOffer{std::nullopt, *content.text};
    return std::nullopt;
}

// Through the toolkit's clipboard, so every target is offered by one owner; xclip takes over when that clipboard
// cannot be reached. Throws the toolkit's error text when neither works.
void write_content(const ClipPaste& paste, ClipboardContent content) {
    // Made before the write because the content is moved into it. An image without a PNG format is
    // therefore encoded even when the toolkit's write succeeds.
    auto fallback = xclip_offer(content);
    const auto error = paste.clipboard.write(std::move(content));
    if (!error) return;
    if (!fallback) throw ClipPasteError(error->message);

    Argv argv = {"xclip", "-selection", "clipboard"};
    if (fallback->target) argv.insert(argv.end(), {"-target", *fallback->target});
    const auto result = paste.programs.feed_input(argv, fallback->data, kQueryTimeLimit);
    if (!result.succeeded()) {
        log_warn(kClipboardPasteLog, "[Paste] Clipboard write failed ({}); xclip did not take over: {}", error->message,
                 result.describe());
        throw ClipPasteError(error->message);
    }
    log_warn(kClipboardPasteLog, "[Paste] Clipboard write failed ({}); written through xclip", error->message);
}

// The clipboard already holds the clip at this point, so a database error must not keep the paste
// keys from being sent. Other exceptions pass through.
void mark_used_quietly(Database& db, std::int64_t id) {
    try {
        mark_clip_used(db, id);
    } catch (const DbError& error) {
        log_warn(kClipboardPasteLog, "[Paste] Could not mark clip {} used: {}", id, error.what());
    }
}

// Remembered as our own write, so that the change it makes (and only that) stays out of the history; the clip is
// marked used only after a successful write.
void write_and_mark_used(const ClipPaste& paste, const ClipRow& clip, ClipboardContent content) {
    // Registered before the write, so a watcher that sees the change while the write still runs
    // can know it as ours. The fingerprint describes exactly what is offered and has to be taken
    // before the content is moved away. If write_content throws, done() is not reached.
    OwnClipboardWrite own_write({clipboard_fingerprint_of(content), clip.content_hash}, paste.own_writes);
    write_content(paste, std::move(content));
    own_write.done();
    mark_used_quietly(paste.db, clip.id);
}

// The panel goes first, then the previous window is activated. The wait lets that take effect,
// since keys sent too soon would go to whatever still has the focus.
void give_focus_back(const ClipPaste& paste) {
    paste.hide_panel_windows();
    activate_previous_window(paste.programs);
    paste.sleep(kPasteSettleTime);
}

}  // namespace

std::vector<std::string> absolute_file_paths(std::string_view text, const std::filesystem::path& home) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    // For "a\nb" the first line ends at 1 and the next starts at 2; there the search finds
    // nothing, the end becomes 3 and the start 4, past the size. A start equal to the size is
    // still valid for substr and gives an empty line, which is dropped.
    while (start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        std::string line(trim(text.substr(start, end - start)));
        start = end + 1;
        // Both characters are cut: with the slash left on, the right side would be absolute and
        // replace the home folder instead of extending it. "~/a" under "/home/u" becomes
        // "/home/u/a"; a lone "~" or "~name/a" is not expanded and drops out.
        if (line.starts_with("~/")) line = (home / line.substr(2)).string();
        if (line.starts_with('/')) paths.push_back(std::move(line));
    }
    return paths;
}

// Escapes byte by byte, so a blank becomes %20 and "é", two bytes in UTF-8, becomes %C3%A9. The
// slash stays as it is, or the path would lose its segments.
std::string file_uri(std::string_view path) {
    std::string uri = "file://";
    for (const char c : path) {
        // A plain char may be negative above 0x7F; the unsigned byte gives two hex digits.
        const auto byte = static_cast<unsigned char>(c);
        if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += c;
        } else {
            uri += fmt::format("%{:02X}", byte);
        }
    }
    return uri;
}

ClipboardContent clipboard_content_for(const ClipRow& clip, const std::vector<ClipRepresentation>& representations,
                                       const std::filesystem::path& home) {
    // A case whose data is absent breaks out to the throw at the end. No case stands in for
    // another: an image clip without image data fails even if it has text.
    switch (clip.content_type) {
        case ContentType::Image:
            if (!clip.image_data) break;
            return image_content(*clip.image_data);
        case ContentType::FilePath:
            if (!clip.text_content) break;
            return file_list_content(*clip.text_content, home);
        case ContentType::Text:
        case ContentType::Html: {
            ClipboardContent content;
            content.text = clip.text_content;
            // Text and Html clips are handled alike: stored markup is added whichever type the
            // clip states, and markup alone is enough.
            const auto html = std::ranges::find(representations, kHtmlTarget, &ClipRepresentation::uti);
            if (html != representations.end()) {
                content.formats.push_back({html->uti, std::string(html->data.begin(), html->data.end())});
            }
            if (content.text || !content.formats.empty()) return content;
            break;
        }
    }
    throw ClipPasteError("Clip has no content");
}

std::string write_clip_to_clipboard(const ClipPaste& paste, std::int64_t id) {
    const ClipRow clip = load_clip(paste.db, id);
    write_and_mark_used(paste, clip, clipboard_content_for(clip, load_clip_representations(paste.db, id), paste.home));
    return std::string(content_type_name(clip.content_type));
}

// The clip is loaded only after the panel is hidden, so a missing clip still closes the panel. The
// exception then skips the keys, and the previous clipboard content is not pasted in its place.
void paste_clip(const ClipPaste& paste, std::int64_t id) {
    give_focus_back(paste);
    const std::string content_type = write_clip_to_clipboard(paste, id);
    send_paste_keys(paste.programs);
    paste.track("clip_pasted", tracking_properties({{"content_type", content_type}}));
}

// Offers the text alone, so the receiving program has no markup or file list to prefer. A file
// clip is pasted as its stored text, with "~/" not expanded.
void paste_clip_plain(const ClipPaste& paste, std::int64_t id) {
    give_focus_back(paste);
    const ClipRow clip = load_clip(paste.db, id);
    if (!clip.text_content) throw ClipPasteError("Clip has no text");
    ClipboardContent content;
    content.text = clip.text_content;
    write_and_mark_used(paste, clip, std::move(content));
    send_paste_keys(paste.programs);
    paste.track("clip_pasted_plain", std::nullopt);
}

// Leaves the focus and the panel alone and sends no keys.
void copy_clip(const ClipPaste& paste, std::int64_t id) {
    const std::string content_type = write_clip_to_clipboard(paste, id);
    paste.track("clip_copied", tracking_properties({{"content_type", content_type}}));
}

// There is no stored clip to take a hash from, so it is computed as if this text had just been
// captured.
WrittenClipboard written_text(const std::string& text) {
    ClipboardContent content;
    content.text = text;
    return {clipboard_fingerprint_of(content), capture_content_hash(CapturedClipboard{{}, CapturedText{text}})};
}

std::optional<ClipboardError> write_own_text(ClipboardAccess& clipboard, OwnClipboardWrites& own_writes,
                                             std::string text) {
    // The record is made from the text before the next line moves it. An error returns without
    // done().
    OwnClipboardWrite own_write(written_text(text), own_writes);
    if (auto error = clipboard.write_text(std::move(text))) return error;
    own_write.done();
    return std::nullopt;
}

void write_clipboard_text(ClipboardAccess& clipboard, OwnClipboardWrites& own_writes, std::string text) {
    (void)write_own_text(clipboard, own_writes, std::move(text));
}

void write_entries_blocking(ClipboardAccess& clipboard, OwnClipboardWrites& own_writes,
                            const ClipboardEntries& entries) {
    // The name has to match exactly, and the first match counts. Without one, or when its bytes
    // are not UTF-8, the clipboard keeps what it holds.
    const auto plain = std::ranges::find(entries, std::string_view("text/plain"), &ClipboardEntry::format);
    if (plain == entries.end() || !is_valid_utf8(plain->bytes)) return;
    write_clipboard_text(clipboard, own_writes, plain->bytes);
}

// An empty list stands for every failure, so a caller cannot tell an empty clipboard from an owner
// that did not answer.
ClipboardEntries read_text_blocking(ClipboardAccess& clipboard) {
    auto text = clipboard.read_text();
    if (const auto* read = std::get_if<std::string>(&text)) return {{"text/plain", std::move(*read)}};
    return {};
}

// The opened clipboard is a temporary that lives until the end of the statement, and so through
// the whole call.
void write_clipboard_text(std::string text) {
    write_clipboard_text(*open_system_clipboard(), own_clipboard_writes(), std::move(text));
}

void write_entries_blocking(const ClipboardEntries& entries) {
    write_entries_blocking(*open_system_clipboard(), own_clipboard_writes(), entries);
}

ClipboardEntries read_text_blocking() { return read_text_blocking(*open_system_clipboard()); }

namespace {

// The operation runs before this returns, so the clipboard opened here outlives its use. The
// pointer type also picks the overload: a name such as paste_clip resolves to the version taking a
// ClipPaste.
void run_with_desktop(Database& db, const EnqueueTrackingEvent& track, std::function<void()> hide_panel_windows,
                      void (*operation)(const ClipPaste&, std::int64_t), std::int64_t id) {
    const auto clipboard = open_system_clipboard();
    const ClipPaste paste{db,
                          *clipboard,
                          system_process_runner(),
                          own_clipboard_writes(),
                          std::move(hide_panel_windows),
                          [](std::chrono::milliseconds wait) { fw::sleep_for(wait); },
                          track,
                          home_folder()};
    operation(paste, id);
}

}  // namespace

// Capturing the application by reference holds because the lambda is called only while
// run_with_desktop runs.
void paste_clip(fw::AppHandle& app, Database& db, const EnqueueTrackingEvent& track, std::int64_t id) {
    run_with_desktop(db, track, [&app] { hide_panel_windows(app); }, paste_clip, id);
}

void paste_clip_plain(fw::AppHandle& app, Database& db, const EnqueueTrackingEvent& track, std::int64_t id) {
    run_with_desktop(db, track, [&app] { hide_panel_windows(app); }, paste_clip_plain, id);
}

// The empty function fills the slot for hiding the panel, which copy_clip does not call.
void copy_clip(Database& db, const EnqueueTrackingEvent& track, std::int64_t id) {
    run_with_desktop(db, track, [] {}, copy_clip, id);
}

}  // namespace larkspurnote
