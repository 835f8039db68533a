/*
 * Drives select_area_to_clipboard with a scripted process runner and checks which programs ran, in
 * which order, with which limit, and what the caller was told. The runner turns a call into one
 * line of text, so a whole run compares as a list of strings. The test's temp folder is both the
 * argument for the picture's place and the root under which the runner recognises picture paths,
 * so the two must agree.
 */
#include "capture/screenshot_tool.hpp"

#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>

namespace larkspurnote {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::TempDir;

// Answers each program as the test scripted it (exit 0 when not scripted); scrot writes its picture when it succeeds.
// Each call is recorded with its limit, the picture's path written as P and, once P exists, the mode of its folder.
class ToolRunner final : public ProcessRunner {
public:
    std::map<std::string, ProcessResult> answers;
    std::vector<std::string> calls;

    ProcessResult run_silent(const Argv& argv, std::chrono::milliseconds limit) override {
        // Answers are looked up by program name, so a scripted program gives the same result
        // however often it is called.
        const auto found = answers.find(argv.front());
        const ProcessResult result = found == answers.end() ? ProcessResult::exited(0) : found->second;
        // The line is finished before the picture is written below. That is why scrot's own call
        // shows a bare P, while xclip's later call shows P with the folder's mode.
        std::string call = fmt::format("{}s", std::chrono::duration_cast<std::chrono::seconds>(limit).count());
        for (const auto& arg : argv) call += " " + describe(arg);
        calls.push_back(call);
        // Relies on the picture path being scrot's last argument, as in "scrot -s P". The file has
        // to be real, since describe looks for it on disk.
        if (argv.front() == "scrot" && result.succeeded()) std::ofstream(argv.back()) << "picture";
        return result;
    }
    // The other ways to start a program fail the test but still return a result, so the run goes
    // on to its remaining checks.
    ProcessResult capture_output(const Argv&, std::chrono::milliseconds, std::size_t) override { return unexpected(); }
    ProcessResult feed_input(const Argv&, std::string_view, std::chrono::milliseconds) override { return unexpected(); }
    std::error_code spawn_detached(const Argv&) override { return unexpected().error; }

    fs::path temp_root;

private:
    std::string describe(const std::string& arg) const {
        // The path holds six varying characters and the process id, so it is matched by pattern
        // and written as P. An argument that does not match is kept as it is, which makes a wrong
        // path visible in the comparison.
        const std::regex picture(fmt::format("{}/_lk_scrot-[A-Za-z0-9]{{6}}/_lk_scrot_{}\\.png", temp_root.string(),
                                             ::getpid()));
        if (!std::regex_match(arg, picture)) return arg;
        const fs::path path(arg);
        return fs::exists(path) ? fmt::format("P [{:o}]", mode_of(path.parent_path())) : "P";
    }
    static ProcessResult unexpected() {
        ADD_FAILURE() << "the screenshot tools run silently";
        return ProcessResult::not_started(std::make_error_code(std::errc::invalid_argument));
    }
};

TEST(ScreenshotTool, GnomeScreenshotFirstThenScrotIntoAPrivateFolderHandedToXclip) {
    const auto missing = ProcessResult::not_started(std::make_error_code(std::errc::no_such_file_or_directory));
    const std::string gnome = "300s gnome-screenshot -a -c";
    const std::string scrot = "300s scrot -s P";
    const std::string xclip = "10s xclip -selection clipboard -target image/png -i P [700]";
    struct Case {
        const char* what;
        std::map<std::string, ProcessResult> answers;
        bool selected;
        std::vector<std::string> calls;
    };
    // Whatever keeps gnome-screenshot from succeeding leads on to scrot, a cancelled selection
    // included. A failing scrot ends the run before xclip, as there is no picture to hand over.
    const std::vector<Case> cases{
        {"gnome-screenshot completes", {}, true, {gnome}},
        {"without gnome-screenshot", {{"gnome-screenshot", missing}}, true, {gnome, scrot, xclip}},
        {"gnome-screenshot cancelled", {{"gnome-screenshot", ProcessResult::exited(1)}}, true, {gnome, scrot, xclip}},
        {"gnome-screenshot past its limit", {{"gnome-screenshot", ProcessResult::timed_out()}}, true,
         {gnome, scrot, xclip}},
        {"scrot fails", {{"gnome-screenshot", missing}, {"scrot", ProcessResult::exited(2)}}, false, {gnome, scrot}},
        {"without scrot", {{"gnome-screenshot", missing}, {"scrot", missing}}, false, {gnome, scrot}},
        {"without xclip", {{"gnome-screenshot", missing}, {"xclip", missing}}, false, {gnome, scrot, xclip}},
        {"xclip fails", {{"gnome-screenshot", missing}, {"xclip", ProcessResult::exited(1)}}, false,
         {gnome, scrot, xclip}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        ToolRunner runner;
        runner.temp_root = temp.path();
        runner.answers = c.answers;
        EXPECT_EQ(select_area_to_clipboard(runner, temp.path()), c.selected);
        EXPECT_EQ(runner.calls, c.calls);
        EXPECT_TRUE(fs::is_empty(temp.path())) << "the scrot folder outlived the selection";
    }
}

TEST(ScreenshotTool, NoScrotRunsWithoutAPrivateFolder) {
    TempDir temp;
    ToolRunner runner;
    runner.answers.emplace("gnome-screenshot", ProcessResult::exited(1));
    // The folder "missing" is never created, so no private folder can be made inside it, and the
    // run ends after gnome-screenshot.
    EXPECT_FALSE(select_area_to_clipboard(runner, temp / "missing"));
    EXPECT_EQ(runner.calls, std::vector<std::string>{"300s gnome-screenshot -a -c"});
}

}  // namespace
}  // namespace larkspurnote
