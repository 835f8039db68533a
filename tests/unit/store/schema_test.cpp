/*
 * Checks that init_database brings any supported file to one current layout, keeps its rows and
 * refuses what is not a database. Older layouts are built from SQL fragments with sqlite3_cli,
 * init_database then migrates the file, and the outcome is read back with the same tool and
 * compared with kCurrentLayout. The fragments depend on each other: the clips table comes first,
 * then side tables, then sync columns, then changes to the rows. Further tests cover rows that
 * share a uuid, cascading deletes and a vacuum that cannot write.
 */
#include "store/schema.hpp"

#include "support/db_test_support.hpp"
#include "support/logged_lines.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

namespace larkspurnote {
namespace {

using testing::sqlite3_cli;
using testing::TempDir;

// The three rows cover different kinds and place NULL in the text, image and source columns, so a
// migration that loses or converts a value shows up in the dump.
constexpr std::string_view kTenColumnClips = R"sql(
CREATE TABLE clips (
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
);
INSERT INTO clips (content_type, text_content, image_data, content_hash, source_app, created_at, last_used_at,
                   use_count, is_pinned) VALUES
    ('text', 'hello', NULL, 'h1', 'Editor', '2025-01-01T10:00:00+00:00', '2025-01-02T10:00:00+00:00', 2, 0),
    ('image', NULL, x'89504e47', 'h2', NULL, '2025-01-03T10:00:00+00:00', '2025-01-03T10:00:00+00:00', 1, 1),
    ('file_path', '/tmp/a', NULL, 'h3', 'Files', '2025-01-04T10:00:00+00:00', '2025-01-05T10:00:00.5+00:00', 1, 0);
)sql";

// None of these objects appears in kCurrentLayout, so the migration has to remove the old search
// table together with its triggers.
constexpr std::string_view kFullTextSearchLeftovers = R"sql(
CREATE VIRTUAL TABLE clips_fts USING fts5(text_content, content='clips', content_rowid='id');
CREATE TRIGGER clips_ai AFTER INSERT ON clips BEGIN
    INSERT INTO clips_fts(rowid, text_content) VALUES (new.id, new.text_content);
END;
CREATE TRIGGER clips_ad AFTER DELETE ON clips BEGIN
    INSERT INTO clips_fts(clips_fts, rowid, text_content) VALUES ('delete', old.id, old.text_content);
END;
)sql";

// Has no sync_state table and no index for live order or uuid; the start-up must add those.
constexpr std::string_view kSideTables = R"sql(
CREATE INDEX idx_clips_content_hash ON clips(content_hash);
CREATE TABLE clip_representations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    clip_id INTEGER NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
    uti TEXT NOT NULL,
    data BLOB NOT NULL,
    UNIQUE (clip_id, uti)
);
CREATE INDEX idx_clip_representations_clip_id ON clip_representations(clip_id);
CREATE TABLE collections (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, created_at TEXT NOT NULL);
CREATE TABLE clip_collections (
    clip_id INTEGER NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
    collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
    PRIMARY KEY (clip_id, collection_id)
);
INSERT INTO clip_representations (clip_id, uti, data) VALUES (1, 'text/html', x'3c623e');
)sql";

// Adding a column gives existing rows its default, so uuid is NULL and updated_at is empty until
// something fills them. That is the state the start-up must recognise as not yet filled.
constexpr std::string_view kSyncColumns = R"sql(
ALTER TABLE clips ADD COLUMN uuid TEXT;
ALTER TABLE clips ADD COLUMN device_id TEXT DEFAULT '';
ALTER TABLE clips ADD COLUMN updated_at TEXT DEFAULT '';
ALTER TABLE clips ADD COLUMN is_deleted INTEGER NOT NULL DEFAULT 0;
)sql";

// Limited to the ten columns that each older layout has, so the same query works before and after
// migration. quote() prints blobs as hex and keeps NULL distinct from an empty text.
const char* const kTenColumnsDump =
    "SELECT id, content_type, quote(text_content), quote(image_data), content_hash, quote(source_app), "
    "created_at, last_used_at, use_count, is_pinned FROM clips ORDER BY id;";

struct OlderSchema {
    const char* name;
    std::string sql;
    int previous_auto_vacuum;  // the mode the start-up finds
    // With this set, the unique uuid index cannot be built and is expected to be missing after the
    // start.
    bool rows_share_a_uuid;
};

std::vector<OlderSchema> older_schemas() {
    const std::string ten = std::string(kTenColumnClips);
    return {
        {"full_text_search_era", ten + std::string(kFullTextSearchLeftovers), 0, false},
        {"before_sync_columns", ten + std::string(kSideTables), 0, false},
        {"sync_columns_not_filled",
         ten + std::string(kSideTables) + std::string(kSyncColumns) +
             "UPDATE clips SET uuid = '' WHERE id = 1; UPDATE clips SET uuid = 'kept', updated_at = 'u' WHERE id = 2;",
         0, false},
        {"incremental_auto_vacuum", "PRAGMA auto_vacuum = INCREMENTAL;" + ten + std::string(kSideTables), 2, false},
        {"rows_sharing_a_uuid",
         ten + std::string(kSideTables) + std::string(kSyncColumns) +
             "UPDATE clips SET uuid = 'same', updated_at = last_used_at;",
         0, true},
    };
}

// Prints the columns in table order, then the schema objects sorted by type and name, then the
// vacuum mode and the integrity check. The filter drops SQLite's own objects, such as
// sqlite_sequence and the automatic indexes.
std::string current_layout(const std::filesystem::path& file) {
    return sqlite3_cli(file,
                       "SELECT group_concat(name, ',') FROM pragma_table_info('clips');"
                       "SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name;"
                       "PRAGMA auto_vacuum; PRAGMA integrity_check;");
}

// The 1 near the end is SQLite's full auto-vacuum mode. The rest must follow the output order of
// current_layout exactly, so a new index, table or trigger needs its line in the sorted place.
const std::string kCurrentLayout =
    "id,content_type,text_content,image_data,content_hash,source_app,created_at,last_used_at,use_count,is_pinned,"
    "uuid,device_id,updated_at,is_deleted\n"
    "index|idx_clip_representations_clip_id\n"
    "index|idx_clips_content_hash\n"
    "index|idx_clips_live_order\n"
    "index|idx_clips_uuid\n"
    "table|clip_collections\n"
    "table|clip_representations\n"
    "table|clip_text_index\n"
    "table|clip_text_index_config\n"
    "table|clip_text_index_data\n"
    "table|clip_text_index_idx\n"
    "table|clips\n"
    "table|collections\n"
    "table|sync_state\n"
    "trigger|clip_text_index_delete\n"
    "trigger|clip_text_index_insert\n"
    "trigger|clip_text_index_update\n"
    "1\n"
    "ok\n";

TEST(InitDatabase, NewFileGetsTheWholeSchemaAndASecondStartChangesNothing) {
    TempDir dir;
    const auto file = dir / "larkspurnote.db";
    init_database(file);
    EXPECT_EQ(current_layout(file), kCurrentLayout);
    const std::string schema = sqlite3_cli(file, ".schema");
    init_database(file);
    // Comparing the complete .schema text catches an object that is created again or altered,
    // which the list of names alone would miss.
    EXPECT_EQ(sqlite3_cli(file, ".schema"), schema);
}

TEST(InitDatabase, EveryOlderLayoutMigratesInPlaceAndKeepsItsRows) {
    // Accepts any version digit, since this test is about the rows being filled, not about how the
    // uuid is made.
    const std::regex uuid_form("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    for (const auto& schema : older_schemas()) {
        SCOPED_TRACE(schema.name);
        TempDir dir;
        const auto file = dir / "larkspurnote.db";
        sqlite3_cli(file, schema.sql);
        const std::string rows_before = sqlite3_cli(file, kTenColumnsDump);

        ASSERT_NO_THROW(init_database(file));

        std::string expected = kCurrentLayout;
        if (schema.rows_share_a_uuid) {
            // Removes just the uuid index line; the rest of the layout must be reached even when
            // uuids clash.
            expected.erase(expected.find("index|idx_clips_uuid\n"), std::string("index|idx_clips_uuid\n").size());
        }
        EXPECT_EQ(current_layout(file), expected);
        EXPECT_EQ(sqlite3_cli(file, kTenColumnsDump), rows_before);
        const std::string sync = sqlite3_cli(
            file, "SELECT uuid, quote(device_id), updated_at = last_used_at, is_deleted FROM clips ORDER BY id;");
        std::istringstream lines(sync);
        std::string line;
        int row = 0;
        while (std::getline(lines, line)) {
            ++row;
            const auto uuid = line.substr(0, line.find('|'));
            // Picks the case by its name, so renaming it in older_schemas also needs a change
            // here. Row 2 had its own uuid and 'u' as updated_at, which is why the equality with
            // last_used_at prints 0 for it and 1 for the filled rows.
            const bool kept = schema.name == std::string("sync_columns_not_filled") && row == 2;
            if (kept) {
                EXPECT_EQ(line, "kept|''|0|0");  // filled before: left alone
            } else if (schema.rows_share_a_uuid) {
                EXPECT_EQ(line, "same|''|1|0");
            } else {
                EXPECT_TRUE(std::regex_match(uuid, uuid_form)) << line;
                EXPECT_EQ(line.substr(uuid.size()), "|''|1|0");
            }
        }
        // Without this count, a query that returned no rows would pass, because the loop body
        // would never run.
        EXPECT_EQ(row, 3);
    }
}

// Sync would mix up clips that share a uuid: the start-up says so once, with how many there are.
TEST(InitDatabaseDeathTest, RowsSharingAUuidAreOneWarningWithTheirCount) {
    // The number of clips counts every row involved, not just the surplus ones. In the second case
    // ids 1 and 2 get 'pair' and id 3 gets 'own', so one uuid is shared by 2 clips.
    const struct {
        const char* uuids;
        const char* warning;
    } cases[] = {
        {"UPDATE clips SET uuid = 'same';", "1 uuid(s) shared by 3 clips"},
        {"UPDATE clips SET uuid = CASE id WHEN 3 THEN 'own' ELSE 'pair' END;", "1 uuid(s) shared by 2 clips"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir / "larkspurnote.db";
        sqlite3_cli(file,
                    std::string(kTenColumnClips) + std::string(kSideTables) + std::string(kSyncColumns) + c.uuids);
        std::vector<std::string> warnings;
        for (const auto& line : testing::lines_logged_by([&] { init_database(file); })) {
            // Level names are padded on the left, hence the leading blank. The whole list is
            // compared below, so a second warning of any kind would fail the test.
            if (line.starts_with(" WARN")) warnings.push_back(line);
        }
        EXPECT_EQ(warnings, std::vector<std::string>{" WARN larkspurnote_lib::db: [DB] " + std::string(c.warning) +
                                                     "; unique index idx_clips_uuid not created"});
    }
}

TEST(InitDatabase, MigratedRowsGetDistinctUuids) {
    TempDir dir;
    const auto file = dir / "larkspurnote.db";
    sqlite3_cli(file, kTenColumnClips);
    init_database(file);
    // COUNT(DISTINCT) skips NULL, so 3 means that each row was filled and that no value was used
    // twice.
    EXPECT_EQ(sqlite3_cli(file, "SELECT COUNT(DISTINCT uuid) FROM clips;"), "3\n");
}

TEST(InitDatabase, RefusesAFileThatIsNotADatabaseAndLeavesItAlone) {
    TempDir dir;
    const auto file = dir / "larkspurnote.db";
    const std::string junk(4096, 'x');
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before init_database opens it.
    std::ofstream(file) << junk;
    EXPECT_THROW(init_database(file), DbError);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
    // One entry in the folder means that the refused start left no journal or other side file next
    // to the junk.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(InitDatabase, RefusesAFolderInPlaceOfTheFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "larkspurnote.db");
    EXPECT_THROW(init_database(dir / "larkspurnote.db"), DbError);
}

TEST(InitDatabase, ADeletedClipTakesItsFormatsAndLinksAlong) {
    TempDir dir;
    const auto file = dir / "larkspurnote.db";
    auto db = init_database(file);
    {
        // SQLite enforces foreign keys per connection, and they are off unless switched on. The
        // delete therefore has to run on a connection from the Database, which shows that the
        // program enables them. The inner scope gives the connection back before the file is read
        // from outside.
        auto connection = db->acquire();
        connection->exec(
            "INSERT INTO clips (content_type, text_content, content_hash, created_at, last_used_at, uuid) "
            "VALUES ('html', 'a', 'h', 't', 't', 'u1');"
            "INSERT INTO clip_representations (clip_id, uti, data) VALUES (1, 'text/html', x'00');"
            "INSERT INTO collections (name, created_at) VALUES ('c', 't');"
            "INSERT INTO clip_collections (clip_id, collection_id) VALUES (1, 1);"
            "DELETE FROM clips WHERE id = 1;");
    }
    EXPECT_EQ(sqlite3_cli(file, "SELECT (SELECT COUNT(*) FROM clip_representations), "
                                "(SELECT COUNT(*) FROM clip_collections), (SELECT COUNT(*) FROM collections);"),
              "0|0|1\n");
}

// Lowers this process's file-size limit (writes past it fail with EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
public:
    // The limit applies to the whole process, so an instance should live only around the code
    // under test. The signal is ignored before the limit drops, because the default action of
    // SIGXFSZ ends the process.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Lowers only the soft limit. The hard limit stays, so the destructor can raise the value
        // again without special rights.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // Undone in reverse: the limit is lifted while the signal is still ignored, and then the
        // old handler returns.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(InitDatabase, AFailedVacuumIsNotFatalAndIsTriedAgainNextStart) {
    TempDir dir;
    const auto file = dir / "larkspurnote.db";
    // Uses the row id as uuid so that the values differ and the unique index can be built. The
    // sync columns, indexes and sync_state are made in advance, so the limited start does not have
    // to write them.
    sqlite3_cli(file, std::string(kTenColumnClips) + std::string(kSideTables) + std::string(kSyncColumns) +
                          "UPDATE clips SET uuid = id, updated_at = last_used_at;"
                          "CREATE UNIQUE INDEX idx_clips_uuid ON clips(uuid);"
                          "CREATE INDEX idx_clips_live_order ON clips(is_deleted, is_pinned DESC, last_used_at DESC);"
                          "CREATE TABLE sync_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);");
    {
        // A full disk: no file may grow past a few bytes while the start-up runs.
        FileSizeLimit full_disk(512);
        EXPECT_NO_THROW(init_database(file));
    }
    // The old mode 0 is still in force, which shows that the failed vacuum left the file readable
    // and unchanged in this respect.
    EXPECT_EQ(sqlite3_cli(file, "PRAGMA auto_vacuum;"), "0\n");
    // The limit is gone by now. The start finds mode 0 again and repeats the VACUUM, which
    // rewrites the file and puts the new mode into effect.
    init_database(file);
    EXPECT_EQ(sqlite3_cli(file, "PRAGMA auto_vacuum; PRAGMA integrity_check;"), "1\nok\n");
}

}  // namespace
}  // namespace larkspurnote
