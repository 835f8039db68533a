#include "store/clips.hpp"

#include "base/digest.hpp"
#include "base/random_id.hpp"
#include "base/time_text.hpp"

#include <fmt/format.h>

namespace larkspurnote {

ClipRow read_clip_row(const Statement& row) {
    ClipRow clip;
    clip.id = row.column_int64(0);
    clip.content_type = parse_content_type(row.column_text(1));
    clip.text_content = row.column_optional_text(2);
    clip.image_data = row.column_optional_blob(3);
    clip.content_hash = row.column_text(4);
    clip.source_app = row.column_optional_text(5);
    clip.created_at = row.column_text(6);
    clip.last_used_at = row.column_text(7);
    clip.use_count = row.column_int64(8);
    clip.is_pinned = row.column_int64(9) != 0;
    return clip;
}

namespace {

std::optional<ClipRow> query_one_clip(Database& db, std::string_view where, auto key) {
    auto connection = db.acquire();
    auto query = connection->prepare(fmt::format("SELECT {} FROM clips WHERE {} LIMIT 1", kClipRowColumns, where));
    query.bind(1, key);
    if (!query.step()) {
        return std::nullopt;
    }
    return read_clip_row(query);
}

}  // namespace

std::string_view content_type_name(ContentType type) {
    switch (type) {
        case ContentType::Html:
            return "html";
        case ContentType::Image:
            return "image";
        case ContentType::FilePath:
            return "file_path";
        case ContentType::Text:
            break;
    }
    return "text";
}

ContentType parse_content_type(std::string_view text) {
    if (text == "html") return ContentType::Html;
    if (text == "image") return ContentType::Image;
    if (text == "file_path") return ContentType::FilePath;
    return ContentType::Text;
}

void to_json(nlohmann::ordered_json& json, const ClipSummary& summary) {
    json = nlohmann::ordered_json::object();
    json["id"] = summary.id;
    json["content_type"] = content_type_name(summary.content_type);
    json["text_content"] = summary.text_content ? nlohmann::ordered_json(*summary.text_content) : nullptr;
    json["has_image"] = summary.has_image;
    json["source_app"] = summary.source_app ? nlohmann::ordered_json(*summary.source_app) : nullptr;
    json["created_at"] = summary.created_at;
    json["last_used_at"] = summary.last_used_at;
    json["use_count"] = summary.use_count;
    json["is_pinned"] = summary.is_pinned;
}

ClipSummary read_clip_summary(const Statement& row) {
    ClipSummary summary;
    summary.id = row.column_int64(0);
    summary.content_type = parse_content_type(row.column_text(1));
    summary.text_content = row.column_optional_text(2);
    summary.has_image = row.column_int64(3) != 0;
    summary.source_app = row.column_optional_text(4);
    summary.created_at = row.column_text(5);
    summary.last_used_at = row.column_text(6);
    summary.use_count = row.column_int64(7);
    summary.is_pinned = row.column_int64(8) != 0;
    return summary;
}

nlohmann::ordered_json read_clip_summaries(Statement& query) {
    auto summaries = nlohmann::ordered_json::array();
    while (query.step()) {
        summaries.push_back(read_clip_summary(query));
    }
    return summaries;
}

std::string capture_content_hash(const CapturedClipboard& capture) {
    Sha256 hash;
    std::visit(
        [&](const auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, CapturedText>) {
                hash.update("text:").update(payload.text);
            } else if constexpr (std::is_same_v<Payload, CapturedHtml>) {
                hash.update("html:").update(payload.html);
            } else if constexpr (std::is_same_v<Payload, CapturedImage>) {
                hash.update("image:").update(payload.png);
            } else {
                hash.update("filepath:").update(payload.text);
            }
        },
        capture.payload);
    return hash.hex_digest();
}

NewClip new_clip_from_capture(CapturedClipboard capture, std::optional<std::string> source_app) {
    NewClip clip;
    clip.content_hash = capture_content_hash(capture);
    std::visit(
        [&](auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, CapturedText>) {
                clip.content_type = ContentType::Text;
                clip.text_content = std::move(payload.text);
            } else if constexpr (std::is_same_v<Payload, CapturedHtml>) {
                // The markup survives only through the representation list.
                clip.content_type = ContentType::Html;
                clip.text_content = std::move(payload.plain);
            } else if constexpr (std::is_same_v<Payload, CapturedImage>) {
                clip.content_type = ContentType::Image;
                clip.image_data = std::move(payload.png);
            } else {
                clip.content_type = ContentType::FilePath;
                clip.text_content = std::move(payload.text);
            }
        },
        capture.payload);
    clip.source_app = std::move(source_app);
    clip.representations = std::move(capture.representations);
    return clip;
}

ClipRow insert_clip(Database& db, NewClip clip) {
    const std::string now = now_rfc3339();
    const std::string uuid = new_uuid_v4();
    auto connection = db.acquire();
    Transaction transaction(*connection);
    auto insert = connection->prepare(
        "INSERT INTO clips (uuid, device_id, content_type, text_content, image_data, content_hash, source_app, "
        "created_at, last_used_at, updated_at) VALUES (?, '', ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
    insert.bind_all(uuid, content_type_name(clip.content_type), clip.text_content, clip.image_data,
                    clip.content_hash, clip.source_app, now, now, now);
    if (!insert.step()) {
        throw DbError(0, "the clip insert returned no id");
    }
    const std::int64_t id = insert.column_int64(0);
    insert.run();
    for (const auto& representation : clip.representations) {
        connection->prepare("INSERT INTO clip_representations (clip_id, uti, data) VALUES (?, ?, ?)")
            .bind_all(id, representation.uti, representation.data)
            .run();
    }
    transaction.commit();

    ClipRow row;
    row.id = id;
    row.content_type = clip.content_type;
    row.text_content = std::move(clip.text_content);
    row.image_data = std::move(clip.image_data);
    row.content_hash = std::move(clip.content_hash);
    row.source_app = std::move(clip.source_app);
    row.created_at = now;
    row.last_used_at = now;
    row.use_count = 1;
    row.is_pinned = false;
    return row;
}

std::optional<ClipRow> find_clip_by_hash(Database& db, std::string_view content_hash) {
    return query_one_clip(db, "content_hash = ? AND is_deleted = 0 ORDER BY id", content_hash);
}

std::optional<ClipRow> get_clip_by_id(Database& db, std::int64_t id) { return query_one_clip(db, "id = ?", id); }

void mark_clip_used(Database& db, std::int64_t id) {
    const std::string now = now_rfc3339();
    db.acquire()
        ->prepare("UPDATE clips SET last_used_at = ?, updated_at = ?, use_count = use_count + 1 WHERE id = ?")
        .bind_all(now, now, id)
        .run();
}

void update_clip_image(Database& db, std::span<const std::uint8_t> image, std::int64_t id) {
    const std::string now = now_rfc3339();
    const std::string hash = sha256_hex(image);
    auto connection = db.acquire();
    Transaction transaction(*connection);
    connection->prepare("UPDATE clips SET image_data = ?, content_hash = ?, updated_at = ? WHERE id = ?")
        .bind_all(image, hash, now, id)
        .run();
    // A paste writes stored formats first; the old PNG must not come back in place of the new image.
    connection->prepare("DELETE FROM clip_representations WHERE clip_id = ? AND uti = 'image/png'").bind_all(id).run();
    transaction.commit();
}

ClipSummary clip_summary_from_row(const ClipRow& row) {
    ClipSummary summary;
    summary.id = row.id;
    summary.content_type = row.content_type;
    summary.text_content = row.text_content;
    summary.has_image = row.image_data.has_value();
    summary.source_app = row.source_app;
    summary.created_at = row.created_at;
    summary.last_used_at = row.last_used_at;
    summary.use_count = row.use_count;
    summary.is_pinned = row.is_pinned;
    return summary;
}

std::uint64_t purge_tombstones(Database& db, std::string_view cutoff_rfc3339) {
    auto connection = db.acquire();
    connection->prepare("DELETE FROM clips WHERE is_deleted = 1 AND updated_at < ?").bind_all(cutoff_rfc3339).run();
    return static_cast<std::uint64_t>(connection->changes());
}

std::optional<std::string> emit_clipboard_changed(const EmitToAll& emit, const ClipSummary& summary) {
    try {
        emit("clipboard-changed", nlohmann::ordered_json(summary));
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

}  // namespace larkspurnote
