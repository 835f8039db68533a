#pragma once
// One poll of the system clipboard: a cheap fingerprint decides whether anything changed; only then are the
// offered formats read, the payload classified (file list, HTML, text, image) and a capture handed back.
#include "clipboard/access.hpp"
#include "clipboard/owner_changes.hpp"
#include "store/clips.hpp"
#include "desktop/process.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace larkspurnote {

// The formats kept as representations of a clip, in the order they are stored.
inline constexpr std::array<std::string_view, 5> kKnownClipboardFormats = {
    "text/plain", "text/plain;charset=utf-8", "text/html", "text/uri-list", "image/png"};

inline constexpr std::size_t kMaxCapturedTextBytes = 204800;
inline constexpr std::size_t kMaxCapturedPngBytes = 52428800;
// No single clipboard format read through a program is kept when it is larger than this.
inline constexpr std::size_t kMaxClipboardFormatBytes = 50 * 1024 * 1024;
// Sightings of a change whose formats give no readable payload before it is given up.
inline constexpr std::uint32_t kPayloadRetryLimit = 3;
inline constexpr std::size_t kMaxLoggedFormats = 64;
// Password managers offer this target with a secret they copy; such a copy never enters the history.
inline constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";

// RGBA pixels to PNG bytes; nothing when encoding fails.
using PngEncoder = std::function<std::optional<Bytes>(const ClipboardImage& image)>;

// Everything one poll needs and leaves behind for the next; owned by the watcher thread.
struct WatcherState {
    ClipboardAccess& clipboard;
    ProcessRunner& programs;
    PngEncoder encode_png;

    std::int64_t committed_fingerprint = -1;  // the last clipboard state fully handled
    std::int64_t pending_fingerprint = -1;    // computed by the current poll
    std::optional<std::int64_t> retry_fingerprint{};
    std::uint32_t retry_count = 0;
    std::optional<std::string> last_capture_hash{};
    bool committed_this_poll = false;

    // Reported owner changes, when the display reports them: a round with none since the last handled state is
    // "unchanged" without reading anything. Without them every round reads the clipboard.
    std::shared_ptr<OwnerChanges> owner_changes{};
    std::optional<std::uint64_t> seen_changes{};     // the count the last round started from
    std::optional<std::uint64_t> handled_changes{};  // the count whose state was last handled (not being retried)
};

// One poll. Never fails: every error ends in no capture and, where it matters, a log line.
std::optional<CapturedClipboard> read_clipboard_change(WatcherState& state);

// The fingerprint a poll finds for a clipboard holding this content; none when the content alone does not tell it
// (no text and no image: the poll then goes by the formats the owner lists).
std::optional<std::int64_t> clipboard_fingerprint_of(const ClipboardContent& content);

// Marks the pending fingerprint as handled and ends any retrying.
void commit_fingerprint(WatcherState& state);

// A "file://" URI line to a local path: percent escapes decoded, "file://localhost/" read as "/". Nothing for
// any other line; an empty path when the decoded bytes are not UTF-8.
std::optional<std::string> decode_file_uri(std::string_view line);

// Whether a copied text names one existing file or folder: an absolute, home-relative ("~/", expanded with
// `home`), UNC or drive-letter path on a single line.
bool is_existing_path_text(std::string_view text, std::optional<std::string_view> home);

// The payload as log lines name it, e.g. "text(5B)".
std::string payload_label(const CapturedPayload& payload);

}  // namespace larkspurnote
