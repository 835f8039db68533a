/*
 * Tests how the focused window is looked up, remembered, activated and sent a paste shortcut, all
 * through xdotool and xprop. No real program runs: each test queues answers in a fake runner,
 * which hands them out in order, and then checks the recorded command lines and time limits. The
 * remembered window id is state of the process rather than of a runner, so tests that depend on it
 * set it first. Failures of the tools never surface as errors; they turn into an empty value, a
 * zero, a false or the default shortcut.
 */
#include "desktop/focused_window.hpp"

#include "support/fakes/fake_process_runner.hpp"

#include <gtest/gtest.h>

namespace larkspurnote {
namespace {

using testing::FakeProcessRunner;
using Mode = FakeProcessRunner::Mode;

// The answer for a program that is not installed, as opposed to one that ran and failed.
ProcessResult not_found() { return ProcessResult::not_started(std::make_error_code(std::errc::no_such_file_or_directory)); }

TEST(FocusedWindow, ParsesWindowIds) {
    // Surrounding blanks and a single plus sign are accepted, and the rest must be decimal digits
    // to the end. The largest 64-bit value passes, while one more overflows and gives nullopt
    // instead of wrapping to 0.
    const struct {
        std::string_view output;
        std::optional<std::uint64_t> id;
    } cases[] = {
        {"12345", 12345},
        {"  12345\n", 12345},
        {"+7\n", 7},
        {"18446744073709551615", 18446744073709551615ULL},
        {"18446744073709551616", std::nullopt},  // overflow
        {"abc", std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {"12 34", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_window_id(c.output), c.id) << "output: '" << c.output << "'";
    }
}

TEST(FocusedWindow, RemembersTheActiveWindowOrZero) {
    // The exit status outweighs the output: a valid id printed with status 1 still counts as no
    // window, which is stored as 0.
    const struct {
        ProcessResult answer;
        std::uint64_t remembered;
    } cases[] = {
        {ProcessResult::exited(0, "  65011713 \n"), 65011713},
        {ProcessResult::exited(0, "abc\n"), 0},
        {ProcessResult::exited(1, "65011713\n"), 0},
        {not_found(), 0},
        {ProcessResult::timed_out(), 0},
    };
    for (const auto& c : cases) {
        FakeProcessRunner runner;
        // Puts 99 in place first, so a failed query that merely left the old id alone would show
        // up as 99 instead of 0.
        runner.answer(ProcessResult::exited(0, "99"));
        remember_active_window(runner);  // a stale value must never survive a failed query
        runner.answer(c.answer);
        remember_active_window(runner);
        EXPECT_EQ(previous_window_id(), c.remembered) << c.answer.describe();
        const auto calls = runner.calls();
        EXPECT_EQ(calls.back().mode, Mode::CaptureOutput);
        EXPECT_EQ(calls.back().argv, (Argv{"xdotool", "getactivewindow"}));
        EXPECT_EQ(calls.back().limit, kQueryTimeLimit);
    }
}

TEST(FocusedWindow, FrontmostWindowName) {
    // The name is trimmed, and what is empty after that counts as none. The invalid byte FF is
    // replaced by U+FFFD, the bytes EF BF BD. Output captured before a timeout is discarded.
    const struct {
        ProcessResult answer;
        std::optional<std::string> name;
    } cases[] = {
        {ProcessResult::exited(0, "  Terminal — ~/src\n"), "Terminal — ~/src"},
        {ProcessResult::exited(0, "bad \xff title\n"), "bad \xEF\xBF\xBD title"},
        {ProcessResult::exited(0, " \n"), std::nullopt},
        {ProcessResult::exited(1, "Editor\n"), std::nullopt},
        {not_found(), std::nullopt},
        {ProcessResult::timed_out("Editor"), std::nullopt},
    };
    for (const auto& c : cases) {
        FakeProcessRunner runner;
        runner.answer(c.answer);
        EXPECT_EQ(frontmost_window_name(runner), c.name) << c.answer.describe();
        EXPECT_EQ(runner.calls().at(0).argv, (Argv{"xdotool", "getactivewindow", "getwindowname"}));
        EXPECT_EQ(runner.calls().at(0).limit, kQueryTimeLimit);
    }
}

TEST(FocusedWindow, ActivatesOnlyARememberedWindow) {
    FakeProcessRunner runner;
    runner.answer(not_found());
    remember_active_window(runner);
    activate_previous_window(runner);
    // The single call is the query itself, so activation with a stored 0 starts no process.
    EXPECT_EQ(runner.calls().size(), 1U) << "nothing to activate without a remembered window";

    runner.answer(ProcessResult::exited(0, "4194311\n"));
    remember_active_window(runner);
    // A timeout here is tolerated: activation reports nothing back, and only the command sent is
    // checked.
    runner.answer(ProcessResult::timed_out());
    activate_previous_window(runner);
    const auto call = runner.calls().back();
    EXPECT_EQ(call.mode, Mode::RunSilent);
    EXPECT_EQ(call.argv, (Argv{"xdotool", "windowactivate", "--sync", "4194311"}));
    // With --sync, xdotool waits until the window is really active, which is why this call has a
    // limit of its own.
    EXPECT_EQ(call.limit, kWindowActivateTimeLimit);
}

TEST(FocusedWindow, PasteKeysSucceedOnlyOnACleanExit) {
    const struct {
        ProcessResult answer;
        bool sent;
    } cases[] = {
        {ProcessResult::exited(0), true},
        {ProcessResult::exited(1), false},
        {ProcessResult::signalled(9), false},
        {not_found(), false},
        {ProcessResult::timed_out(), false},
    };
    for (const auto& c : cases) {
        FakeProcessRunner runner;
        // Without a window id there is no class query, so the key command is call 1, directly
        // after the lookup at call 0, and it receives the second answer.
        runner.answer(not_found());  // no window to ask about: Ctrl+V
        runner.answer(c.answer);
        EXPECT_EQ(send_paste_keys(runner), c.sent) << c.answer.describe();
        EXPECT_EQ(runner.calls().at(1).mode, Mode::RunSilent);
        EXPECT_EQ(runner.calls().at(1).argv, (Argv{"xdotool", "key", "--clearmodifiers", "ctrl+v"}));
    }
}

TEST(FocusedWindow, ParsesWmClass) {
    // Only strings in closed quotes count, in the order printed, so the reply without a class and
    // the unterminated one both yield an empty list.
    const struct {
        std::string_view output;
        std::vector<std::string> names;
    } cases[] = {
        {"WM_CLASS(STRING) = \"xterm\", \"XTerm\"\n", {"xterm", "XTerm"}},
        {"WM_CLASS(STRING) = \"org.wezfurlong.wezterm\"\n", {"org.wezfurlong.wezterm"}},
        {"WM_CLASS:  not found.\n", {}},
        {"WM_CLASS(STRING) = \"unterminated\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_wm_class(c.output), c.names) << c.output;
}

// The paste keys follow the focused window's WM_CLASS; anything that cannot be told falls back to Ctrl+V.
TEST(FocusedWindow, PasteKeysFollowTheFocusedWindowsClass) {
    const auto xprop = [](std::string_view names) {
        return ProcessResult::exited(0, "WM_CLASS(STRING) = " + std::string(names) + "\n");
    };
    // The class decides between three shortcuts. Names are compared whole, not by prefix: xtermish
    // is no xterm and gets ctrl+v. Eterm does not share xterm's shortcut either. The last three
    // cases stand for a window without a class, a missing xprop and no focused window.
    const struct {
        std::vector<ProcessResult> answers;  // getactivewindow, then xprop
        std::string keys;
    } cases[] = {
        {{ProcessResult::exited(0, "4194311\n"), xprop(R"("xterm", "XTerm")")}, "shift+Insert"},
        {{ProcessResult::exited(0, "4194311\n"), xprop(R"("uxterm", "UXTerm")")}, "shift+Insert"},
        {{ProcessResult::exited(0, "4194311\n"), xprop(R"("urxvt", "URxvt")")}, "shift+Insert"},
        {{ProcessResult::exited(0, "4194311\n"), xprop(R"("gnome-terminal-server", "Gnome-terminal")")},
         "ctrl+shift+v"},
        {{ProcessResult::exited(0, "4194311\n"), xprop(R"("Alacritty", "Alacritty")")}, "ctrl+shift+v"},
        {{ProcessResult::exited(0, "4194311\n"), xprop(R"("Eterm", "Eterm")")}, "ctrl+shift+v"},
        {{ProcessResult::exited(0, "4194311\n"), xprop(R"("mousepad", "Mousepad")")}, "ctrl+v"},
        {{ProcessResult::exited(0, "4194311\n"), xprop(R"("xtermish", "XTermish")")}, "ctrl+v"},
        {{ProcessResult::exited(0, "4194311\n"), ProcessResult::exited(0, "WM_CLASS:  not found.\n")}, "ctrl+v"},
        {{ProcessResult::exited(0, "4194311\n"), not_found()}, "ctrl+v"},
        {{ProcessResult::exited(1)}, "ctrl+v"},
    };
    for (const auto& c : cases) {
        FakeProcessRunner runner;
        for (const auto& answer : c.answers) runner.answer(answer);
        // The key command itself has no queued answer, so this relies on the fake reporting a
        // clean exit when its queue is empty.
        EXPECT_TRUE(send_paste_keys(runner));
        const auto calls = runner.calls();
        // One call per queued answer plus the key command. Fatal, because the checks below index
        // into the calls: with two answers there are three calls, with one answer only two, and
        // xprop was then never started.
        ASSERT_EQ(calls.size(), c.answers.size() + 1) << c.keys;
        EXPECT_EQ(calls[0].argv, (Argv{"xdotool", "getactivewindow"}));
        if (c.answers.size() == 2) {
            // The id is passed on without the line feed that came with it in the lookup's output.
            EXPECT_EQ(calls[1].argv, (Argv{"xprop", "-id", "4194311", "WM_CLASS"}));
        }
        EXPECT_EQ(calls.back().argv, (Argv{"xdotool", "key", "--clearmodifiers", c.keys})) << c.answers.back().output;
    }
}

}  // namespace
}  // namespace larkspurnote
