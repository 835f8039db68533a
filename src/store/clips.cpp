/*
 * Turns clipboard captures into clip rows and holds the statements that add, change and remove
 * them. new_clip_from_capture fixes the content hash and yields the NewClip that insert_clip and
 * insert_clips_without_twins take; both write through insert_clip_row. The hash is what finds a
 * live clip with the same content. Tombstoning keeps a row with is_deleted = 1 until
 * purge_tombstones removes it, while trimming and delete_all_clips remove rows at once. Row
 * changes that need several statements share one transaction on one connection, and updates stamp
 * updated_at, which purging goes by.
 */
#include "store/clips.hpp"

#include "store/clip_rows.hpp"
#include "base/digest.hpp"
#include "base/random_id.hpp"
#include "base/time_text.hpp"
#include "logging/logging.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace larkspurnote {
namespace {

constexpr std::string_view kStoreClipsLog = "larkspurnote_lib::db";

// Fills the WHERE slot of query_one_clip, which adds LIMIT 1 after it, so the ORDER BY decides
// which of several twins is answered. A tombstone with the same hash does not count as a twin.
constexpr std::string_view kLiveTwin = "content_hash = ? AND is_deleted = 0 ORDER BY id";

// The text in `where` becomes part of the SQL, so it must be a fixed fragment with exactly one
// placeholder; the value to look for goes in through `key`.
std::optional<ClipRow> query_one_clip(Connection& connection, std::string_view where, auto key) {
    auto query = connection.prepare(fmt::format("SELECT {} FROM clips WHERE {} LIMIT 1", kClipRowColumns, where));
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
    // Text leaves the switch by break and shares this return with a value outside the enum, so the
    // function has a result for either.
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
    // An absent text is sent as JSON null and the key stays, so the pages receive the same set of
    // keys for each clip.
    json["text_content"] = summary.text_content ? nlohmann::ordered_json(*summary.text_content) : nullptr;
    json["has_image"] = summary.has_image;
    json["source_app"] = summary.source_app ? nlohmann::ordered_json(*summary.source_app) : nullptr;
    json["created_at"] = summary.created_at;
    json["last_used_at"] = summary.last_used_at;
    json["use_count"] = summary.use_count;
    json["is_pinned"] = summary.is_pinned;
}

// The kind prefix keeps equal bytes of different kinds apart: the text "a" is hashed as "text:a",
// the markup "a" as "html:a". Markup is hashed without its plain alternative, so two captures that
// differ only in that alternative get the same hash.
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
                // This last branch serves CapturedFilePaths. A further payload kind with a `text`
                // member would also compile into it and be hashed as file paths, so it needs its
                // own branch.
                hash.update("filepath:").update(payload.text);
            }
        },
        capture.payload);
    return hash.hex_digest();
}

NewClip new_clip_from_capture(CapturedClipboard capture, std::optional<std::string> source_app) {
    NewClip clip;
    // The hash has to come first: the visit below moves the text or image out of the payload.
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

namespace {

// Writes the clip and then its formats in list order, as several statements, so the caller must
// hold a transaction to keep them together. The columns not named here take the table's defaults;
// insert_clip answers use_count 1 and is_pinned false without reading them back, so those defaults
// have to agree.
std::int64_t insert_clip_row(Connection& connection, const NewClip& clip, const std::string& now) {
    auto insert = connection.prepare(
        "INSERT INTO clips (uuid, device_id, content_type, text_content, image_data, content_hash, source_app, "
        "created_at, last_used_at, updated_at) VALUES (?, '', ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
    insert.bind_all(new_uuid_v4(), content_type_name(clip.content_type), clip.text_content, clip.image_data,
                    clip.content_hash, clip.source_app, now, now, now);
    if (!insert.step()) {
        throw DbError(0, "the clip insert returned no id");
    }
    const std::int64_t id = insert.column_int64(0);
    // The id is read before this because the returned row is gone once the statement is finished.
    // SQLite refuses a COMMIT while a writing statement is still pending, so it must not stay open
    // at the row.
    insert.run();
    for (const auto& representation : clip.representations) {
        connection.prepare("INSERT INTO clip_representations (clip_id, uti, data) VALUES (?, ?, ?)")
            .bind_all(id, representation.uti, representation.data)
            .run();
    }
    return id;
}

// 32 * 1024 KiB is 32 MiB.
constexpr std::int64_t kBatchPageCacheKiB = 32 * 1024;

// Raises the connection's page cache while alive; the pages beyond the usual size are freed when it ends.
class LargerPageCache {
public:
    // SQLite reads a negative cache_size as KiB and a positive one as a number of pages, so 32768
    // is sent as -32768. The old value is kept with its sign and can be set back unchanged,
    // whichever unit it was in.
    LargerPageCache(Connection& connection, std::int64_t kib) : connection_(connection) {
        auto current = connection_.prepare("PRAGMA cache_size");
        if (current.step()) previous_ = current.column_int64(0);
        connection_.exec(fmt::format("PRAGMA cache_size = {}", -kib));
    }
    ~LargerPageCache() {
        try {
            // A destructor that lets an exception out ends the process, so a failure here is only
            // logged and the connection keeps the larger cache.
            connection_.exec(fmt::format("PRAGMA cache_size = {}", previous_));
        } catch (const DbError& error) {
            log_warn(kStoreClipsLog, "[DB] The page cache was not set back: {}", error.what());
        }
    }
    // A copy would set the cache size back a second time, possibly while the first object still
    // needs the larger one.
    LargerPageCache(const LargerPageCache&) = delete;
    LargerPageCache& operator=(const LargerPageCache&) = delete;

private:
    Connection& connection_;
    std::int64_t previous_ = -2000;  // SQLite's default: about 2 MiB
};

}  // namespace

ClipRow insert_clip(Database& db, NewClip clip) {
    const std::string now = now_rfc3339();
    auto connection = db.acquire();
    Transaction transaction(*connection);
    // The clip is passed by reference and only read here; its fields are moved into the answer
    // after the commit. The answer is built from the values just written, with the same `now` in
    // both time fields, which saves a second query. No twin is looked for, so a caller that wants
    // none must check first.
    const std::int64_t id = insert_clip_row(*connection, clip, now);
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
    // The acquired connection is a temporary that lives to the end of this full expression, long
    // enough for the query to run and its row to be copied out.
    return query_one_clip(*db.acquire(), kLiveTwin, content_hash);
}

std::uint32_t insert_clips_without_twins(Database& db, std::span<const std::optional<NewClip>> clips) {
    auto connection = db.acquire();
    // The inserts land all over the hash and id indexes; with the default small page cache most of them read their
    // page back from the file and spill it again before the commit.
    LargerPageCache cache(*connection, kBatchPageCacheKiB);
    // Declared after the cache, so it is destroyed first: the transaction has ended by the time
    // the cache size is set back, also when an insert throws.
    Transaction transaction(*connection);
    std::uint32_t inserted = 0;
    for (const auto& clip : clips) {
        // The lookup runs on the connection that does the inserts, so it sees rows of this batch
        // before they are committed. Hashes A, B, A with no live twins stored give 2 inserts, the
        // third being skipped. An empty optional is skipped too and not counted.
        if (!clip || query_one_clip(*connection, kLiveTwin, clip->content_hash)) continue;
        insert_clip_row(*connection, *clip, now_rfc3339());
        ++inserted;
    }
    transaction.commit();
    return inserted;
}

std::optional<ClipRow> get_clip_by_id(Database& db, std::int64_t id) {
    return query_one_clip(*db.acquire(), "id = ?", id);
}

// The count is raised inside the statement, so two uses cannot both start from the same old number
// and lose one. An id that matches no row changes nothing and is not reported.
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
    // Keeps the new image and the removal of the old PNG format together; a failure between them
    // would otherwise leave both in the store.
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
    // Present but empty bytes count as an image, in agreement with the IS NOT NULL test of the
    // summary query.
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
    // The times are compared as text, which gives time order only if the cut-off has the same
    // layout and offset as the stored updated_at values. A tombstone stamped exactly at the
    // cut-off stays.
    connection->prepare("DELETE FROM clips WHERE is_deleted = 1 AND updated_at < ?").bind_all(cutoff_rfc3339).run();
    // The count belongs to the connection's latest delete, so it must be read from that same
    // connection before another statement changes rows.
    return static_cast<std::uint64_t>(connection->changes());
}

bool toggle_clip_pin(Database& db, std::int64_t id) {
    const std::string now = now_rfc3339();
    auto connection = db.acquire();
    // The flip and the answer are one statement: RETURNING gives the value after the update, so a
    // flag of 0 answers 1, and no other writer can come between.
    auto flip = connection->prepare(
        "UPDATE clips SET is_pinned = NOT is_pinned, updated_at = ? WHERE id = ? RETURNING is_pinned");
    flip.bind_all(now, id);
    if (!flip.step()) {
        throw DbError(0, "no rows returned by a query that expected to return at least one row");
    }
    const bool pinned = flip.column_int64(0) != 0;
    flip.run();
    return pinned;
}

void set_clip_text(Database& db, std::int64_t id, std::string_view text) {
    const std::string now = now_rfc3339();
    // Has the same prefix as a captured text, so copying the edited text later finds this clip by
    // its hash. It is used whatever the clip's content type, which this function leaves as it was.
    const std::string hash = Sha256().update("text:").update(text).hex_digest();
    auto connection = db.acquire();
    // Text, hash and the removal of the old text formats take effect together. Formats of other
    // kinds stay with the clip.
    Transaction transaction(*connection);
    connection->prepare("UPDATE clips SET text_content = ?, content_hash = ?, updated_at = ? WHERE id = ?")
        .bind_all(text, hash, now, id)
        .run();
    // A paste writes stored formats; the old markup and text must not come back in place of the edited text.
    connection
        ->prepare("DELETE FROM clip_representations WHERE clip_id = ? "
                  "AND uti IN ('text/html', 'text/plain', 'text/plain;charset=utf-8')")
        .bind_all(id)
        .run();
    transaction.commit();
}

// The new updated_at marks the time of deletion, from which purge_tombstones judges the row's age.
// The hash also stays, but twin lookups pass over the row.
void tombstone_clip(Database& db, std::int64_t id) {
    const std::string now = now_rfc3339();
    // Tombstones travel to other devices for their text only; image bytes are never synced.
    db.acquire()
        ->prepare("UPDATE clips SET is_deleted = 1, updated_at = ?, image_data = NULL WHERE id = ?")
        .bind_all(now, id)
        .run();
}

void tombstone_unpinned_clips(Database& db) {
    const std::string now = now_rfc3339();
    // The is_deleted = 0 condition leaves older tombstones alone; stamping them again would put
    // off their purge.
    db.acquire()
        ->prepare("UPDATE clips SET is_deleted = 1, updated_at = ?, image_data = NULL "
                  "WHERE is_pinned = 0 AND is_deleted = 0")
        .bind_all(now)
        .run();
}

void trim_unpinned_clips(Database& db, std::uint64_t max_clips) {
    // A limit above the largest signed value would turn negative in the cast, and SQLite takes a
    // negative OFFSET as 0, which would delete every unpinned live clip. The cap keeps a huge
    // limit meaning "keep them all".
    const auto keep = static_cast<std::int64_t>(
        std::min<std::uint64_t>(max_clips, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    auto connection = db.acquire();
    // SQLite accepts OFFSET only after a LIMIT, and -1 means no bound. With max_clips 3 and five
    // unpinned live clips, the first three by last use are skipped and the other two deleted; 0
    // deletes all five. Pinned clips neither count towards the limit nor go.
    connection
        ->prepare(
            "DELETE FROM clips WHERE id IN (SELECT id FROM clips WHERE is_pinned = 0 AND is_deleted = 0 "
            "ORDER BY last_used_at DESC LIMIT -1 OFFSET ?)")
        .bind_all(keep)
        .run();
}

std::int64_t delete_all_clips(Database& db) {
    auto connection = db.acquire();
    std::int64_t deleted = 0;
    {
        // Both deletes or neither: clips must not be left without their formats.
        Transaction transaction(*connection);
        connection->exec("DELETE FROM clip_representations");
        connection->exec("DELETE FROM clips");
        // Read right after the clips go, so the count is of clips and not of formats. It includes
        // pinned clips and tombstones.
        deleted = connection->changes();
        transaction.commit();
    }
    try {
        // SQLite cannot run VACUUM inside a transaction, which is why the block above ends first.
        connection->exec("VACUUM");
    } catch (const DbError& error) {
        // The rows are gone either way; the file shrinks at a later VACUUM.
        log_warn(kStoreClipsLog, "[DB] VACUUM after deleting every clip failed: {}", error.what());
    }
    return deleted;
}

// Building the JSON happens inside the try as well, so an exception from it becomes a failed
// status like one from the emit. An empty `emit` also ends there, since calling it throws
// std::bad_function_call.
Status emit_clipboard_changed(const EmitToAll& emit, const ClipSummary& summary) {
    try {
        emit("clipboard-changed", nlohmann::ordered_json(summary));
        return Status::success();
    } catch (const std::exception& error) {
        return Status::failure(error.what());
    }
}

}  // namespace larkspurnote
