/*
 * Checks the model list, the translate settings commands and the command that copies a
 * translation. The copy tests share a fixture with a temporary database, a fake clipboard, the
 * record of the program's own writes and a list of announced events. Each test calls copy and then
 * looks at what reached these, because one copy touches the clipboard, that record, the clip
 * history and the event sink.
 */
#include "translate/clipboard_commands.hpp"

#include "clipboard/poll.hpp"
#include "clipboard/watcher.hpp"
#include "desktop/private_fs.hpp"
#include "support/db_test_support.hpp"
#include "support/fakes/fake_clipboard_access.hpp"
#include "support/popup_app.hpp"
#include "translate/commands.hpp"
#include "translate/models.hpp"
#include "translate/popup.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using Steps = std::vector<std::string>;

TEST(TranslateModels, FourteenInTableOrderWithTenthsWrittenAsShortDecimals) {
    const auto models = translate_models_json();
    ASSERT_EQ(models.size(), 14u);
    // Comparing dumped text pins the member order and the number form as well as the values. A 0.2
    // widened from float would print as 0.20000000298023224 and fail the check further down.
    EXPECT_EQ(models[0].dump(),
              R"json({"id":"claude-opus-4-6-1m","name":"Claude Opus 4.6 (1M)","provider":"anthropic","cost_multiplier":5.0})json");
    EXPECT_EQ(models[7].dump(),
              R"({"id":"gpt-5.4-nano","name":"GPT-5.4 Nano","provider":"openai","cost_multiplier":0.2})");
    EXPECT_EQ(models[11]["cost_multiplier"].dump(), "0.3");
    EXPECT_EQ(models[13]["id"], "minimax-m2p5");
}

TEST(TranslateSettingsCommands, ReadTheSixFieldsAndSaveAnyModelEvenWhenTheFileCannotBeWritten) {
    testing::TempDir dir;
    Settings values = default_settings();
    values.translate_model = "gpt-5.2";
    values.translate_first_language = "de";
    values.translate_silent_hotkey = "Alt+T";
    SettingsState settings(values, dir.path());
    EXPECT_EQ(translate_get_settings(settings).dump(),
              nlohmann::ordered_json({{"first_language", "de"},
                                      {"model", "gpt-5.2"},
                                      {"prompt", values.translate_prompt},
                                      {"second_language", values.translate_second_language},
                                      {"selection_hotkey", values.translate_selection_hotkey},
                                      {"silent_hotkey", "Alt+T"}})
                  .dump());

    // An id the list does not know is kept as given; the page falls back on its own.
    EXPECT_FALSE(translate_save_model(settings, "no-such-model").failed());
    EXPECT_EQ(load_settings(dir.path()).translate_model, "no-such-model");

    // The directory "gone" is never created, so saving has nowhere to write and fails with the
    // system's own error text.
    SettingsState homeless(values, dir.path() / "gone");
    const Status saved = translate_save_model(homeless, "kimi-k2p5");
    ASSERT_TRUE(saved.failed());
    EXPECT_EQ(saved.error(), os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
    // The new model stays in memory although the file was not written, so the choice holds for the
    // running program.
    EXPECT_EQ(homeless.snapshot().translate_model, "kimi-k2p5");
}

class TranslateCopyTest : public ::testing::Test {
protected:
    // Each announcement is kept as one string, name then payload, so a test can check count, order
    // and content together.
    Status copy(const std::string& text) {
        return translate_copy({clipboard_, own_writes_, *db_,
                               [this](std::string_view event, const nlohmann::ordered_json& payload) {
                                   events_.push_back(std::string(event) + " " + payload.dump());
                               }},
                              text);
    }
    // Opens the database file by its path, not through db_, so only committed rows appear. Columns
    // are joined by "|" with one clip per line; no clips gives an empty string.
    std::string clips() {
        return testing::sqlite3_cli(dir_.path() / "larkspurnote.db",
                                    "SELECT text_content, source_app, use_count, content_hash FROM clips;");
    }

    // Must stay declared before db_, whose initializer uses its path. Destruction runs in reverse,
    // so db_ is released before the directory object goes.
    testing::TempDir dir_;
    std::shared_ptr<Database> db_ = init_database(dir_.path() / "larkspurnote.db");
    testing::FakeClipboardAccess clipboard_;
    OwnClipboardWrites own_writes_;
    Steps events_;
};

TEST_F(TranslateCopyTest, TheSameTextTwiceIsOneClipUsedTwiceAndOneAnnouncement) {
    EXPECT_FALSE(copy("Hallo").failed());
    EXPECT_FALSE(copy("Hallo").failed());
    EXPECT_EQ(clipboard_.content().text, "Hallo");
    // The second copy raises use_count to 2 instead of adding a row. The stored hash equals that
    // of an ordinary capture of the same text.
    EXPECT_EQ(clips(), "Hallo|Translation|2|" + capture_content_hash({{}, CapturedText{"Hallo"}}) + "\n");
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_TRUE(events_[0].starts_with(R"(clipboard-changed {"id":1,"content_type":"text","text_content":"Hallo")"))
        << events_[0];
    // Both writes are the program's own: the watcher drops the change they made.
    EXPECT_TRUE(own_writes_.take_match(*clipboard_fingerprint_of({std::string("Hallo"), {}, {}}), std::nullopt));
}

TEST_F(TranslateCopyTest, AFailedWriteAnswersItsTextAndRecordsNothing) {
    clipboard_.fail_with(ClipboardError{ClipboardError::Kind::Failed, "no display"});
    const Status copied = copy("Hallo");
    ASSERT_TRUE(copied.failed());
    EXPECT_EQ(copied.error(), "Clipboard write error: no display");
    EXPECT_EQ(clips(), "");
    // An entry left behind for a write that never happened could make the watcher drop a later,
    // genuine change with the same text.
    EXPECT_EQ(own_writes_.remembered(), 0u);
}

TEST_F(TranslateCopyTest, AHistoryFailureIsOnlyLogged) {
    // Without its tables the history cannot record the clip. The copy still succeeds because the
    // text is on the clipboard, but with no clip there is nothing to announce.
    testing::sqlite3_cli(dir_.path() / "larkspurnote.db", "DROP TABLE clip_representations; DROP TABLE clips;");
    EXPECT_FALSE(copy("Hallo").failed());
    EXPECT_EQ(clipboard_.content().text, "Hallo");
    EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace larkspurnote
