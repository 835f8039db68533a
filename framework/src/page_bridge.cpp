/*
 * Connects script calls from a web page to the application's command dispatch. Installation
 * injects the scripts and registers a handler for one window label. Each incoming message is
 * parsed, checked against the page's current address and the invoke key, and then either rejected
 * or dispatched with a responder. The responder may be used from another thread, because sending
 * and releasing the reply are moved to the main thread.
 */
#include "page_bridge.hpp"

#include "app_impl.hpp"
#include "bridge_rules.hpp"
#include "bridge_script.hpp"
#include "fw/log.hpp"
#include "fw/runtime.hpp"
#include "webview_window.hpp"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

namespace fw {
namespace {

constexpr std::string_view kPageBridgeLog = "fw::bridge";

// The page's pending promise. Answered and released on the main thread whichever thread answers.
class PendingReply {
public:
    // Takes its own references, so the reply and context stay valid after the signal handler has
    // returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ~PendingReply() {
        // Copies the raw pointers instead of capturing this, since the object is gone by the time
        // a posted release runs.
        auto release = [reply = reply_, context = context_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (on_main_thread()) {
            release();
        } else {
            post_main(release);
        }
    }

    void send(const std::string& text) const {
        g_autoptr(JSCValue) value = jsc_value_new_string(context_, text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// The answer is encoded on the answering thread and only the sending is moved. Shared ownership
// lets the posted function keep the reply alive even if the responder is destroyed first.
Responder make_responder(std::shared_ptr<PendingReply> pending) {
    return Responder([pending = std::move(pending)](InvokeAnswer answer) {
        auto text = bridge::encode_answer(answer);
        if (on_main_thread()) {
            pending->send(text);
        } else {
            post_main([pending, text = std::move(text)] { pending->send(text); });
        }
    });
}

struct HandlerData {
    AppImpl* app;
    std::string label;
    bridge::RefusalLog refusals;  // main thread only, like the handler
};

void log_refusal(HandlerData& handler, std::string_view command, std::string_view reason) {
    // The refusal log decides whether this refusal yields a line; without one, nothing is written.
    if (auto line = handler.refusals.refused(command, reason, bridge::RefusalLog::Clock::now())) {
        log(LogLevel::Warn, kPageBridgeLog, *line);
    }
}

// Returns TRUE on each path, which tells WebKit that the reply is handled here, now or later.
gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto& handler = *static_cast<HandlerData*>(data);
    // Built before any check, so that every refusal below can reject the page's promise.
    auto responder = make_responder(std::make_shared<PendingReply>(reply, jsc_value_get_context(message)));

    // A message that is not a string leaves this null and is refused as malformed.
    g_autofree gchar* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    auto call = text ? bridge::parse_wire_call(text) : std::nullopt;
    if (!call) {
        log_refusal(handler, "", "malformed call");
        responder.reject("malformed call");
        return TRUE;
    }
    auto window = handler.app->window(handler.label);
    auto* view = window ? std::static_pointer_cast<WebviewWindow>(window)->webview() : nullptr;
    // The address is read from the view at call time, not from the message. If the window or view
    // is gone, the check gets an empty address.
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (auto refusal = bridge::refuse_call(call->command, uri ? uri : "", call->key, handler.app->invoke_key())) {
        // Never the arguments: they may hold secrets.
        log_refusal(handler, call->command, "not one of the application's own pages, or without its key");
        responder.reject(*refusal);
        return TRUE;
    }
    // The label comes from the handler's own data, so a page cannot name another window in its
    // message.
    handler.app->dispatch(InvokeCall{std::move(call->command), std::move(call->payload), handler.label, handler.label},
                          std::move(responder));
    return TRUE;
}

// Injection at document start runs the source before the page's own scripts.
void add_script(WebKitUserContentManager* manager, const std::string& source, WebKitUserContentInjectedFrames frames) {
    g_autoptr(WebKitUserScript) script = webkit_user_script_new(
        source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
}

}  // namespace

void install_page_bridge(AppImpl& app, WebKitUserContentManager* manager, const std::string& label) {
    // The invoke key goes only into the script for the top frame; the script that also reaches
    // subframes is built with an empty key.
    add_script(manager, bridge::page_script(app.invoke_key(), label, true), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
    add_script(manager, bridge::page_script({}, label, false), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    for (const auto& extra : app.service_scripts()) add_script(manager, extra, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);

    webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge::kMessageHandler, nullptr);
    // The signal's detail limits the handler to messages sent under this name.
    auto signal = fmt::format("script-message-with-reply-received::{}", bridge::kMessageHandler);
    // The connection owns the handler data and deletes it when the handler is disconnected or the
    // manager is destroyed. The application is held by plain pointer and must outlive that.
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_call), new HandlerData{&app, label, bridge::RefusalLog(label)},
        [](gpointer data, GClosure*) { delete static_cast<HandlerData*>(data); }, GConnectFlags{});
}

}  // namespace fw
