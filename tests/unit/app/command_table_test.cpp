/*
 * Holds the command table to a separately written list, then sends calls through the invoke
 * handler and compares the answers as text. In the fixture a call goes to the handler, its work
 * waits in a manual pool until the pool is run, and the answer log then holds exactly the one
 * reply, with errors marked by a leading "!". The last test uses the handler's own pool instead
 * and looks at the answering thread.
 */
#include "app/command_table.hpp"

#include "support/command_test_support.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace larkspurnote {
namespace {

using testing::AnswerLog;
using testing::ManualPool;

// The part of a command both lists state, keyed by name in the maps below. Parameters are a
// vector, so their order counts when two are compared.
struct Declared {
    std::string mode;
    std::vector<std::string> params;
    bool operator==(const Declared&) const = default;
};

// Lets a failed comparison print the mode and parameters instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Declared& declared) {
    return out << declared.mode << " " << nlohmann::json(declared.params).dump();
}

// The fixture lists every command a page may invoke, written down independently of the table.
TEST(Commands, TableMatchesTheListOfCommands) {
    std::ifstream file(LK_SOURCE_DIR "/tests/unit/data/commands.json");
    ASSERT_TRUE(file) << "fixture missing";
    std::map<std::string, Declared> expected;
    for (const auto& entry : nlohmann::json::parse(file)) {
        // A name listed twice in the fixture would overwrite its earlier entry here and show up as
        // a short count below.
        expected[entry.at("name")] = {entry.at("mode"), entry.at("params")};
    }
    std::map<std::string, Declared> actual;
    for (const auto& row : application_commands()) {
        // `emplace` keeps the first row and reports false for a repeated name, so duplicates in
        // the table are noticed instead of merged.
        const bool fresh =
            actual.emplace(row.name, Declared{row.mode == CommandMode::Task ? "task" : "event loop", row.params})
                .second;
        EXPECT_TRUE(fresh) << row.name << " declared twice";
    }
    // Adding or removing a command means changing the table, the fixture and this number together.
    EXPECT_EQ(expected.size(), 101u);
    for (const auto& [name, declared] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            ADD_FAILURE() << "missing command " << name;
        } else {
            EXPECT_EQ(found->second, declared) << name;
        }
    }
    // The loop above finds commands the table lacks; this one finds those the fixture lacks.
    for (const auto& [name, declared] : actual) EXPECT_TRUE(expected.contains(name)) << "unexpected command " << name;
}

class ApplicationCommands : public ::testing::Test {
protected:
    ApplicationCommands() {
        registry->manage(std::make_shared<SettingsState>(default_settings(), data_dir.path()));
    }

    std::string call(const std::string& name, const char* payload) {
        AnswerLog log;
        handler(fw::InvokeCall{name, nlohmann::ordered_json::parse(payload), "main", "main"}, log.responder());
        // Work handed to the spawner only waits in the pool, so it has to run before the log is
        // asked for its answer.
        pool.run_all();
        return log.only();
    }

    testing::TempDir data_dir;
    // The registry and pool are declared ahead of the handler because its initialiser uses both.
    std::shared_ptr<fw::StateRegistry> registry = std::make_shared<fw::StateRegistry>();
    ManualPool pool;
    fw::InvokeHandler handler = make_invoke_handler(registry, pool.spawner());
};

TEST_F(ApplicationCommands, NamesThatOnlyResembleACommandAreNotFound) {
    for (const std::string name : {"Get_settings", "GET_SETTINGS", "get_settings ", "get__settings",
                                   "auth_handle_deep_link", "auth_handle_deeplink_", "plugin:window|close"}) {
        // Lookup is by exact name: case, a trailing space or a doubled underscore is enough to
        // miss, and nothing is trimmed or corrected.
        EXPECT_EQ(call(name, "{}"), "!Command " + name + " not found");
    }
}

// The texts are compared whole. A number written with a fraction is refused even when whole, as
// `500.0` shows, and -1 gets a different message for `fontSize` than for `maxClips`.
TEST_F(ApplicationCommands, ArgumentErrorsNameKeyAndCommand) {
    const struct {
        std::string name;
        const char* payload;
        std::string want;
    } cases[] = {
        {"set_language", R"({})",
         "!invalid args `language` for command `set_language`: command set_language missing required key language"},
        {"save_settings", R"({"maxClips": 10})",
         "!invalid args `hotkey` for command `save_settings`: command save_settings missing required key hotkey"},
        {"save_settings", R"({"hotkey": "Ctrl+Shift+V"})",
         "!invalid args `maxClips` for command `save_settings`: command save_settings missing required key maxClips"},
        {"save_settings", R"({"hotkey": "", "maxClips": 10.5})",
         "!invalid args `maxClips` for command `save_settings`: invalid type: floating point `10.5`, expected i64"},
        {"save_settings", R"({"hotkey": "", "maxClips": 500.0})",
         "!invalid args `maxClips` for command `save_settings`: invalid type: floating point `500.0`, expected i64"},
        {"save_settings", R"({"hotkey": "", "maxClips": 500, "fontSize": -1})",
         "!invalid args `fontSize` for command `save_settings`: invalid value: integer `-1`, expected u32"},
        {"save_settings", R"({"hotkey": "", "maxClips": -1})",
         "!invalid args `maxClips` for command `save_settings`: invalid value: integer `-1`, expected a non-negative "
         "i64"},
        {"translate_resize", R"({"width": 400})",
         "!invalid args `height` for command `translate_resize`: command translate_resize missing required key "
         "height"},
    };
    for (const auto& c : cases) EXPECT_EQ(call(c.name, c.payload), c.want) << c.name << " " << c.payload;
}

TEST_F(ApplicationCommands, WellFormedArgumentsReachTheBody) {
    const struct {
        std::string name;
        const char* payload;
    } cases[] = {
        {"save_settings", R"({"hotkey": "Ctrl+Shift+V", "maxClips": 0})"},
        {"save_settings", R"({"hotkey": "", "maxClips": 100000, "fontSize": null, "language": null, "extra": 1})"},
        {"show_clip_context_menu", R"({"clipId": 3, "isPinned": false, "x": 12, "y": 7.5})"},
    };
    for (const auto& c : cases) {
        // Only the absence of the argument error is checked, since the body may still fail for its
        // own reasons. The accepted payloads include optional keys left out or null, an unknown
        // key, and whole and fractional coordinates.
        EXPECT_EQ(call(c.name, c.payload).rfind("!invalid args", 0), std::string::npos) << c.name << " " << c.payload;
    }
}

// No spawner is passed, so the handler falls back to its default; the answer must come from a
// thread other than the test's.
TEST(ApplicationHandler, RunsTaskCommandsOnTheFrameworkTaskPool) {
    auto handler = make_invoke_handler(std::make_shared<fw::StateRegistry>());
    AnswerLog log;
    handler(fw::InvokeCall{"ocr_available", nlohmann::ordered_json::object(), "main", "main"}, log.responder());
    const auto answered_on = log.wait_for_answer();
    ASSERT_TRUE(answered_on.has_value());
    EXPECT_NE(*answered_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace larkspurnote
