/*
 * Runs the silent translation and the popup's replace against scripted clipboard steps and checks
 * the exact order of what they do. Both flows share one clipboard swap: save the contents, write
 * the translation, activate the target, send the paste keys, restore. A single in-flight flag
 * admits one flow at a time and has to be clear again at the end. Steps and feedback go into one
 * log, which worker threads fill while the test thread reads it.
 */
#include "translate/silent.hpp"

#include "net/session_token.hpp"
#include "support/logged_lines.hpp"
#include "support/popup_app.hpp"
#include "translate/clipboard_commands.hpp"
#include "translate/clipboard_swap.hpp"
#include "translate/popup.hpp"
#include "translate/prompt.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;
using Steps = std::vector<std::string>;

// One log for the clipboard steps and the feedback, as their order across both is what matters. Each step named in
// `failing` throws, as a step whose task does not complete.
class SwapLog {
public:
    // The steps keep a pointer to this log, so it must outlive whatever swap they are given to.
    ClipboardSwapSteps steps() {
        return {
            [this] {
                step("save");
                return ClipboardEntries{{"text/plain", "mine"}};
            },
            [this](const std::string& text) { step("write " + text); },
            [this] { step("activate"); },
            [this] {
                step("keys");
                return keys_delivered;
            },
            [this](const ClipboardEntries& saved) { step("restore " + saved.at(0).bytes); },
        };
    }
    void note(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    // Returns a copy made under the lock, as another thread may still be adding lines.
    Steps lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    // Holds step names without their arguments, such as "write" for "write Hallo".
    std::vector<std::string> failing;
    bool keys_delivered = true;

private:
    void step(const std::string& line) {
        // Logged before the throw, so a failing step still shows in the expected order.
        note(line);
        const auto name = line.substr(0, line.find(' '));
        if (std::ranges::find(failing, name) != failing.end()) throw std::runtime_error(name + " gone");
    }

    mutable std::mutex mutex_;
    Steps lines_;
};

// Signed in while it has tokens left, one per check; signed out after.
class ScriptedSession final : public SessionTokenReader {
public:
    explicit ScriptedSession(int tokens) : tokens_(tokens) {}
    std::optional<std::string> session_token() const override {
        std::lock_guard lock(mutex_);
        if (tokens_ == 0) return std::nullopt;
        --tokens_;
        return "sid";
    }

private:
    mutable std::mutex mutex_;
    // Mutable because the reader's interface is const while each check uses a token up.
    mutable int tokens_;
};

// Puts the recording steps in place of the real clipboard ones and cuts the swap's delays to 1 ms
// to keep the tests quick.
struct SwapApp : testing::PopupApp {
    SwapApp() {
        services().swap.steps = log.steps();
        services().swap.delays = {1ms, 1ms, 1ms};
    }
    HudFeedback feedback() {
        return {[this](HudState state) { log.note("hud " + std::string(hud_state_name(state))); },
                [this] { log.note("hud hidden"); }};
    }

    SwapLog log;
};

// The steps of a swap up to the paste. The restore is left out because in the silent flow the
// feedback comes between them.
const Steps kPasteSteps = {"save", "write Hallo", "activate", "keys"};

Steps concat(std::initializer_list<Steps> parts) {
    Steps all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Every way the silent flow can end: its feedback and the clipboard steps, in the order they happen.
TEST(SilentTranslate, EachEndShowsItsStateAndTouchesTheClipboardOnlyToRestoreIt) {
    // One byte over, the smallest selection that is refused.
    const std::string over_limit(kSelectionByteLimit + 1, 'a');
    // The defaults describe a flow that succeeds, so a case names just what departs from it.
    const struct {
        const char* name;
        std::optional<std::string> title = "Editor";
        int tokens = 2;
        std::optional<std::string> selection = "Hello";
        bool translation_fails = false;
        std::string paste_target = {};
        std::vector<std::string> failing = {};
        bool keys_delivered = true;
        Steps want;
    } cases[] = {
        {.name = "frontmost app ignored", .title = "vaultkeeper - Passwords", .want = {}},
        {.name = "signed out", .tokens = 0, .want = {"hud login_required"}},
        {.name = "signed out meanwhile", .tokens = 1, .want = {"hud translating", "hud login_required"}},
        {.name = "no selection", .selection = std::nullopt, .want = {"hud translating", "hud no_selection"}},
        {.name = "over the limit", .selection = over_limit, .want = {"hud translating", "hud too_long"}},
        {.name = "request failed", .translation_fails = true, .want = {"hud translating", "hud failed"}},
        {.name = "paste target ignored", .paste_target = "vaultkeeper", .want = {"hud translating", "hud hidden"}},
        {.name = "snapshot failed", .failing = {"save"}, .want = {"hud translating", "save", "hud paste_failed"}},
        {.name = "write failed",
         .failing = {"write"},
         .want = {"hud translating", "save", "write Hallo", "hud paste_failed", "restore mine"}},
        {.name = "activation failed",
         .failing = {"activate"},
         .want = concat({{"hud translating"}, kPasteSteps, {"hud done", "restore mine"}})},
        {.name = "keys not delivered",
         .keys_delivered = false,
         .want = concat({{"hud translating"}, kPasteSteps, {"hud paste_failed", "restore mine"}})},
        {.name = "keys step failed",
         .failing = {"keys"},
         .want = concat({{"hud translating"}, kPasteSteps, {"hud paste_failed", "restore mine"}})},
        {.name = "restore failed",
         .failing = {"restore"},
         .want = concat({{"hud translating"}, kPasteSteps, {"hud done", "restore mine"}})},
        {.name = "pasted", .want = concat({{"hud translating"}, kPasteSteps, {"hud done", "restore mine"}})},
    };
    for (const auto& c : cases) {
        SwapApp t;
        t.log.failing = c.failing;
        t.log.keys_delivered = c.keys_delivered;
        // Replaced for each case, since the checks use its tokens up.
        t.app.state().manage<SessionTokenReader>(std::make_shared<ScriptedSession>(c.tokens));
        t.services().read_selection = [&] { return c.selection; };
        int requests = 0;
        t.services().translate_text = [&](std::string_view token, std::string model, std::string, std::string_view,
                                          std::string_view text) {
            ++requests;
            EXPECT_EQ(token, "sid");
            EXPECT_EQ(model, default_settings().translate_model);
            EXPECT_EQ(text, "Hello");
            return c.translation_fails ? Outcome<std::string>::failure("HTTP 500")
                                       : Outcome<std::string>::success("Hallo");
        };
        // The answer to the question which app would receive the paste. It ends in a newline, as a
        // program's output does.
        t.programs.answer(ProcessResult::exited(0, c.paste_target + "\n"));
        // Claimed beforehand, as the hotkey does before it starts the flow's thread; the flow
        // itself has to free it.
        t.services().in_flight = true;
        run_silent_translate(t.app, c.title, t.feedback());
        EXPECT_EQ(t.log.lines(), c.want) << c.name;
        // More than two log lines mean that the swap began, which takes a translation. A failed
        // request and an ignored paste target log just two lines but have made their request as
        // well, unlike a lost session or a missing selection.
        EXPECT_EQ(requests, c.want.size() > 2 || c.translation_fails || !c.paste_target.empty() ? 1 : 0) << c.name;
        EXPECT_FALSE(t.services().in_flight) << c.name;
    }
}

// A press that finds the flag set starts nothing but clears it, so a claim that was never freed
// costs one press and not all later ones.
TEST(SilentTranslateDeathTest, APressDuringAFlowIsIgnoredAndFreesTheClaim) {
    SwapApp t;
    Steps threads;
    // Records the name and never runs the body, so the claim made by a successful press stays set.
    const ThreadStarter start = [&](const std::string& name, std::function<void()>) {
        threads.push_back(name);
        return true;
    };
    t.services().in_flight = true;
    on_silent_translate_hotkey(t.app, start);
    EXPECT_TRUE(threads.empty());
    EXPECT_FALSE(t.services().in_flight);
    on_silent_translate_hotkey(t.app, start);
    EXPECT_EQ(threads, Steps{std::string(kSilentHotkeyThread)});
    EXPECT_TRUE(t.services().in_flight);

    // Meets the claim left by the press before it, whose flow never ran.
    const auto lines = testing::lines_logged_by([&] { on_silent_translate_hotkey(t.app, start); });
    EXPECT_EQ(lines, Steps{" INFO larkspurnote_lib::translate::handler: [Translate] Silent translate already in "
                           "flight, ignoring"});
}

// Two flows whose claims got out of step still never interleave their swaps.
TEST(ClipboardSwap, TwoSwapsRunOneAfterTheOther) {
    SwapLog log;
    ClipboardSwap swap(log.steps());
    // Leaves time between the steps in which the other thread could slip in if the swaps did not
    // exclude each other.
    swap.delays = {5ms, 5ms, 5ms};
    std::thread other([&] { run_clipboard_swap(swap, {"test", "A"}, "Hallo"); });
    run_clipboard_swap(swap, {"test", "B"}, "Hallo");
    other.join();
    const Steps one = concat({kPasteSteps, {"restore mine"}});
    // Both swaps log the same lines, so the result is the same whichever thread goes first.
    EXPECT_EQ(log.lines(), concat({one, one}));
}

// The popup's replace: the same swap, answered as the page needs it.
TEST(TranslateReplace, AnswersAndClipboardStepsForEachEnd) {
    const struct {
        const char* name;
        bool busy = false;
        std::string focused = "Translate";
        std::vector<std::string> failing = {};
        bool keys_delivered = true;
        std::string answer;
        Steps want;
    } cases[] = {
        {.name = "pasted", .answer = "", .want = concat({kPasteSteps, {"restore mine"}})},
        {.name = "keys not delivered",
         .keys_delivered = false,
         .answer = std::string(kPasteKeysNotSentError),
         .want = concat({kPasteSteps, {"restore mine"}})},
        {.name = "write failed",
         .failing = {"write"},
         .answer = "write gone",
         .want = {"save", "write Hallo", "restore mine"}},
        {.name = "snapshot failed", .failing = {"save"}, .answer = "save gone", .want = {"save"}},
        {.name = "another flow runs", .busy = true, .answer = std::string(kTranslateBusyError), .want = {}},
        {.name = "focused app ignored",
         .focused = "vaultkeeper",
         .answer = "Translation blocked for ignored app: vaultkeeper",
         .want = {}},
    };
    for (const auto& c : cases) {
        SwapApp t;
        t.log.failing = c.failing;
        t.log.keys_delivered = c.keys_delivered;
        ASSERT_TRUE(ensure_popup_window(t.app).succeeded());
        t.window()->show();
        // A pin keeps the popup open on a blur, so this shows that replacing hides it regardless.
        set_popup_pinned(t.app, true);
        // Copied before the field is overwritten; the wrapper would otherwise call itself.
        auto save = t.services().swap.steps.save;
        // Even pinned, the popup is out of the way before anything touches the clipboard.
        t.services().swap.steps.save = [&, save] {
            EXPECT_FALSE(t.window()->is_visible()) << c.name;
            return save();
        };
        // Names the app that has focus, which is checked against the ignored ones before the swap
        // starts.
        t.programs.answer(ProcessResult::exited(0, c.focused + "\n"));
        t.services().in_flight = c.busy;

        std::optional<Status> replaced;
        // Runs on its own thread because hiding the popup needs the main loop, which this thread
        // pumps meanwhile.
        std::thread command([&] { replaced = translate_replace(t.app, *t.settings, "Hallo"); });
        // Cases that expect no steps are satisfied at once; the join then waits for the answer.
        ASSERT_TRUE(testing::pump_main_until([&] { return t.log.lines().size() >= c.want.size(); }));
        command.join();
        ASSERT_TRUE(replaced);
        EXPECT_EQ(replaced->failed() ? replaced->error() : "", c.answer) << c.name;
        EXPECT_EQ(t.log.lines(), c.want) << c.name;
        // Holds for the busy case too: like the hotkey, a refused replace clears the claim it
        // found.
        EXPECT_FALSE(t.services().in_flight) << c.name;
    }
}

}  // namespace
}  // namespace larkspurnote
