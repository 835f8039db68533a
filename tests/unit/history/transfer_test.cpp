/*
 * Covers moving the clip history out to a JSON document and back in, and opening the folder that
 * holds an export. The import tests separate two kinds of bad input: an element that is well
 * formed but has no usable payload is skipped, while a document that breaks the expected structure
 * or a size limit is refused whole. Repeats are recognised by content hash, so importing a
 * document twice adds nothing. Results are read back through the sqlite3 command line,
 * independently of the import code, and usage events are collected as text.
 */
#include "history/transfer.hpp"

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "support/db_test_support.hpp"
#include "support/fakes/fake_process_runner.hpp"
#include "base/image_codec.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace larkspurnote {
namespace {

using testing::FakeProcessRunner;
using testing::sqlite3_cli;
using testing::TempDir;

Bytes tiny_png() { return *encode_png(1, 1, Bytes{1, 2, 3, 255}); }

// A PNG whose header states a size; the pixel data never gets read.
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
    // The PNG signature takes 8 bytes and the header chunk's length and type another 8, so the
    // width starts at byte 16 and the height at 20, most significant byte first. 40000 is 0x9C40
    // and is written as 00 00 9C 40. The chunk's checksum is not updated.
    Bytes png = tiny_png();
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    return png;
}

// The payload is pasted in as raw JSON, so a string must bring its own quotes, while null or 5 can
// be passed to test other types. Doubled braces are fmt's escape for literal ones. The use count 3
// and the pin differ from a new clip's 1 and 0, so rows show whether they were taken over.
std::string item(std::string_view content_type, std::string_view payload_key, std::string_view payload) {
    return fmt::format(R"({{"id": 7, "content_type": "{}", "{}": {}, "created_at": "2024-01-01T00:00:00+00:00",
        "last_used_at": "2024-01-01T00:00:00+00:00", "use_count": 3, "is_pinned": true}})",
                       content_type, payload_key, payload);
}

std::tm march_5_2024() {
    std::tm day{};
    // std::tm counts years from 1900 and months from 0, so month 2 is March.
    day.tm_year = 2024 - 1900;
    day.tm_mon = 2;
    day.tm_mday = 5;
    return day;
}

class HistoryTransferTest : public ::testing::Test {
protected:
    std::int64_t add(std::shared_ptr<Database>& db, ContentType type, std::optional<std::string> text,
                     std::optional<Bytes> image = std::nullopt, std::optional<std::string> source = std::nullopt) {
        NewClip clip;
        clip.content_type = type;
        clip.text_content = std::move(text);
        clip.image_data = std::move(image);
        // The counter gives each added clip a hash of its own, so clips with equal content would
        // not be told apart by accident of the hash alone.
        clip.content_hash = fmt::format("captured{}", ++added_);
        clip.source_app = std::move(source);
        // Gives the HTML clip a stored format, without which the later check that none are
        // imported would prove nothing.
        if (type == ContentType::Html) clip.representations.push_back({"text/html", {'<', 'b', '>'}});
        return insert_clip(*db, std::move(clip)).id;
    }
    std::string rows(const std::filesystem::path& file) {
        // quote() keeps NULL apart from an empty string, and hex() makes image bytes printable; a
        // NULL image shows as nothing between the bars.
        return sqlite3_cli(file, "SELECT content_type, quote(text_content), hex(image_data), quote(source_app), "
                                 "use_count, is_pinned FROM clips WHERE is_deleted = 0 ORDER BY id;");
    }
    std::string clip_count() { return sqlite3_cli(dir_ / "a.db", "SELECT count(*) FROM clips;"); }
    std::uint32_t import(std::string_view json) { return import_history(*db_, track_, json); }
    std::string import_error(std::string_view json) {
        try {
            import(json);
        } catch (const std::exception& error) {
            return error.what();
        }
        // Returned when no exception came, so a document wrongly accepted shows up as a readable
        // mismatch.
        return "(imported)";
    }

    // First member, because the database is opened inside this directory and has to be released
    // before it.
    TempDir dir_;
    std::shared_ptr<Database> db_ = init_database(dir_ / "a.db");
    std::vector<std::string> events_;
    EnqueueTrackingEvent track_ = [this](std::string_view event, std::optional<TrackingProperties> properties) {
        events_.push_back(fmt::format("{} {}", event, nlohmann::json(*properties).dump()));
    };
    int added_ = 0;
};

TEST_F(HistoryTransferTest, ExportThenImportBringsBackEveryKindAsNewClips) {
    add(db_, ContentType::Text, "plain ü", std::nullopt, "Editor");
    add(db_, ContentType::Html, "bold");
    add(db_, ContentType::Image, std::nullopt, tiny_png());
    add(db_, ContentType::FilePath, "/home/me/a.txt\n/home/me/b.txt");
    const auto gone = add(db_, ContentType::Text, "deleted");
    // The row is marked and not removed, so the export itself has to leave it out: five rows, four
    // clips.
    sqlite3_cli(dir_ / "a.db", fmt::format("UPDATE clips SET is_deleted = 1 WHERE id = {};", gone));

    const auto document = export_history_document(*db_);
    EXPECT_EQ(document.clip_count, 4u);
    // Fixes the layout of the document: two-space indent, this order of keys, absent values
    // written as null and "ü" as plain UTF-8 without an escape.
    EXPECT_NE(document.text.find("[\n  {\n    \"id\": 1,\n    \"content_type\": \"text\",\n    \"text_content\": "
                                 "\"plain ü\",\n    \"image_data_b64\": null,\n    \"source_app\": \"Editor\","),
              std::string::npos)
        << document.text;
    EXPECT_NE(document.text.find(base64_encode(tiny_png())), std::string::npos);

    auto copy = init_database(dir_ / "b.db");
    EXPECT_EQ(import_history(*copy, track_, document.text), 4u);
    // Content and source come back; times, use counts and pins are those of new clips; no stored formats.
    const std::string expected = sqlite3_cli(dir_ / "a.db",
                                             "SELECT content_type, quote(text_content), hex(image_data), "
                                             "quote(source_app), 1, 0 FROM clips WHERE is_deleted = 0 ORDER BY id;");
    EXPECT_EQ(rows(dir_ / "b.db"), expected);
    EXPECT_EQ(sqlite3_cli(dir_ / "b.db", "SELECT count(*) FROM clip_representations;"), "0\n");
    // The hash is taken over the decoded image bytes, not the base64 text, and carries the prefix
    // "import_".
    EXPECT_EQ(sqlite3_cli(dir_ / "b.db", "SELECT content_hash FROM clips WHERE content_type = 'image';"),
              "import_" + sha256_hex(tiny_png()) + "\n");

    // A second run finds every clip the first one made.
    EXPECT_EQ(import_history(*copy, track_, document.text), 0u);
    EXPECT_EQ(events_, (std::vector<std::string>{R"(history_imported {"clip_count":4})",
                                                 R"(history_imported {"clip_count":0})"}));
}

TEST_F(HistoryTransferTest, AnEmptyHistoryExportsAsAnEmptyArray) {
    EXPECT_EQ(export_history_document(*db_).text, "[]");
    EXPECT_EQ(import("[]"), 0u);
}

TEST_F(HistoryTransferTest, ItemsWithoutUsablePayloadAreSkippedAndTheRestImported) {
    // Three of eight elements survive: the first "same", the unknown kind, stored as text, and the
    // clip written as a positional array. Left out are the repeated "same", the null text, the
    // invalid base64, base64 that decodes to "text" and so is no image, and the image element that
    // has just a text.
    const std::string document = "[" +
                                 fmt::format("{},{},{},{},{},{},{}", item("text", "text_content", R"("same")"),
                                             item("text", "text_content", R"("same")"),
                                             item("something", "text_content", R"("odd kind")"),
                                             item("text", "text_content", "null"),
                                             item("image", "image_data_b64", R"("not base64!")"),
                                             item("image", "image_data_b64",
                                                  fmt::format(R"("{}")", base64_encode(std::string_view("text")))),
                                             item("image", "text_content", R"("no image")")) +
                                 R"(, [1, "html", "as array", null, null, "t", "t", 1, false])" + "]";
    EXPECT_EQ(import(document), 3u);
    EXPECT_EQ(rows(dir_ / "a.db"), "text|'same'||NULL|1|0\ntext|'odd kind'||NULL|1|0\nhtml|'as array'||NULL|1|0\n");
}

TEST_F(HistoryTransferTest, AClipTheDatabaseRefusesIsLeftOutAndEveryOtherClipIsKeptInOrder) {
    // Imports share a transaction per batch of clips; a refusal must still cost only its own clip, in any batch.
    sqlite3_cli(dir_ / "a.db", "CREATE TRIGGER refuse BEFORE INSERT ON clips WHEN new.text_content = 'refused' "
                               "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
    // Of eleven entries one has no payload, two are refused by the trigger and two repeat earlier
    // texts, which leaves six: c0, c1, c2, c4, c6 and c9.
    const std::vector<std::string> texts = {"c0", "c1", "c2", "refused", "c4", "", "c6", "refused", "c2", "c9", "c1"};
    std::vector<std::optional<NewClip>> clips;
    for (const auto& text : texts) {
        if (text.empty()) {
            clips.emplace_back();  // an element without a usable payload
            continue;
        }
        NewClip clip;
        clip.text_content = text;
        // Equal texts get equal hashes, which is what makes the second c2 and c1 count as twins.
        clip.content_hash = "import_" + text;
        clips.emplace_back(std::move(clip));
    }
    // Batches of four: a refusal in the first and the second, a twin from the first batch in the second (c2) and
    // in the third (c1).
    EXPECT_EQ(import_clips(*db_, std::move(clips), 4), 6u);
    EXPECT_EQ(sqlite3_cli(dir_ / "a.db", "SELECT text_content FROM clips ORDER BY id;"), "c0\nc1\nc2\nc4\nc6\nc9\n");
}

TEST_F(HistoryTransferTest, HostileDocumentsAreRefusedWholeAndChangeNothing) {
    add(db_, ContentType::Text, "kept");
    const std::string good = item("text", "text_content", R"("new")");
    // Just over the limit and a multiple of four long, so it is valid base64: for 52428800 bytes
    // this is 17476266 * 4 + 8 = 69905072 characters, which decode to 52428804 bytes.
    const std::string huge_base64(kMaxImportImageBytes / 3 * 4 + 8, 'A');
    // Clip numbers in the messages count from 0, so a bad element after `good` is clip 1. The
    // truncated document holds the bracket and 40 more characters, so its error sits one past
    // them, at column 42. The value 1e999 is correct JSON but exceeds what a double can hold.
    const struct {
        const char* name;
        std::string document;
        std::string error;
    } cases[] = {
        {"truncated", "[" + good.substr(0, 40), "parse error at line 1, column 42"},
        {"not an array", R"({"id": 1})", "invalid type object, expected an array of clips"},
        {"number beyond a double", R"([[1e999, "text", "a", null, null, "t", "t", 1, false]])",
         "number overflow parsing '1e999'"},
        {"duplicate key", "[" + good + R"(, {"id": 1, "id": 2}])", "invalid clip 1: duplicate field `id`"},
        {"nested duplicate", R"([{"x": {"a": 1, "a": 2}}])", "invalid clip 0: duplicate field `a`"},
        {"wrong type", "[" + good + "," + item("text", "text_content", "5") + "]",
         "invalid clip 1: invalid type integer for `text_content`, expected a string or null"},
        {"fractional id", R"([[1.5, "text", "a", null, null, "t", "t", 1, false]])",
         "invalid clip 0: invalid type floating point number for `id`, expected a 64-bit integer"},
        {"null time", R"([[1, "text", "a", null, null, null, "t", 1, false]])",
         "invalid clip 0: invalid type null for `created_at`, expected a string"},
        {"missing time", R"([{"id": 1, "content_type": "text", "last_used_at": "t", "use_count": 1, "is_pinned": false}])",
         "invalid clip 0: missing field `created_at`"},
        {"short array", R"([[1, "text", "a", null, null, "t", "t", 1]])",
         "invalid clip 0: invalid length 8, expected an array of 9 values"},
        {"scalar element", "[" + good + ", 5]", "invalid clip 1: invalid type integer, expected a clip object"},
        {"huge image bytes", "[" + good + "," + item("image", "image_data_b64", "\"" + huge_base64 + "\"") + "]",
         "invalid clip 1: the image is larger than 52428800 bytes"},
        {"huge image size",
         "[" + good + "," + item("image", "image_data_b64", "\"" + base64_encode(png_claiming(40000, 40000)) + "\"") +
             "]",
         "invalid clip 1: an image of 40000x40000 pixels is too large"},
    };
    for (const auto& c : cases) {
        // Compares just the start of the message, so a parser may add its own detail after it.
        EXPECT_EQ(import_error(c.document).substr(0, c.error.size()), c.error) << c.name;
        // The single row is "kept". Several documents put a valid clip before the bad one, and
        // that clip must not have been stored either.
        EXPECT_EQ(clip_count(), "1\n") << c.name;
    }
    EXPECT_TRUE(events_.empty());
}

TEST_F(HistoryTransferTest, ImportFromFileReadsUtf8TextOnly) {
    const auto file = dir_ / "export.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file) << "[" << item("text", "text_content", R"("from file")") << "]";
    EXPECT_EQ(import_history_from_file(*db_, track_, file), 1u);

    const auto error_of = [&](const std::filesystem::path& path) {
        try {
            import_history_from_file(*db_, track_, path);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("(imported)");
    };
    EXPECT_EQ(error_of(dir_ / "missing.json"), "Read error: No such file or directory (os error 2)");
    // The byte 0xFF occurs nowhere in valid UTF-8, so the read fails before any JSON parsing.
    std::ofstream(dir_ / "latin1.json") << "[\xff]";
    EXPECT_EQ(error_of(dir_ / "latin1.json"), "Read error: stream did not contain valid UTF-8");
}

TEST_F(HistoryTransferTest, ExportFileIsPrivateDatedAndReplacedTheSameDay) {
    add(db_, ContentType::Text, "one");
    const std::tm day = march_5_2024();
    const auto path = export_history_to_file(*db_, track_, dir_.path(), day);
    EXPECT_EQ(path, (dir_ / "larkspurnote-export-2024-03-05.json").string());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masks off the file type bits; what remains must be read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    add(db_, ContentType::Text, "two");
    // The same day gives the same name, so this call replaces the first file. Comparing with a
    // fresh document shows that nothing of the old content is left over.
    export_history_to_file(*db_, track_, dir_.path(), day);
    std::ifstream file(path);
    const std::string written((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(written, export_history_document(*db_).text);
    EXPECT_EQ(events_, (std::vector<std::string>{R"(history_exported {"clip_count":1})",
                                                 R"(history_exported {"clip_count":2})"}));

    try {
        export_history_to_file(*db_, track_, dir_ / "no such folder", day);
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const HistoryTransferError& error) {
        // The first 17 characters are the fixed prefix; the system's reason after it is not
        // compared.
        EXPECT_EQ(std::string(error.what()).substr(0, 17), "Failed to write: ");
    }
}

TEST_F(HistoryTransferTest, ExportIntoARelativeFolderAnswersTheAbsolutePathWritten) {
    add(db_, ContentType::Text, "one");
    const std::tm day = march_5_2024();
    // The working directory belongs to the whole process, so the destructor puts it back even if
    // the test ends early. As a local it is destroyed before the fixture, so the process has left
    // the temporary directory by the time that goes away.
    struct WorkingFolder {
        std::filesystem::path previous = std::filesystem::current_path();
        ~WorkingFolder() { std::filesystem::current_path(previous); }
    } restore;
    std::filesystem::current_path(dir_.path());

    const std::filesystem::path path = export_history_to_file(*db_, track_, ".", day);

    EXPECT_TRUE(path.is_absolute()) << path;
    // Asks whether both names lead to the same file, because the spellings can differ, for
    // instance through a symbolic link in the temporary path.
    EXPECT_TRUE(std::filesystem::equivalent(path, dir_ / "larkspurnote-export-2024-03-05.json")) << path;
}

TEST(RevealInFinder, OpensTheParentFolderOfAnAbsolutePathOnly) {
    // A leading "!" marks an expected error message, other entries the program and its argument.
    // The root has no parent above it, so "/" opens itself.
    const struct {
        const char* path;
        std::string outcome;
    } cases[] = {
        {"/home/me/Downloads/export.json", "xdg-open /home/me/Downloads"},
        {"/", "xdg-open /"},
        {"export.json", "!Not an absolute path: export.json"},
        {"", "!Not an absolute path: "},
    };
    for (const auto& c : cases) {
        FakeProcessRunner programs;
        std::string outcome;
        try {
            reveal_in_finder(programs, c.path);
            const auto calls = programs.calls();
            // The outcome stays empty, and the case fails, unless exactly one program was started,
            // and detached.
            if (calls.size() == 1 && calls[0].mode == FakeProcessRunner::Mode::SpawnDetached) {
                outcome = calls[0].argv.at(0) + " " + calls[0].argv.at(1);
            }
        } catch (const std::exception& error) {
            outcome = std::string("!") + error.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.path;
    }
    FakeProcessRunner missing;
    // Makes the fake report that the program could not be started, which must reach the caller as
    // an exception and not be ignored.
    missing.answer(ProcessResult::not_started(std::make_error_code(std::errc::no_such_file_or_directory)));
    EXPECT_THROW(reveal_in_finder(missing, "/a/b"), HistoryTransferError);
}

}  // namespace
}  // namespace larkspurnote
