/*
 * Drives AppImpl directly, without a window, to check how calls are routed and how events reach
 * native listeners. A command starting with "plugin:" is answered by the framework after the
 * permission check, and other commands go to the application's handler. Each call gets its answer
 * through a Responder, as a JSON value, bytes or an error. Event tests run the GLib main context
 * by hand, because no application loop is running to deliver what was emitted.
 */
#include "app_impl.hpp"
#include "bridge_rules.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace fw {
namespace {

// Routes one call through the application's dispatcher (no display needed) and returns the answer it got.
struct Routing {
    std::vector<std::string> handled;  // names the application's handler saw

    // Leaves out the handler or the permission check on request, so tests can see what the
    // dispatcher does without either.
    std::unique_ptr<AppImpl> make_app(bool with_handler, bool allow_plugins) {
        Context context;
        context.package = {"Test App", "9.8.7", "org.example.test"};
        if (allow_plugins) {
            context.permission_check = [](std::string_view command, const CommandCaller& caller) {
                // A decision with a message refuses the call and an empty one allows it. The
                // window label "locked" exists to trigger a refusal.
                if (caller.window_label == "locked" || !caller.origin.local) {
                    return AclDecision{{}, "Command " + std::string(command) + " not allowed by ACL"};
                }
                return AclDecision{};
            };
        }
        InvokeHandler handler;
        if (with_handler) {
            // Captures this, so the Routing object must outlive the application made from it.
            handler = [this](InvokeCall call, Responder responder) {
                handled.push_back(call.command);
                // Thrown before the responder is used, so the dispatcher has to turn the exception
                // into the answer.
                if (call.command == "throws") throw std::runtime_error("body failed");
                if (call.command == "bytes") return responder.resolve_bytes({1, 2});
                responder.resolve(call.command);
            };
        }
        return std::make_unique<AppImpl>(std::move(context), std::vector<std::unique_ptr<Service>>{}, nullptr,
                                         std::move(handler), nullptr, false);
    }

    // The answer is written to a local by reference, so this suits only calls answered before
    // dispatch returns. If none comes, the test fails here and the caller still gets an error
    // value to compare.
    static InvokeAnswer call(AppImpl& app, std::string command, std::string window = "main") {
        std::optional<InvokeAnswer> got;
        app.dispatch(InvokeCall{std::move(command), nlohmann::ordered_json::object(), window, window},
                     Responder([&](InvokeAnswer answer) { got = std::move(answer); }));
        EXPECT_TRUE(got) << "no answer";
        return got.value_or(InvokeError{"none"});
    }
};

// Gives an empty text for a successful answer, so comparing it with an expected error fails
// plainly instead of throwing.
std::string error_of(const InvokeAnswer& answer) {
    const auto* error = std::get_if<InvokeError>(&answer);
    return error ? error->message : "";
}

}  // namespace

TEST(AppRouting, ApplicationCommandsGoToTheHandlerAndFailuresBecomeErrorTexts) {
    Routing routing;
    auto app = routing.make_app(true, false);
    EXPECT_EQ(std::get<nlohmann::json>(Routing::call(*app, "get_clips")), "get_clips");
    EXPECT_EQ(std::get<Bytes>(Routing::call(*app, "bytes")), (Bytes{1, 2}));
    EXPECT_EQ(error_of(Routing::call(*app, "throws")), "body failed");
    // "throws" is in the list because the handler notes the name before it fails.
    EXPECT_EQ(routing.handled, (std::vector<std::string>{"get_clips", "bytes", "throws"}));

    // With no handler at all, an application command is reported as not found.
    auto bare = routing.make_app(false, false);
    EXPECT_EQ(error_of(Routing::call(*bare, "get_clips")), "Command get_clips not found");
}

TEST(AppRouting, FrameworkCommandsPassThePermissionCheckAndNeverReachTheHandler) {
    Routing routing;
    auto app = routing.make_app(true, true);
    struct Case {
        const char* command;
        const char* window;
        std::variant<std::string, nlohmann::json> expected;  // error text or value
    };
    // The locked window asks for the same command as the first case, so only the permission check
    // can explain the different answer. The unknown command and unknown module pass that check and
    // fail later, and the last case fails because no window was created.
    const Case cases[] = {
        {"plugin:app|version", "main", nlohmann::json("9.8.7")},
        {"plugin:app|name", "main", nlohmann::json("Test App")},
        {"plugin:app|identifier", "main", nlohmann::json("org.example.test")},
        {"plugin:app|version", "locked", std::string("Command plugin:app|version not allowed by ACL")},
        {"plugin:app|no_such", "main", std::string("Command plugin:app|no_such not found")},
        {"plugin:nomodule|x", "main", std::string("Command plugin:nomodule|x not found")},
        {"plugin:window|is_visible", "main", std::string("window main not found")},
    };
    for (const auto& c : cases) {
        auto answer = Routing::call(*app, c.command, c.window);
        if (const auto* text = std::get_if<std::string>(&c.expected)) {
            EXPECT_EQ(error_of(answer), *text) << c.command;
        } else {
            // Fatal, because std::get would throw on an error answer.
            ASSERT_TRUE(std::holds_alternative<nlohmann::json>(answer)) << c.command << error_of(answer);
            EXPECT_EQ(std::get<nlohmann::json>(answer), std::get<nlohmann::json>(c.expected)) << c.command;
        }
    }
    EXPECT_TRUE(routing.handled.empty());

    // Without a permission check every framework command is refused.
    auto unchecked = routing.make_app(true, false);
    EXPECT_EQ(error_of(Routing::call(*unchecked, "plugin:app|version")),
              "Command plugin:app|version not allowed by ACL");
}

TEST(AppRouting, NativeListenersSeeTheirEventsInOrderUntilRemovedWithPayloadKeysAsWritten) {
    Routing routing;
    auto app = routing.make_app(true, true);
    std::vector<std::string> seen;
    auto id = app->listen("tick", [&](const Event& e) { seen.push_back(e.name + ":" + e.payload.dump()); });
    app->emit("tick", {{"n", 1}});
    app->emit("other", 5);
    // An ordered object with z before a. Sorting anywhere on the way would turn it round in the
    // listener's text.
    nlohmann::ordered_json record;
    record["z"] = 1;
    record["a"] = 2;
    app->emit("tick", record);
    // A native listener hears an event addressed to a window too, even though no window "main"
    // exists here.
    app->emit_to("main", "tick", "to main");
    // Runs everything pending on the default context without blocking. This comes before unlisten,
    // so deliveries still waiting are not lost to the removal.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    app->unlisten(id);
    // Emitted after the removal and then given a chance to arrive, so a listener still attached
    // would show up in the list.
    app->emit("tick", 2);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(seen, (std::vector<std::string>{R"(tick:{"n":1})", R"(tick:{"z":1,"a":2})", R"(tick:"to main")"}));
}

// An event a page emits crosses the wire as text; its listeners get the keys in the order the page wrote them.
TEST(AppRouting, EventsAPageEmitsKeepTheirPayloadKeyOrder) {
    Routing routing;
    auto app = routing.make_app(true, true);
    std::vector<std::string> seen;
    app->listen("picked", [&](const Event& e) { seen.push_back(e.payload.dump()); });
    // The adjacent literals join into one wire text per call. Its outer payload holds the
    // command's arguments, and the inner one is what the listener should receive.
    for (const char* wire : {
             R"({"cmd":"plugin:event|emit","key":"k",)"
             R"("payload":{"event":"picked","payload":{"z":1,"a":{"y":2,"b":3}}}})",
             R"({"cmd":"plugin:event|emit_to","key":"k",)"
             R"("payload":{"target":"main","event":"picked","payload":{"id":7,"content_type":"text"}}})",
         }) {
        // Parsed with the bridge's own function, since key order could already be lost at this
        // step.
        auto call = bridge::parse_wire_call(wire);
        ASSERT_TRUE(call) << wire;
        std::optional<InvokeAnswer> answer;
        app->dispatch(InvokeCall{call->command, std::move(call->payload), "main", "main"},
                      Responder([&](InvokeAnswer got) { answer = std::move(got); }));
        // A refused or failed emit is reported here, rather than later as a missing event.
        ASSERT_TRUE(answer && std::holds_alternative<nlohmann::json>(*answer))
            << error_of(answer.value_or(InvokeError{"no answer"}));
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // Sorted keys would give a before z, b before y and content_type before id, so each payload
    // would reveal a reordering.
    EXPECT_EQ(seen, (std::vector<std::string>{R"({"z":1,"a":{"y":2,"b":3}})", R"({"id":7,"content_type":"text"})"}));
}

}  // namespace fw
