#include "store/schema.hpp"

#include "store/text_index.hpp"
#include "logging/logging.hpp"

#include <array>

namespace larkspurnote {
namespace {

constexpr std::string_view kStoreSchemaLog = "larkspurnote_lib::db";

constexpr std::string_view kCreateClips = R"sql(
CREATE TABLE IF NOT EXISTS clips (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    content_type TEXT NOT NULL CHECK (content_type IN ('text', 'html', 'image', 'file_path')),
    text_content TEXT,
    image_data BLOB,
    content_hash TEXT NOT NULL,
    source_app TEXT,
    created_at TEXT NOT NULL,
    last_used_at TEXT NOT NULL,
    use_count INTEGER NOT NULL DEFAULT 1,
    is_pinned INTEGER NOT NULL DEFAULT 0
))sql";

constexpr std::string_view kCreateRepresentations = R"sql(
CREATE TABLE IF NOT EXISTS clip_representations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    clip_id INTEGER NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
    uti TEXT NOT NULL,
    data BLOB NOT NULL,
    UNIQUE (clip_id, uti)
))sql";

constexpr std::string_view kCreateCollections = R"sql(
CREATE TABLE IF NOT EXISTS collections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL
))sql";

constexpr std::string_view kCreateClipCollections = R"sql(
CREATE TABLE IF NOT EXISTS clip_collections (
    clip_id INTEGER NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
    collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
    PRIMARY KEY (clip_id, collection_id)
))sql";

constexpr std::array<std::string_view, 4> kAddSyncColumns = {
    "ALTER TABLE clips ADD COLUMN uuid TEXT",
    "ALTER TABLE clips ADD COLUMN device_id TEXT DEFAULT ''",
    "ALTER TABLE clips ADD COLUMN updated_at TEXT DEFAULT ''",
    "ALTER TABLE clips ADD COLUMN is_deleted INTEGER NOT NULL DEFAULT 0",
};

// 16 random bytes in the 8-4-4-4-12 grouping (no version bits: these rows predate the version-4 identities).
constexpr std::string_view kFillMissingUuids = R"sql(
UPDATE clips SET uuid = lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-' ||
                        lower(hex(randomblob(2))) || '-' || lower(hex(randomblob(2))) || '-' ||
                        lower(hex(randomblob(6)))
WHERE uuid IS NULL OR uuid = '')sql";

constexpr std::string_view kFillMissingUpdatedAt =
    "UPDATE clips SET updated_at = last_used_at WHERE updated_at IS NULL OR updated_at = ''";

constexpr std::string_view kCreateSyncState = R"sql(
CREATE TABLE IF NOT EXISTS sync_state (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
))sql";

// Contentless and without positions or sizes: the index only has to name candidate rows, so it stays small (a
// few percent of the texts). Case is kept; a query asks for both cases of its ASCII letters, as LIKE folds them.
constexpr std::string_view kCreateTextIndex =
    "CREATE VIRTUAL TABLE clip_text_index USING fts5(text, content='', columnsize=0, detail='none', "
    "tokenize='trigram case_sensitive 1')";

// What the index holds for a text: the text as LIKE reads it (up to a first NUL, where substr stops too), followed
// by two padding characters, so that every character, the last ones too, starts a trigram and a one- or
// two-character query finds its rows by trigram prefix.
#define LK_INDEXED_TEXT(value) "substr(" value ", 1) || char(1, 1)"

constexpr std::string_view kCreateTextIndexTriggers =
    "CREATE TRIGGER clip_text_index_insert AFTER INSERT ON clips WHEN new.text_content IS NOT NULL BEGIN "
    "INSERT INTO clip_text_index (rowid, text) VALUES (new.id, " LK_INDEXED_TEXT("new.text_content") "); END;"
    "CREATE TRIGGER clip_text_index_delete AFTER DELETE ON clips WHEN old.text_content IS NOT NULL BEGIN "
    "INSERT INTO clip_text_index (clip_text_index, rowid, text) "
    "VALUES ('delete', old.id, " LK_INDEXED_TEXT("old.text_content") "); END;"
    "CREATE TRIGGER clip_text_index_update AFTER UPDATE OF id, text_content ON clips BEGIN "
    "INSERT INTO clip_text_index (clip_text_index, rowid, text) "
    "SELECT 'delete', old.id, " LK_INDEXED_TEXT("old.text_content") " WHERE old.text_content IS NOT NULL; "
    "INSERT INTO clip_text_index (rowid, text) "
    "SELECT new.id, " LK_INDEXED_TEXT("new.text_content") " WHERE new.text_content IS NOT NULL; END;";

constexpr std::string_view kFillTextIndex = "INSERT INTO clip_text_index (rowid, text) SELECT id, " LK_INDEXED_TEXT(
    "text_content") " FROM clips WHERE text_content IS NOT NULL";

#undef LK_INDEXED_TEXT

// Creates the text index and its triggers when missing and fills it from the clips already stored, all in one
// transaction; throws DbError and leaves nothing behind. Run on a connection outside any transaction.
void ensure_clip_text_index(Connection& connection) {
    Transaction transaction(connection);
    if (has_clip_text_index(connection)) {
        return;
    }
    connection.exec(kCreateTextIndex);
    connection.exec(kCreateTextIndexTriggers);
    connection.exec(kFillTextIndex);
    transaction.commit();
}

// 0 = NONE, 1 = FULL, 2 = INCREMENTAL; anything unreadable counts as NONE.
int read_auto_vacuum(Connection& connection) {
    try {
        auto statement = connection.prepare("PRAGMA auto_vacuum");
        if (!statement.step() || statement.column_is_null(0)) {
            return 0;
        }
        const std::int64_t mode = statement.column_int64(0);
        return mode >= 0 && mode <= 2 ? static_cast<int>(mode) : 0;
    } catch (const DbError&) {
        return 0;
    }
}

// Says why the unique uuid index is missing: mostly rows sharing a uuid, which sync would then mix up.
void warn_about_missing_uuid_index(Connection& connection, const DbError& index_error) {
    try {
        auto statement = connection.prepare(
            "SELECT COUNT(*), COALESCE(SUM(n), 0) FROM (SELECT COUNT(*) AS n FROM clips GROUP BY uuid HAVING n > 1)");
        if (statement.step() && statement.column_int64(0) > 0) {
            log_warn(kStoreSchemaLog, "[DB] {} uuid(s) shared by {} clips; unique index idx_clips_uuid not created",
                     statement.column_int64(0), statement.column_int64(1));
            return;
        }
    } catch (const DbError& error) {
        log_warn(kStoreSchemaLog, "[DB] Clips sharing a uuid not counted: {}", error.what());
    }
    log_warn(kStoreSchemaLog, "[DB] Unique index idx_clips_uuid not created: {}", index_error.what());
}

void migrate(Connection& connection) {
    connection.exec("PRAGMA foreign_keys = ON");
    const int previous_auto_vacuum = read_auto_vacuum(connection);
    connection.exec("PRAGMA auto_vacuum = FULL");
    connection.exec(kCreateClips);
    connection.exec("DROP TRIGGER IF EXISTS clips_ai");
    connection.exec("DROP TRIGGER IF EXISTS clips_ad");
    connection.exec("DROP TABLE IF EXISTS clips_fts");
    connection.exec("CREATE INDEX IF NOT EXISTS idx_clips_content_hash ON clips(content_hash)");
    connection.exec(kCreateRepresentations);
    connection.exec("CREATE INDEX IF NOT EXISTS idx_clip_representations_clip_id ON clip_representations(clip_id)");
    connection.exec(kCreateCollections);
    connection.exec(kCreateClipCollections);
    for (const auto sql : kAddSyncColumns) {
        try {
            connection.exec(sql);
        } catch (const DbError&) {
            // Not logged: it fails on every start after the first, the column being there already.
        }
    }
    connection.exec(kFillMissingUuids);
    connection.exec(kFillMissingUpdatedAt);
    try {
        connection.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_clips_uuid ON clips(uuid)");
    } catch (const DbError& error) {
        warn_about_missing_uuid_index(connection, error);
    }
    connection.exec(kCreateSyncState);
    // The panel lists live clips pinned first, newest first: without this index every list call sorts the whole
    // table and walks the overflow pages of every stored image to reach the columns behind image_data.
    connection.exec(
        "CREATE INDEX IF NOT EXISTS idx_clips_live_order ON clips(is_deleted, is_pinned DESC, last_used_at DESC)");
    try {
        ensure_clip_text_index(connection);
    } catch (const DbError& error) {
        // Search works without it, only slower; a full disk should not keep the history from opening.
        log_warn(kStoreSchemaLog, "[DB] Text search index not built (will retry next launch): {}", error.what());
    }
    if (previous_auto_vacuum != 1) {
        // The auto-vacuum mode of an existing file only changes through a VACUUM on this same connection.
        log_info(kStoreSchemaLog, "[DB] Running one-time VACUUM to enable auto_vacuum (was={})", previous_auto_vacuum);
        try {
            connection.exec("VACUUM");
        } catch (const DbError& error) {
            log_warn(kStoreSchemaLog, "[DB] VACUUM failed (non-fatal, will retry next launch): {}", error.what());
        }
    }
}

}  // namespace

std::shared_ptr<Database> init_database(const std::filesystem::path& file) {
    auto database = Database::open(file);
    migrate(*database->acquire());
    return database;
}

}  // namespace larkspurnote
