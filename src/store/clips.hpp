#pragma once
// Clip records, the operations on single clips that capture, paste, preview, import and the editor share, and
// every write of clip rows after start-up (sync needs them in one place).
#include "base/status.hpp"
#include "store/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace larkspurnote {

enum class ContentType { Text, Html, Image, FilePath };

// The stored and sent text: "text", "html", "image", "file_path".
std::string_view content_type_name(ContentType type);
// Exact, case-sensitive; any other text reads as Text.
ContentType parse_content_type(std::string_view text);

// One extra clipboard format kept with a clip (a MIME type and its bytes).
struct ClipRepresentation {
    std::string uti;
    Bytes data;
};

// One row of clips as the clip operations read it (the sync columns are not part of it).
struct ClipRow {
    std::int64_t id = 0;
    ContentType content_type = ContentType::Text;
    std::optional<std::string> text_content;
    std::optional<Bytes> image_data;
    std::string content_hash;
    std::optional<std::string> source_app;
    std::string created_at;
    std::string last_used_at;
    std::int64_t use_count = 1;
    bool is_pinned = false;
};

struct NewClip {
    ContentType content_type = ContentType::Text;
    std::optional<std::string> text_content;
    std::optional<Bytes> image_data;
    std::string content_hash;
    std::optional<std::string> source_app;
    std::vector<ClipRepresentation> representations;
};

// One clipboard poll's classified payload.
struct CapturedText {
    std::string text;
};
struct CapturedHtml {
    std::string html;   // the markup read from text/html
    std::string plain;  // its plain-text alternative
};
struct CapturedImage {
    Bytes png;
};
struct CapturedFilePaths {
    std::string text;  // one path per line
};
using CapturedPayload = std::variant<CapturedText, CapturedHtml, CapturedImage, CapturedFilePaths>;

struct CapturedClipboard {
    std::vector<ClipRepresentation> representations;  // the known formats on offer, in offer order
    CapturedPayload payload;
};

// A clip as the pages see it: never its image bytes, only whether it has some.
struct ClipSummary {
    std::int64_t id = 0;
    ContentType content_type = ContentType::Text;
    std::optional<std::string> text_content;
    bool has_image = false;
    std::optional<std::string> source_app;
    std::string created_at;
    std::string last_used_at;
    std::int64_t use_count = 1;
    bool is_pinned = false;
};

// Keys in the order the pages receive them.
void to_json(nlohmann::ordered_json& json, const ClipSummary& summary);

// SHA-256 hex of the kind prefix ("text:", "html:", "image:", "filepath:") followed by the payload.
std::string capture_content_hash(const CapturedClipboard& capture);
NewClip new_clip_from_capture(CapturedClipboard capture, std::optional<std::string> source_app);

// All or nothing: the clip and its representations, in one transaction.
ClipRow insert_clip(Database& db, NewClip clip);
// The live clip with that hash (the lowest id when several share it).
std::optional<ClipRow> find_clip_by_hash(Database& db, std::string_view content_hash);
// Stores, in one transaction, each clip given that has no live twin: no clip with its hash stored before, nor
// earlier in the list. All or nothing: on a failure nothing of the list is kept and the error is thrown. Answers how
// many were stored.
std::uint32_t insert_clips_without_twins(Database& db, std::span<const std::optional<NewClip>> clips);
// Also answers soft-deleted clips.
std::optional<ClipRow> get_clip_by_id(Database& db, std::int64_t id);
void mark_clip_used(Database& db, std::int64_t id);
// New image bytes, their plain SHA-256 as the hash; a stored image/png format of the old image is dropped.
void update_clip_image(Database& db, std::span<const std::uint8_t> image, std::int64_t id);
ClipSummary clip_summary_from_row(const ClipRow& row);

// Deletes the tombstones whose updated_at sorts before the cut-off text; answers how many went.
std::uint64_t purge_tombstones(Database& db, std::string_view cutoff_rfc3339);

// The new pin flag. A clip that is not there fails with DbError.
bool toggle_clip_pin(Database& db, std::int64_t id);
// New text and its text: hash; the clip's stored text formats go with the old text.
void set_clip_text(Database& db, std::int64_t id, std::string_view text);
// Turns the clip into a tombstone: its text stays for sync, its image goes.
void tombstone_clip(Database& db, std::int64_t id);
// Tombstones every unpinned live clip.
void tombstone_unpinned_clips(Database& db);
// Deletes outright the unpinned live clips beyond the `max_clips` most recently used, with their formats.
void trim_unpinned_clips(Database& db, std::uint64_t max_clips);
// Deletes every clip row and format (both or neither), then compacts the file; answers how many clips went.
std::int64_t delete_all_clips(Database& db);

// Broadcasts an event with a JSON payload to every window; throws with the framework's error text on failure.
using EmitToAll = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

// Sends clipboard-changed with the summary; fails with the emit error text, which callers may ignore.
Status emit_clipboard_changed(const EmitToAll& emit, const ClipSummary& summary);

}  // namespace larkspurnote
