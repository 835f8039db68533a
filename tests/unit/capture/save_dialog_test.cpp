/*
 * Exercises picking a target for an image or video and writing it there. The start folder and file
 * filter are checked by table, the former against the real xdg-user-dir program. The other tests
 * share a fixture in which a scripted chooser replaces the dialog, reads the same panel flags as
 * the code under test, and the settings live in a temporary directory. Together they fix the order
 * of a save: input is checked, the chooser is asked, the file is written, and then its folder is
 * remembered.
 */
#include "capture/save_dialog.hpp"

#include "base/base64.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::read_bytes;
using testing::write_bytes;

// What `xdg-user-dir` answers for one entry with the given home and configuration folders.
std::string xdg_user_dir(const fs::path& home, const fs::path& config_home, const std::string& entry) {
    // The variables are set in front of the command, so they apply to that one process and leave
    // the test's own environment alone. Paths are wrapped in single quotes, so they must not
    // contain one themselves.
    const std::string command =
        "HOME='" + home.string() + "' XDG_CONFIG_HOME='" + config_home.string() + "' xdg-user-dir " + entry;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    std::string out;
    // A longer line arrives in several pieces, which are joined until the end of the output. The
    // exit status is not looked at, so a missing program shows up as an empty string.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(SaveStartFolder, FollowsRememberedThenUserFoldersThenHome) {
    struct Case {
        const char* name;
        bool remembered;          // a last_save_dir is stored
        bool remembered_exists;   // and its folder exists
        const char* user_dirs;    // the user-dirs.dirs file
        const char* expected;     // "remembered", or the xdg-user-dir entry that must agree
    };
    // The deleted-folder case lists the desktop entry before the pictures entry, so the expected
    // PICTURES cannot come from taking the first line of the file. With neither entry present,
    // xdg-user-dir answers PICTURES with the home folder, which is the last fallback.
    const Case cases[] = {
        {"existing last folder", true, true, "XDG_PICTURES_DIR=\"$HOME/Pics\"\n", "remembered"},
        {"deleted last folder", true, false,
         "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_PICTURES_DIR=\"$HOME/Pics\"\n", "PICTURES"},
        {"no pictures entry", false, false, "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", "DESKTOP"},
        {"neither entry", false, false, "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "PICTURES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so the "last" folder made by the first case does not
        // exist in the second.
        TempDir dir;
        const fs::path home = dir / "home";
        const fs::path config = dir / "config";
        fs::create_directories(home);
        fs::create_directories(config);
        write_bytes(config / "user-dirs.dirs", c.user_dirs);
        const fs::path last = dir / "last";
        // The path is passed as remembered even when the folder is not created, which is how the
        // deleted folder is set up.
        if (c.remembered_exists) fs::create_directories(last);
        const std::optional<std::string> stored =
            c.remembered ? std::optional<std::string>(last.string()) : std::nullopt;

        const auto folder = save_start_folder(stored, SaveKind::Image, config, home);

        ASSERT_TRUE(folder.has_value());
        if (std::string(c.expected) == "remembered") {
            EXPECT_EQ(*folder, last);
        } else {
            EXPECT_EQ(folder->string(), xdg_user_dir(home, config, c.expected));
        }
    }
    TempDir dir;
    write_bytes(dir / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Vids\"\nXDG_PICTURES_DIR=\"$HOME/Pics\"\n");
    // A video takes the videos entry although pictures is listed too. $HOME expands to the home
    // passed in, not to that of the running process, and the resulting folder is not created by
    // the test.
    EXPECT_EQ(save_start_folder(std::nullopt, SaveKind::Video, dir.path(), "/home/u"), fs::path("/home/u/Vids"));
}

TEST(SaveFilter, ExtensionFromNameElseKindDefault) {
    struct Case {
        const char* name;
        SaveKind kind;
        const char* extension;
        const char* label;
    };
    // The name's extension wins over the kind's default and is lower-cased, so JPG gives "jpg"
    // with the label "JPG image". A leading dot with no other, or a dot with nothing after it,
    // counts as no extension and falls back to png.
    const Case cases[] = {
        {"screenshot-1", SaveKind::Image, "png", "PNG image"},
        {"photo.JPG", SaveKind::Image, "jpg", "JPG image"},
        {".hidden", SaveKind::Image, "png", "PNG image"},
        {"trailing.", SaveKind::Image, "png", "PNG image"},
        {"recording-1", SaveKind::Video, "mp4", "MP4 video"},
        {"clip.WebM", SaveKind::Video, "webm", "WEBM video"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveFilter filter = save_filter(c.name, c.kind);
        EXPECT_EQ(filter.extension, c.extension);
        EXPECT_EQ(filter.label, c.label);
    }
}

// Answers every chooser the way the test says, recording what it was asked.
class FakeChooser final : public SaveChooser {
public:
    // Drop returns without calling done, so the wait has to end without an answer. Throw leaves
    // open() by an exception.
    enum class Behaviour { Answer, Drop, Throw };
    Behaviour behaviour = Behaviour::Answer;
    SaveAnswer answer;
    std::vector<SaveRequest> requests;
    // Starts at -1 so that a chooser that was never opened cannot be mistaken for one that saw a
    // count of 0 or 1.
    std::int32_t count_while_open = -1;
    PanelFlags* flags = nullptr;

    // The answer is given before open() returns, so the caller must cope with a result that is
    // there before it starts to wait. The request is recorded first and is kept even when this
    // throws.
    void open(const SaveRequest& request, std::function<void(SaveAnswer)> done) override {
        requests.push_back(request);
        if (flags) count_while_open = flags->modal_dialog_count.load();
        if (behaviour == Behaviour::Throw) throw std::runtime_error("task abandoned");
        if (behaviour == Behaviour::Answer) done(answer);
    }
};

struct SaveFixture : ::testing::Test {
    TempDir dir;
    PanelFlags flags;
    FakeChooser chooser;
    // Declared after dir because it is built from it. The "data" folder itself is not there yet at
    // this point; the constructor body creates it.
    SettingsState settings{default_settings(), dir / "data"};

    SaveFixture() {
        fs::create_directories(dir / "data");
        // The fake reads the fixture's own flags, which lets it see the dialog counter at the
        // moment it is open.
        chooser.flags = &flags;
    }
    fs::path settings_file() const { return dir / "data" / "settings.json"; }
    std::optional<std::string> last_save_dir() const {
        return settings.read([](const Settings& s) { return s.last_save_dir; });
    }
};

TEST_F(SaveFixture, WaitEndsWithCounterLoweredAndToggleStamped) {
    struct Case {
        const char* name;
        FakeChooser::Behaviour behaviour;
        SaveAnswer answer;
        bool throws;
    };
    const Case cases[] = {
        {"cancel", FakeChooser::Behaviour::Answer, std::nullopt, false},
        {"bad URL", FakeChooser::Behaviour::Answer, std::string("file:x.png"), false},
        {"lost answer", FakeChooser::Behaviour::Drop, std::nullopt, false},
        {"abandoned", FakeChooser::Behaviour::Throw, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so a stamp left by the case before cannot satisfy the check at the
        // end of the loop.
        flags.last_toggle_ms = 0;
        chooser.behaviour = c.behaviour;
        chooser.answer = c.answer;
        if (c.throws) {
            EXPECT_THROW(pick_save_path(settings, chooser, flags, "preview", "a.png", SaveKind::Image),
                         std::runtime_error);
        } else {
            const PickResult result = pick_save_path(settings, chooser, flags, "preview", "a.png", SaveKind::Image);
            // A refused URL and a lost answer both end in a Status. Just the chooser's explicit
            // empty answer counts as cancelled.
            if (c.answer || c.behaviour == FakeChooser::Behaviour::Drop) {
                ASSERT_TRUE(std::holds_alternative<Status>(result));
            } else {
                EXPECT_TRUE(std::holds_alternative<SaveCancelled>(result));
            }
        }
        // The count is 1 while the chooser is open and 0 afterwards, in the throwing case too, so
        // it has to be lowered on the exception path as well.
        EXPECT_EQ(chooser.count_while_open, 1);
        EXPECT_EQ(flags.modal_dialog_count.load(), 0);
        EXPECT_GT(flags.last_toggle_ms.load(), 0u);
    }
    chooser.behaviour = FakeChooser::Behaviour::Drop;
    const auto lost = pick_save_path(settings, chooser, flags, "preview", "a.png", SaveKind::Image);
    EXPECT_EQ(std::get<Status>(lost).error(), "channel closed");
}

TEST_F(SaveFixture, ChooserAskedWithParentNameFolderAndFilter) {
    chooser.answer = std::nullopt;
    // The image is valid base64, so the save gets past its input check and reaches the chooser.
    // The cancelled dialog then yields an empty result, not an error.
    ASSERT_EQ(save_image(settings, chooser, flags, "preview", base64_encode(std::string_view("x")), "shot.JPG"),
              std::nullopt);
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].parent_label, "preview");
    EXPECT_EQ(chooser.requests[0].default_name, "shot.JPG");
    EXPECT_EQ(chooser.requests[0].filter.label, "JPG image");
    EXPECT_FALSE(last_save_dir().has_value());
    // Nothing has been stored yet, so a settings file here would mean that the cancelled save had
    // written one.
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(SaveFixture, WrittenFilesHoldTheBytesAndTheFolderIsWrittenOnce) {
    // The data contains a NUL after the eight bytes of the PNG signature. Without the explicit
    // length the string would stop there, and a save that cut the data short would go unnoticed.
    const std::string image("\x89PNG\r\n\x1a\n\0\xff binary", 18);
    chooser.answer = (dir / "one.png").string();
    EXPECT_EQ(save_image(settings, chooser, flags, "preview", base64_encode(image), "one.png"),
              (dir / "one.png").string());
    EXPECT_EQ(read_bytes(dir / "one.png"), image);
    EXPECT_EQ(last_save_dir(), dir.path().string());

    // Set back, so a second write would show even within the clock's resolution.
    fs::last_write_time(settings_file(), fs::last_write_time(settings_file()) - std::chrono::hours(1));
    struct stat first {};
    ASSERT_EQ(::stat(settings_file().c_str(), &first), 0);

    const fs::path source = dir / "source.mp4";
    write_bytes(source, std::string("video\0bytes", 11));
    // Read and write for the owner plus read for the group, 0640, a mode that new files do not
    // usually get, so that equal permissions on the copy show they were carried over.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The chooser may answer with a file URL as well as with a plain path; the save returns the
    // plain path in both cases.
    chooser.answer = "file://" + (dir / "copy.mp4").string();
    EXPECT_EQ(save_video(settings, chooser, flags, "preview", source.string(), "copy.mp4"),
              (dir / "copy.mp4").string());
    EXPECT_EQ(read_bytes(dir / "copy.mp4"), read_bytes(source));
    EXPECT_EQ(fs::status(dir / "copy.mp4").permissions(), fs::status(source).permissions());

    struct stat second {};
    ASSERT_EQ(::stat(settings_file().c_str(), &second), 0);
    // The second save goes into the same folder, so the remembered value does not change and the
    // settings file must not be written again. Seconds and nanoseconds are both compared, as
    // either could differ alone.
    EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
    EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
}

TEST_F(SaveFixture, BadInputFailsBeforeAnyChooser) {
    // A data URL is not unwrapped: its prefix makes the text invalid base64. "abc" on the next
    // line fails because three characters do not fill a group of four.
    EXPECT_THROW(save_image(settings, chooser, flags, "preview", "data:image/png;base64,AAAA", "a.png"),
                 Base64Error);
    EXPECT_THROW(save_image(settings, chooser, flags, "preview", "abc", "a.png"), Base64Error);
    try {
        // The path exists but is a folder, and it gets the same "not found" text as if nothing
        // were there.
        save_video(settings, chooser, flags, "preview", dir.path().string(), "a.mp4");
        ADD_FAILURE() << "a folder was accepted as the source";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "source file not found: " + dir.path().string());
    }
    EXPECT_THROW(save_video(settings, chooser, flags, "preview", (dir / "missing").string(), "a.mp4"),
                 std::runtime_error);
    // No request was recorded in any of the four failures, so the user is not asked for a target
    // when the input is already unusable.
    EXPECT_TRUE(chooser.requests.empty());
}

TEST_F(SaveFixture, FailedWriteKeepsTheRememberedFolder) {
    // A folder that does not exist fails the write for every user, root included.
    ASSERT_TRUE(settings.update([](Settings& s) { s.last_save_dir = "/earlier"; }).succeeded());
    // "gone" is never created, so the chooser's answer is well formed and the failure comes from
    // the write itself.
    chooser.answer = (dir / "gone" / "a.png").string();
    try {
        save_image(settings, chooser, flags, "preview", base64_encode(std::string_view("x")), "a.png");
        ADD_FAILURE() << "the write into a missing folder succeeded";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "No such file or directory");
    }
    // The folder is stored after a successful write, so the earlier value survives this one.
    EXPECT_EQ(last_save_dir(), "/earlier");
}

}  // namespace
}  // namespace larkspurnote
