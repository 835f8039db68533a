/*
 * Checks the task that binds hotkeys through the desktop's global shortcuts portal and falls back
 * to GNOME key bindings when the portal cannot be used. FakePortal stands in for the portal and
 * PortalTask runs run_portal_shortcuts on its own thread, so the test and the task talk through
 * channels: new texts go in, and binds, GNOME writes and dispatched ids come out. The tests wait
 * for each message before the next step, which keeps the order fixed without sleeping. The table
 * tests cover the parts that need no thread: routing new texts, building the shortcut list and
 * mapping an id to its role.
 */
#include "hotkeys/portal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

namespace larkspurnote {
namespace {

using namespace std::chrono_literals;

// New hotkey texts go to the GNOME fallback once it runs, else to the portal task, else nowhere.
TEST(ShortcutConfigHandOver, GoesToTheTaskThatBindsNow) {
    const struct {
        bool portal_set;
        bool gsettings_set;
        const char* receiver;
    } cases[] = {
        {false, false, "none"},
        {true, false, "portal"},
        {false, true, "gsettings"},
        {true, true, "gsettings"},
    };
    const ShortcutConfig config{"Shift+CmdOrCtrl+V", "", "Alt+R", "Alt+S"};
    for (const auto& c : cases) {
        ShortcutChannels channels;
        ShortcutConfigChannel portal;
        ShortcutConfigChannel gsettings;
        if (c.portal_set) channels.portal_shortcuts_channel.set(portal);
        if (c.gsettings_set) channels.gsettings_shortcuts_channel.set(gsettings);
        send_shortcut_config(channels, config);
        const auto to_portal = portal.try_recv();
        const auto to_gsettings = gsettings.try_recv();
        // The GNOME side wins here, so a config delivered to both channels would still read as
        // "gsettings" and match the last row. The check for a double delivery below catches that.
        const std::string got = to_gsettings ? "gsettings" : to_portal ? "portal" : "none";
        EXPECT_EQ(got, c.receiver) << c.portal_set << c.gsettings_set;
        EXPECT_FALSE(to_portal && to_gsettings) << "sent twice";
        if (const auto& delivered = to_gsettings ? to_gsettings : to_portal) {
            EXPECT_EQ(*delivered, config);
        }
    }
}

std::vector<std::string> ids_and_triggers(const std::vector<PortalShortcut>& shortcuts) {
    std::vector<std::string> texts;
    // Joins the three fields into one string, so that lists compare and print as plain text.
    for (const auto& s : shortcuts) texts.push_back(s.id + "|" + s.description + "|" + s.preferred_trigger);
    return texts;
}

// An empty text leaves no gap or placeholder: with just the last hotkey set, the list has the one
// entry scroll-capture. The lower-case shift in shift+F9 is not taken as a modifier and reaches
// the trigger as written.
TEST(PortalShortcutList, BindsEveryNonEmptyTextInTableOrder) {
    const struct {
        ShortcutConfig config;
        std::vector<std::string> shortcuts;
    } cases[] = {
        {{}, {}},
        {{"Shift+CmdOrCtrl+V", "", "", ""}, {"toggle-panel|Toggle Clipboard Panel|SHIFT+CTRL+v"}},
        {{"Alt+P", "Shift+CmdOrCtrl+A", "Super+R", "shift+F9"},
         {"toggle-panel|Toggle Clipboard Panel|ALT+p", "screenshot|Take Screenshot|SHIFT+CTRL+a",
          "recording|Screen Recording|LOGO+r", "scroll-capture|Scroll Capture|shift+F9"}},
        {{"", "", "", "Meta+S"}, {"scroll-capture|Scroll Capture|LOGO+s"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids_and_triggers(portal_shortcut_list(c.config)), c.shortcuts);
}

template <typename T>
T next(const fw::Channel<T>& channel, const char* what) {
    // The limit turns a message that never comes into an exception, which fails the test with the
    // name of what was missing instead of hanging it.
    auto value = channel.recv_for(10s);
    if (!value) throw std::runtime_error(std::string("nothing arrived: ") + what);
    return std::move(*value);
}

// A portal the test drives: it records each bind, answers with the scripted outcomes (else binds what it was
// given) and lets the test activate shortcuts and end the session.
struct FakePortal {
    std::optional<std::string> connect_error;
    std::optional<std::string> create_error;
    std::deque<BindOutcome> outcomes;
    fw::Channel<std::vector<PortalShortcut>> binds;
    fw::OnceSlot<PortalSessionEvents> listening;
    std::mutex mutex;

    struct Session final : PortalShortcutsSession {
        // Refers to the test's object, so the FakePortal must outlive the task; the tests declare
        // it before the PortalTask, which is therefore destroyed first.
        FakePortal& portal;
        explicit Session(FakePortal& portal) : portal(portal) {}
        void listen(PortalSessionEvents events) override { portal.listening.set(std::move(events)); }
        BindOutcome bind_shortcuts(const std::vector<PortalShortcut>& shortcuts) override {
            BindOutcome outcome;
            {
                std::lock_guard lock(portal.mutex);
                if (!portal.outcomes.empty()) {
                    outcome = portal.outcomes.front();
                    portal.outcomes.pop_front();
                } else {
                    for (const auto& s : shortcuts) outcome.shortcuts.push_back({s.id, s.preferred_trigger});
                }
            }
            // Sent after the outcome has been taken from the queue. Once the test has received a
            // bind, its scripted outcome is used up and the next one can be queued.
            portal.binds.send(shortcuts);
            return outcome;
        }
    };

    struct Proxy final : GlobalShortcutsPortal {
        FakePortal& portal;
        explicit Proxy(FakePortal& portal) : portal(portal) {}
        std::unique_ptr<PortalShortcutsSession> create_session() override {
            if (portal.create_error) throw PortalError(*portal.create_error);
            return std::make_unique<Session>(portal);
        }
    };
};

// The task on a thread of its own, with the fake portal, a recording GNOME writer and recorded dispatches.
class PortalTask {
public:
    explicit PortalTask(FakePortal& portal, ShortcutConfig initial) : portal_(portal) {
        environment_.connect = [&portal]() -> std::unique_ptr<GlobalShortcutsPortal> {
            if (portal.connect_error) throw PortalError(*portal.connect_error);
            return std::make_unique<FakePortal::Proxy>(portal);
        };
        environment_.write_gnome_keybindings = [this](const ShortcutConfig& config) { gnome_writes.send(config); };
        environment_.dispatch = [this](const std::string& id) { dispatched.send(id); };
        environment_.channels = &channels;
        // Started last, when the environment is complete, because the task reads it at once. The
        // initial texts are captured by value since the constructor's parameter is gone before the
        // thread ends.
        thread_ = std::thread([this, initial] { run_portal_shortcuts(environment_, initial, receiver); });
    }

    // Ends the session if it still lives; the fallback loop then ends when its channel closes.
    ~PortalTask() {
        receiver.close();
        // Ending the session makes the task enter its fallback, and gnome_channel() blocks until
        // that has published its channel, so this must come first. There are no events if the
        // portal failed before a session existed. A test may have ended the session already, so
        // ended() can run twice.
        if (const auto* events = portal_.listening.get()) events->ended();
        gnome_channel().close();
        // A std::thread that is still joinable when destroyed terminates the program.
        thread_.join();
    }

    const ShortcutConfigChannel& gnome_channel() const { return channels.gsettings_shortcuts_channel.wait(); }

    ShortcutChannels channels;
    ShortcutConfigChannel receiver;
    fw::Channel<ShortcutConfig> gnome_writes;
    fw::Channel<std::string> dispatched;

private:
    FakePortal& portal_;
    PortalShortcutsEnvironment environment_;
    std::thread thread_;
};

TEST(PortalShortcutsTask, APortalThatCannotBeUsedFallsBackWithTheInitialTexts) {
    const ShortcutConfig initial{"Shift+CmdOrCtrl+V", "", "Alt+R", ""};
    const ShortcutConfig changed{"Alt+P", "", "", ""};
    for (const bool at_connect : {true, false}) {
        FakePortal portal;
        (at_connect ? portal.connect_error : portal.create_error) = "No such interface";
        PortalTask task(portal, initial);
        EXPECT_EQ(next(task.gnome_writes, "the initial texts"), initial);
        task.receiver.send(changed);
        task.gnome_channel().send(changed);
        EXPECT_EQ(next(task.gnome_writes, "the changed texts"), changed);
        // The portal's channel is never read once the portal failed.
        EXPECT_EQ(task.receiver.try_recv(), changed);
        EXPECT_EQ(portal.binds.try_recv(), std::nullopt);
    }
}

TEST(PortalShortcutsTask, DispatchesRebindsAndFallsBackWithTheTextsBoundLast) {
    FakePortal portal;
    const ShortcutConfig initial{"Shift+CmdOrCtrl+V", "", "", ""};
    PortalTask task(portal, initial);
    EXPECT_EQ(ids_and_triggers(next(portal.binds, "the first bind")),
              ids_and_triggers(portal_shortcut_list(initial)));
    const auto& events = portal.listening.wait();

    // The task passes on ids it does not know as well; dispatch_portal_activation is what ignores
    // them.
    events.activated("toggle-panel");
    events.activated("no-such-shortcut");
    EXPECT_EQ(next(task.dispatched, "toggle"), "toggle-panel");
    EXPECT_EQ(next(task.dispatched, "unknown"), "no-such-shortcut");

    // A refused bind goes to GNOME key bindings and the session keeps dispatching.
    const ShortcutConfig refused{"Alt+P", "Alt+A", "", ""};
    // Queued before the texts are sent, so the task finds this outcome when it binds. With an
    // empty queue the fake accepts what it is given, as it does for the first and the last bind.
    portal.outcomes.push_back({BindOutcome::Kind::Refused, "the request was cancelled by the user", {}});
    task.receiver.send(refused);
    EXPECT_EQ(ids_and_triggers(next(portal.binds, "the refused bind")),
              ids_and_triggers(portal_shortcut_list(refused)));
    EXPECT_EQ(next(task.gnome_writes, "the refused texts"), refused);
    events.activated("screenshot");
    EXPECT_EQ(next(task.dispatched, "after the refusal"), "screenshot");

    // A failed call is handled like a refusal: the texts go to GNOME and the session stays usable
    // for the next bind.
    const ShortcutConfig failed{"Alt+P", "", "Alt+R", ""};
    portal.outcomes.push_back({BindOutcome::Kind::CallFailed, "Method BindShortcuts failed", {}});
    task.receiver.send(failed);
    (void)next(portal.binds, "the failed bind");
    EXPECT_EQ(next(task.gnome_writes, "the texts of the failed call"), failed);

    const ShortcutConfig last{"", "", "", "Alt+S"};
    task.receiver.send(last);
    EXPECT_EQ(ids_and_triggers(next(portal.binds, "the last bind")), ids_and_triggers(portal_shortcut_list(last)));

    events.ended();
    EXPECT_EQ(next(task.gnome_writes, "the texts bound last"), last);
    const ShortcutConfig later{"Alt+L", "", "", ""};
    // Relies on the GNOME channel being set by the time the first fallback write has arrived;
    // before that, the texts would go to the portal's channel.
    send_shortcut_config(task.channels, later);
    EXPECT_EQ(next(task.gnome_writes, "a change after the fallback"), later);
    // Waits a short while, since a bind would come from the other thread and an immediate look
    // could miss it.
    EXPECT_EQ(portal.binds.recv_for(50ms), std::nullopt) << "the portal was used again";
}

// Ids match exactly, including case: "Screenshot" and the empty id fire nothing.
TEST(PortalActivationDispatch, SaysWhichHotkeyAnIdStandsFor) {
    const struct {
        const char* id;
        std::vector<HotkeyRole> fired;
    } cases[] = {
        {"toggle-panel", {HotkeyRole::Panel}},
        {"screenshot", {HotkeyRole::Screenshot}},
        {"recording", {HotkeyRole::Recording}},
        {"scroll-capture", {HotkeyRole::ScrollCapture}},
        {"Screenshot", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<HotkeyRole> fired;
        dispatch_portal_activation(c.id, [&](HotkeyRole role) { fired.push_back(role); });
        EXPECT_EQ(fired, c.fired) << c.id;
    }
}

}  // namespace
}  // namespace larkspurnote
