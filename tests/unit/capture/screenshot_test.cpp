/*
 * Exercises grabbing the screen through external programs and keeping the result as the current
 * screenshot file. For the grab, PATH is narrowed to a folder of links to one fake program, mode
 * files tell it how to behave, and real processes are started whose calls are read back from a
 * log. The file tests save bytes into a temporary data directory and check names, permissions, the
 * stored entry and the removal of replaced files.
 */
#include "capture/screenshot.hpp"

#include "desktop/process.hpp"
#include "support/env_override.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::EnvOverride;
using testing::mode_of;
using testing::TempDir;

// One program stands in for all the tools by being linked under their names. The source directory
// is a macro that the build has to define.
const fs::path kFakeProgram = fs::path(LK_SOURCE_DIR) / "tests" / "fakes" / "grab" / "screenshot-program";

// A file that does not exist gives an empty list, which is what the log amounts to when no program
// was run.
std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string text_of(const PngBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The fake screenshot programs on a PATH of their own, each told how to behave.
class GrabChainTest : public ::testing::Test {
protected:
    void install(const std::map<std::string, std::string>& modes) {
        for (const auto& [name, mode] : modes) {
            // Linking fails if the name already exists, so a test that installs more than once
            // must empty the folder in between.
            fs::create_symlink(kFakeProgram, bin_ / name);
            std::ofstream(bin_ / (name + ".mode")) << mode;
        }
    }
    Outcome<PngBytes> grab() { return capture_with_tools(system_process_runner(), temp_root_); }
    // The calls with the output path written as P, each with the mode of the folder it was told to write into.
    std::vector<std::string> calls() {
        std::vector<std::string> calls;
        // The folder ends in six characters that differ from run to run, and the file name holds
        // the process id of the test, not of the started program. A line that does not match stays
        // as it is and then fails the comparison.
        const std::regex output(fmt::format("{}/larkspurnote-grab-[A-Za-z0-9]{{6}}/larkspurnote_screenshot_{}\\.png",
                                            temp_root_.string(), ::getpid()));
        for (const auto& line : lines_of(log_)) calls.push_back(std::regex_replace(line, output, "P"));
        return calls;
    }
    bool temp_root_empty() const { return fs::is_empty(temp_root_); }

    TempDir dir_;
    fs::path bin_ = dir_ / "bin";
    fs::path temp_root_ = dir_ / "tmp";
    fs::path log_ = dir_ / "calls.log";
    // Exists for its side effect: it creates both folders during member initialisation, after
    // their paths are set and before PATH is switched to one of them.
    bool made_ = fs::create_directory(bin_) && fs::create_directory(temp_root_);
    // PATH is replaced, not extended, so a screenshot tool installed on the machine cannot be
    // picked up.
    EnvOverride path_{"PATH", bin_.c_str()};
    EnvOverride log_variable_{"LK_FAKE_GRAB_LOG", log_.c_str()};
};

TEST_F(GrabChainTest, EachProgramFallsThroughToTheNextInOrderUntilOneProducesAFile) {
    const std::string none_produced =
        "No screenshot tool produced output. Install one of: grim, gnome-screenshot, scrot, imagemagick (last error: ";
    struct Case {
        const char* what;
        std::map<std::string, std::string> modes;
        std::string answer;  // the bytes, or the error text
        std::vector<std::string> calls;
    };
    // A failed exit and a clean exit without a file both move on to the next program, and the
    // final error names the last one tried. A result that exists but cannot be read ends the chain
    // instead: scrot would succeed in the last case but is not called.
    const std::vector<Case> cases{
        {"none installed", {}, none_produced + "import: spawn failed: No such file or directory (os error 2))", {}},
        {"exit 1, exit 0 without a file, then success",
         {{"grim", "fail"}, {"gnome-screenshot", "nofile"}, {"scrot", "ok"}, {"import", "ok"}},
         "picture from scrot",
         {"grim P [700]", "gnome-screenshot -f P [700]", "scrot P [700]"}},
        {"only import", {{"import", "ok"}}, "picture from import", {"import -window root P [700]"}},
        {"all fail",
         {{"grim", "fail"}, {"gnome-screenshot", "fail"}, {"scrot", "nofile"}, {"import", "fail"}},
         none_produced + "import: exit exit status: 1)",
         {"grim P [700]", "gnome-screenshot -f P [700]", "scrot P [700]", "import -window root P [700]"}},
        {"the last one produces nothing",
         {{"import", "nofile"}},
         none_produced + "import: exit 0 but no file produced)",
         {"import -window root P [700]"}},
        {"an unreadable file ends the chain",
         {{"grim", "folder"}, {"scrot", "ok"}},
         "Is a directory (os error 21)",
         {"grim P [700]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the links and mode files of the previous case; removing a link leaves the
        // program it points to alone.
        for (const auto& entry : fs::directory_iterator(bin_)) fs::remove(entry.path());
        fs::remove(log_);
        install(c.modes);
        const auto grabbed = grab();
        // Bytes and error text are compared through one column, so an unexpected failure prints
        // its reason as the mismatch.
        EXPECT_EQ(grabbed.succeeded() ? text_of(grabbed.value()) : grabbed.error(), c.answer);
        EXPECT_EQ(calls(), c.calls);
        // Checked after failures as well as successes, since the folder must go either way.
        EXPECT_TRUE(temp_root_empty()) << "the grab's folder outlived it";
    }
}

TEST_F(GrabChainTest, AProgramStillRunningAtTheLimitIsKilledAndTheNextOneTried) {
    install({{"grim", "hang"}, {"gnome-screenshot", "ok"}});
    const auto started = std::chrono::steady_clock::now();
    const auto grabbed = grab();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(grabbed.succeeded()) << grabbed.error();
    EXPECT_EQ(text_of(grabbed.value()), "picture from gnome-screenshot");
    // The limit is 3 seconds. The lower bound is slightly under it to allow for timing, and the
    // upper one leaves room for killing grim and running the second program.
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::milliseconds(6000));
    EXPECT_TRUE(temp_root_empty());
}

TEST_F(GrabChainTest, AKilledLastProgramIsNamedInTheError) {
    install({{"import", "hang"}});
    const auto grabbed = grab();
    ASSERT_TRUE(grabbed.failed());
    // The text has to name the time limit; a killed program is not reported as an ordinary bad
    // exit.
    EXPECT_NE(grabbed.error().find("(last error: import: timed out after 3s)"), std::string::npos) << grabbed.error();
}

TEST_F(GrabChainTest, AMissingTemporaryFolderIsReportedWithoutRunningAnything) {
    install({{"grim", "ok"}});
    // grim is installed and would succeed, so the empty call log below shows that the folder is
    // created before any program starts.
    const auto grabbed = capture_with_tools(system_process_runner(), dir_ / "missing");
    ASSERT_TRUE(grabbed.failed());
    // rfind with position 0 tests for a prefix, which leaves the system's own reason after it
    // open.
    EXPECT_EQ(grabbed.error().rfind(fmt::format("create grab folder in {}: ", (dir_ / "missing").string()), 0), 0u)
        << grabbed.error();
    EXPECT_TRUE(calls().empty());
}

// ---- the screenshots folder and the current screenshot -------------------------------------------------------------

class ScreenshotFilesTest : public ::testing::Test {
protected:
    // Without an explicit state the fixture's own is used, so consecutive saves in a test replace
    // each other's entry.
    Outcome<fs::path> save(std::string_view bytes, std::optional<std::int64_t> clip_id = std::nullopt,
                           ScreenshotState* state = nullptr) {
        const std::vector<std::uint8_t> png(bytes.begin(), bytes.end());
        return save_capture_png(resolver_, state ? state : &state_, png, clip_id);
    }
    // Returns a copy of the entry, and lets the exception through when the state is poisoned.
    std::optional<ScreenshotEntry> current() {
        return state_.with([](const std::optional<ScreenshotEntry>& entry) { return entry; });
    }
    // Counts regular files and skips folders. The screenshots folder must exist by then, or the
    // iterator throws.
    std::size_t files() const {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder_)) count += entry.is_regular_file() ? 1 : 0;
        return count;
    }

    TempDir dir_;
    LocalDataDirResolver resolver_ = [this] { return dir_ / "data"; };
    fs::path folder_ = dir_ / "data" / "screenshots-tmp";
    ScreenshotState state_;
};

TEST_F(ScreenshotFilesTest, ASaveWritesAnOwnerOnlyFileAndMakesItCurrent) {
    const auto saved = save("png one", 7);
    ASSERT_TRUE(saved.succeeded()) << saved.error();
    EXPECT_EQ(saved.value().parent_path(), folder_);
    // The pattern is that of a random UUID: a 4 opens the third group, and one of 8, 9, a or b
    // opens the fourth.
    EXPECT_TRUE(std::regex_match(saved.value().filename().string(),
                                 std::regex("screenshot-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                            "[0-9a-f]{12}\\.png")))
        << saved.value();
    EXPECT_EQ(testing::read_bytes(saved.value()), "png one");
    // Folder and file are both limited to the owner, since a screenshot may show private content.
    EXPECT_EQ(mode_of(folder_), 0700u);
    EXPECT_EQ(mode_of(saved.value()), 0600u);
    EXPECT_EQ(current(), (ScreenshotEntry{7, saved.value()}));
}

TEST_F(ScreenshotFilesTest, EachSaveRemovesTheFileItReplacesEvenOneOfAClip) {
    const auto first = save("one", 3);
    const auto second = save("two");
    ASSERT_TRUE(first.succeeded() && second.succeeded());
    // The first file belonged to clip 3 and the second to none, yet it is removed all the same:
    // being replaced is what counts, not the clip id.
    EXPECT_FALSE(fs::exists(first.value()));
    EXPECT_EQ(current(), (ScreenshotEntry{std::nullopt, second.value()}));
    EXPECT_EQ(files(), 1u);
}

TEST_F(ScreenshotFilesTest, APoisonedStateKeepsItsEntryAndTheNewFileStaysWritten) {
    const auto first = save("one");
    ASSERT_TRUE(first.succeeded());
    // Poisons the state while it still holds the first entry.
    EXPECT_THROW(state_.with([](auto&) -> int { throw std::runtime_error("holder failed"); }), std::runtime_error);
    const auto second = save("two");
    ASSERT_TRUE(second.succeeded()) << second.error();
    // The old file stays because its entry can no longer be read from the state, and the save
    // still succeeds with its new file on disk.
    EXPECT_TRUE(fs::exists(first.value()));
    EXPECT_TRUE(fs::exists(second.value()));
    // Reading must throw here; an empty answer would look like there being no current screenshot.
    try {
        current();
        ADD_FAILURE() << "a poisoned state answered";
    } catch (const PoisonedLock& error) {
        EXPECT_STREQ(error.what(), "poisoned lock: another task failed inside");
    }
}

TEST_F(ScreenshotFilesTest, FolderFailuresAreNamed) {
    const LocalDataDirResolver no_data_dir = []() -> fs::path { throw std::runtime_error("no home"); };
    const auto unresolved = save_capture_png(no_data_dir, &state_, {}, std::nullopt);
    ASSERT_TRUE(unresolved.failed());
    EXPECT_EQ(unresolved.error(), "resolve app local data dir: no home");

    // A regular file where the data directory should be makes creating a subfolder fail for every
    // user, root included.
    testing::write_bytes(dir_ / "file", "x");
    const LocalDataDirResolver under_a_file = [this] { return dir_ / "file"; };
    const auto blocked = save_capture_png(under_a_file, &state_, {}, std::nullopt);
    ASSERT_TRUE(blocked.failed());
    EXPECT_EQ(blocked.error().rfind(fmt::format("create {}: ", (dir_ / "file" / "screenshots-tmp").string()), 0), 0u)
        << blocked.error();
}

TEST_F(ScreenshotFilesTest, TheStartUpSweepRemovesFilesAndKeepsFolders) {
    // Creates the screenshots folder along with "kept", so the sweep finds both kinds of entry in
    // it.
    fs::create_directories(folder_ / "kept");
    testing::write_bytes(folder_ / "a.png", "a");
    testing::write_bytes(folder_ / "b.png", "b");
    clean_screenshot_folder(resolver_);
    EXPECT_EQ(files(), 0u);
    EXPECT_TRUE(fs::is_directory(folder_ / "kept"));

    const fs::path fresh = dir_ / "fresh";
    clean_screenshot_folder([fresh] { return fresh; });
    // The sweep also creates a missing folder, with the same owner-only mode that a save gives it.
    EXPECT_EQ(mode_of(fresh / "screenshots-tmp"), 0700u);
}

}  // namespace
}  // namespace larkspurnote
