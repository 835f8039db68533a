/*
 * Talks to the GlobalShortcuts portal over a private D-Bus connection, turning its asynchronous
 * requests into blocking calls. PortalConnection owns the connection and a thread with a GLib main
 * loop where signals arrive; callers wait on a condition variable until a signal handler there
 * stores their Response. The portal object finds the portal's bus owner, creates a session and
 * shares the connection with it. The owner must be known before anything subscribes, because
 * signals are filtered by it. Whatever cuts the connection short goes through end(), which wakes
 * the waiting requests and reports the session's end once.
 */
#include "hotkeys/portal_client.hpp"

#include <fw/runtime.hpp>

#include <fmt/format.h>
#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace larkspurnote {
namespace {

constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcutsInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";

// unique_ptr skips its deleter for a null pointer, so g_object_unref is not called on a connection
// that failed to open.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, GObjectUnref>;

struct MainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct MainLoopUnref {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
// Drops one reference, so a VariantPtr may only take a value whose reference the code really owns,
// not one borrowed with an & format.
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

using SignalHandler = std::function<void(const char* sender, const char* path, GVariant* parameters)>;

// The C callback GLib calls for a subscription; its user data is the SignalHandler that
// subscribe() put on the heap.
void deliver_signal(GDBusConnection*, const char* sender, const char* path, const char*, const char*,
                    GVariant* parameters, gpointer handler) {
    (*static_cast<SignalHandler*>(handler))(sender, path, parameters);
}

// One answer to a request: the response code (0 success, 1 cancelled by the user, 2 ended otherwise) and results.
struct Response {
    // Starts as a failure, so a Response that was never filled in cannot pass for success.
    std::uint32_t code = 2;
    VariantPtr results;
};

std::string response_error(std::uint32_t code) {
    return code == 1 ? std::string("the request was cancelled by the user")
                     : fmt::format("the portal ended the request (response {})", code);
}

// Tries the value as a string and then as an object path, since a lookup fails when the type
// differs. Gives an empty string when the key is missing or has another type. The looked-up text
// belongs to the dictionary, so it is copied into the result.
std::string string_option(GVariant* dictionary, const char* key) {
    const char* text = nullptr;
    if (g_variant_lookup(dictionary, key, "&s", &text) || g_variant_lookup(dictionary, key, "&o", &text)) {
        return text;
    }
    return {};
}

// The private bus connection and the thread on which its signals arrive. Requests wait for their Response here; a
// portal that leaves the bus, a closed connection or a closed session ends every wait and the session.
class PortalConnection {
public:
    // Starts the thread first, then opens the connection on it and waits. The work is queued on
    // the context, so it does not matter whether the loop is already running.
    PortalConnection() : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {
        thread_ = fw::spawn_named_thread("portal-dbus", [this] {
            // GDBus delivers signals to the thread-default context of the thread that subscribed,
            // so this makes them arrive in this loop.
            g_main_context_push_thread_default(context_.get());
            g_main_loop_run(loop_.get());
            g_main_context_pop_thread_default(context_.get());
        });
        std::string failure;
        on_dispatch_thread([&] {
            GError* raw_error = nullptr;
            g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
            if (address) {
                // The message bus flag makes GLib introduce itself to the bus and receive a unique
                // name, which the request paths are built from. A connection of its own, not the
                // process's shared one, can be closed in stop().
                connection_.reset(g_dbus_connection_new_for_address_sync(
                    address,
                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, &raw_error));
            }
            g_autoptr(GError) error = raw_error;
            if (!connection_) {
                failure = error ? error->message : "no session bus";
                return;
            }
            closed_handler_ = g_signal_connect(connection_.get(), "closed", G_CALLBACK(+[](GDBusConnection*, gboolean,
                                                                                            GError*, gpointer self) {
                static_cast<PortalConnection*>(self)->end("the connection to the session bus closed");
            }), this);
        });
        // A constructor that throws gets no destructor call, so the thread must be stopped here;
        // otherwise it would go on using a destroyed object.
        if (!failure.empty()) {
            stop();
            throw PortalError(failure);
        }
    }

    ~PortalConnection() { stop(); }

    PortalConnection(const PortalConnection&) = delete;
    PortalConnection& operator=(const PortalConnection&) = delete;

    std::string unique_name() const { return g_dbus_connection_get_unique_name(connection_.get()); }

    // Starts the portal when it is not running yet, then follows the connection that owns its name: from now on
    // only that connection's signals count, and its leaving ends everything.
    void find_portal() {
        (void)call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "StartServiceByName", g_variant_new("(su)", kPortalName, 0u),
                                           G_VARIANT_TYPE("(u)"));
        // Asks for the unique name behind the well-known one, for example :1.42.
        const auto owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "GetNameOwner", g_variant_new("(s)", kPortalName), G_VARIANT_TYPE("(s)"));
        const char* unique = nullptr;
        g_variant_get(owner.get(), "(&s)", &unique);
        // Stored before the watch is set up, because its callback compares against it.
        portal_owner_ = unique;
        on_dispatch_thread([this] {
            // The watch also reports the owner it finds at the start. That is normally the stored
            // one and changes nothing; a portal replaced since GetNameOwner shows up as a
            // different name and ends the connection.
            watch_ = g_bus_watch_name_on_connection(
                connection_.get(), kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                +[](GDBusConnection*, const char*, const char* owner, gpointer self) {
                    auto* connection = static_cast<PortalConnection*>(self);
                    if (connection->portal_owner_ != owner) connection->end("the portal was replaced on the bus");
                },
                +[](GDBusConnection*, const char*, gpointer self) {
                    static_cast<PortalConnection*>(self)->end("the portal left the bus");
                },
                this, nullptr);
        });
    }

    // A method of the portal (or the bus); the reply, or PortalError with the bus's error text.
    VariantPtr call(const char* destination, const char* path, const char* interface, const char* method,
                    GVariant* parameters, const GVariantType* reply_type) {
        // Blocks the calling thread, with GLib's default time limit, until the reply or an error
        // comes.
        g_autoptr(GError) error = nullptr;
        VariantPtr reply(g_dbus_connection_call_sync(connection_.get(), destination, path, interface, method,
                                                     parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                                                     &error));
        if (!reply) {
            // Removes GLib's prefix with the D-Bus error name, leaving the plain message for the
            // log.
            if (error) g_dbus_error_strip_remote_error(error);
            throw PortalError(error ? error->message : fmt::format("{} failed", method));
        }
        return reply;
    }

    VariantPtr call_portal(const char* method, GVariant* parameters, const GVariantType* reply_type) {
        return call(kPortalName, kPortalPath, kShortcutsInterface, method, parameters, reply_type);
    }

    // A signal of the portal's own connection; the handler runs on the connection's thread.
    guint subscribe(const char* interface, const char* member, const std::string& path, SignalHandler handler) {
        // find_portal must have run, as both the subscription and the check inside the wrapper use
        // the owner's name.
        guint id = 0;
        on_dispatch_thread([&] {
            auto owned = std::make_unique<SignalHandler>(
                [this, handler = std::move(handler)](const char* sender, const char* at, GVariant* parameters) {
                    if (portal_owner_ == sender) handler(sender, at, parameters);
                });
            // Ownership of the handler passes to GLib, which calls the last lambda to delete it
            // once the subscription is gone.
            id = g_dbus_connection_signal_subscribe(
                connection_.get(), portal_owner_.c_str(), interface, member, path.c_str(), nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, deliver_signal, owned.release(),
                [](gpointer handler) { delete static_cast<SignalHandler*>(handler); });
        });
        return id;
    }

    // Runs where signals are delivered, so when another thread calls this, the handler is not
    // halfway through as its subscription goes.
    void unsubscribe(guint id) {
        on_dispatch_thread([&] { g_dbus_connection_signal_unsubscribe(connection_.get(), id); });
    }

    // Calls method with a handle_token and waits for the Response on the Request object it predicts.
    Response request(const char* method, const std::function<GVariant*(const char* token)>& parameters) {
        // Each request gets a new number, so a late Response to an old request cannot be taken for
        // the answer to a newer one.
        const std::string token = fmt::format("larkspurnote{}", ++next_token_);
        const std::string path = portal_request_path(unique_name(), token);
        {
            // Registered first because answer() drops a Response for a path that nobody awaits.
            std::lock_guard lock(mutex_);
            awaited_.insert(path);
        }
        // Subscribed before the method is called: the portal may answer right after its reply, and
        // that signal would otherwise be missed.
        const guint subscription = subscribe(kRequestInterface, "Response", path,
                                             [this](const char*, const char* at, GVariant* parameters) {
                                                 std::uint32_t code = 2;
                                                 GVariant* results = nullptr;
                                                 // The @ format hands over a new reference to the
                                                 // results, which the VariantPtr then releases.
                                                 g_variant_get(parameters, "(u@a{sv})", &code, &results);
                                                 answer(at, Response{code, VariantPtr(results)});
                                             });
        // Undoes the registration on return and on each throw below. The lock taken later in this
        // function is destroyed before this object, so the destructor can take the mutex again.
        struct Cleanup {
            PortalConnection& connection;
            const std::string& path;
            guint subscription;
            ~Cleanup() {
                // Done before locking: unsubscribe waits for the connection's thread, which may
                // itself be waiting for the mutex in answer().
                connection.unsubscribe(subscription);
                std::lock_guard lock(connection.mutex_);
                connection.awaited_.erase(path);
                connection.responses_.erase(path);
            }
        } cleanup{*this, path, subscription};

        auto handle = call_portal(method, parameters(token.c_str()), G_VARIANT_TYPE("(o)"));
        const char* returned = nullptr;
        g_variant_get(handle.get(), "(&o)", &returned);
        // The Response would come on the other path, where nothing listens, and the wait below
        // would go on until the connection ended.
        if (path != returned) throw PortalError(fmt::format("the portal answered on {} instead of {}", returned, path));

        std::unique_lock lock(mutex_);
        // Has no time limit; only the Response or end() finishes it. The condition is checked
        // before sleeping, so an answer that is already there is not missed.
        changed_.wait(lock, [&] { return responses_.contains(path) || ended_; });
        // An answer that arrived counts even if the connection has ended since.
        if (!responses_.contains(path)) throw PortalError(end_reason_);
        return std::move(responses_.at(path));
    }

    // Runs `ended` once the connection or the portal is gone (at once when it is gone already).
    void on_end(std::function<void()> ended) {
        // The lock is released before the callback is called, so the callback may use this object
        // again. One callback is kept; a later call replaces it.
        std::unique_lock lock(mutex_);
        if (ended_) {
            lock.unlock();
            ended();
            return;
        }
        ended_callback_ = std::move(ended);
    }

    // The first reason stays. If the portal closes the session and then leaves the bus, waiting
    // requests still report the closed session, and the callback, moved out under the lock, runs
    // once.
    void end(const std::string& reason) {
        std::function<void()> ended;
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
            end_reason_ = reason;
            ended = std::move(ended_callback_);
        }
        changed_.notify_all();
        if (ended) ended();
    }

private:
    // Runs on the connection's thread. A path that Cleanup has already erased is ignored, so no
    // Response is left behind in the map.
    void answer(const std::string& path, Response response) {
        {
            std::lock_guard lock(mutex_);
            if (!awaited_.contains(path)) return;
            responses_.insert_or_assign(path, std::move(response));
        }
        changed_.notify_all();
    }

    // Runs fn on the connection's thread, where signal subscriptions must be made, and waits for it.
    template <typename F>
    void on_dispatch_thread(F&& fn) {
        // Queuing from the connection's own thread and then waiting would block that thread on
        // itself, so the function is run directly.
        if (g_main_context_is_owner(context_.get())) {
            fn();
            return;
        }
        // The packaged task keeps an exception from passing through GLib's C code; done.get()
        // throws it again in the caller.
        std::packaged_task<void()> task(std::forward<F>(fn));
        auto done = task.get_future();
        g_main_context_invoke_full(
            context_.get(), G_PRIORITY_DEFAULT,
            +[](gpointer task) -> gboolean {
                (*static_cast<std::packaged_task<void()>*>(task))();
                // Removes the source after one run; otherwise the loop would call the task again.
                return G_SOURCE_REMOVE;
            },
            &task, nullptr);
        done.get();
    }

    // Must not run on the connection's own thread, which would then join itself, so the last owner
    // of this object has to let go elsewhere.
    void stop() {
        if (!thread_.joinable()) return;
        on_dispatch_thread([this] {
            // The watch and the closed handler go before the connection is closed, so that closing
            // it ourselves is not reported through end(). An id of 0 means it was never set up.
            if (watch_) g_bus_unwatch_name(watch_);
            if (connection_) {
                if (closed_handler_) g_signal_handler_disconnect(connection_.get(), closed_handler_);
                g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
                connection_.reset();
            }
            // Quitting from inside the loop makes sure the loop is running; a quit that came
            // before g_main_loop_run would have no effect.
            g_main_loop_quit(loop_.get());
        });
        thread_.join();
    }

    // Declared before the loop because the loop is built from it.
    std::unique_ptr<GMainContext, MainContextUnref> context_;
    std::unique_ptr<GMainLoop, MainLoopUnref> loop_;
    fw::NamedThread thread_;
    ConnectionPtr connection_;
    gulong closed_handler_ = 0;
    guint watch_ = 0;
    // Read by signal handlers without the mutex, so find_portal has to write it before the first
    // subscription.
    std::string portal_owner_;
    std::atomic<unsigned> next_token_{0};

    // Guards the fields below it, which the callers' threads and the connection's thread both use.
    std::mutex mutex_;
    std::condition_variable changed_;
    // Request paths with a caller still waiting; answer() accepts no others.
    std::set<std::string> awaited_;
    std::map<std::string, Response> responses_;
    // Never goes back to false, so requests made after the end fail instead of waiting.
    bool ended_ = false;
    std::string end_reason_;
    std::function<void()> ended_callback_;
};

// A portal session known by its object path. It shares ownership of the connection, so it can
// outlive the portal object that created it.
class DbusShortcutsSession final : public PortalShortcutsSession {
public:
    DbusShortcutsSession(std::shared_ptr<PortalConnection> connection, std::string handle)
        : connection_(std::move(connection)), handle_(std::move(handle)) {}

    // The Activated handler reads this object's handle, so the subscriptions must be gone before
    // the members are. The end callback stays with the connection, but holds only copies of its
    // own.
    ~DbusShortcutsSession() override {
        for (const guint id : subscriptions_) connection_->unsubscribe(id);
    }

    void listen(PortalSessionEvents events) override {
        // A once_flag cannot be copied, while std::function needs a callable that can, so the flag
        // is shared by pointer.
        auto ended = std::make_shared<std::once_flag>();
        auto end = [ended, on_end = events.ended] { std::call_once(*ended, on_end); };
        // Activated is sent from the portal's main object, not from the session's path, so the
        // handler compares the session handle itself.
        subscriptions_.push_back(connection_->subscribe(
            kShortcutsInterface, "Activated", kPortalPath,
            [this, activated = std::move(events.activated)](const char*, const char*, GVariant* parameters) {
                const char* session = nullptr;
                const char* id = nullptr;
                // Checked first because g_variant_get requires the value to match its format.
                if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
                g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
                if (handle_ == session) activated(id);
            }));
        // Holds a plain pointer: a shared one would let the connection's own subscription keep the
        // connection alive.
        subscriptions_.push_back(connection_->subscribe(kSessionInterface, "Closed", handle_,
                                                        [connection = connection_.get()](const char*, const char*,
                                                                                         GVariant*) {
                                                            connection->end("the portal closed the session");
                                                        }));
        // If the connection is already gone, this calls the end callback at once, on the calling
        // thread.
        connection_->on_end(end);
    }

    // Blocks until the portal answers. Must not be called from a signal handler, because the
    // Response arrives on that same thread.
    BindOutcome bind_shortcuts(const std::vector<PortalShortcut>& shortcuts) override {
        Response response;
        try {
            response = connection_->request("BindShortcuts", [&](const char* token) {
                GVariantBuilder list;
                g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
                for (const auto& shortcut : shortcuts) {
                    GVariantBuilder options;
                    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
                    g_variant_builder_add(&options, "{sv}", "description",
                                          g_variant_new_string(shortcut.description.c_str()));
                    g_variant_builder_add(&options, "{sv}", "preferred_trigger",
                                          g_variant_new_string(shortcut.preferred_trigger.c_str()));
                    // Ending the builder yields the finished dictionary and clears it, so each
                    // shortcut starts with a fresh set of options.
                    g_variant_builder_add(&list, "(s@a{sv})", shortcut.id.c_str(), g_variant_builder_end(&options));
                }
                GVariantBuilder options;
                g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
                return g_variant_new("(o@a(sa{sv})s@a{sv})", handle_.c_str(), g_variant_builder_end(&list), "",
                                     g_variant_builder_end(&options));
            });
        } catch (const PortalError& error) {
            // Covers a bus error, an answer on an unexpected path and a connection that ended
            // during the wait; a portal that answered with a refusal is reported separately below.
            return {BindOutcome::Kind::CallFailed, error.what(), {}};
        }
        if (response.code != 0) return {BindOutcome::Kind::Refused, response_error(response.code), {}};

        BindOutcome outcome;
        g_autoptr(GVariant) bound =
            g_variant_lookup_value(response.results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
        // Without a list in the results, the outcome names no shortcuts.
        if (!bound) return outcome;
        GVariantIter iter;
        g_variant_iter_init(&iter, bound);
        const char* id = nullptr;
        GVariant* raw_options = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &raw_options)) {
            // Each step hands over a new reference to the options, released here before the next
            // one. The id is only borrowed from the list and is copied into the outcome.
            VariantPtr options(raw_options);
            outcome.shortcuts.push_back({id, string_option(options.get(), "trigger_description")});
        }
        return outcome;
    }

private:
    std::shared_ptr<PortalConnection> connection_;
    std::string handle_;
    std::vector<guint> subscriptions_;
};

class DbusGlobalShortcutsPortal final : public GlobalShortcutsPortal {
public:
    DbusGlobalShortcutsPortal() : connection_(std::make_shared<PortalConnection>()) {}

    std::unique_ptr<PortalShortcutsSession> create_session() override {
        // Has to come first: the request below subscribes to signals of the owner found here.
        connection_->find_portal();
        // One token serves for both the request and the session, whose object paths lie in
        // separate branches.
        const auto response = connection_->request("CreateSession", [](const char* token) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
            g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token));
            return g_variant_new("(@a{sv})", g_variant_builder_end(&options));
        });
        if (response.code != 0) throw PortalError("CreateSession: " + response_error(response.code));
        std::string handle = string_option(response.results.get(), "session_handle");
        // Also catches a missing handle, since an empty string is no object path. The handle is
        // later sent as a D-Bus object path, which must be valid.
        if (!g_variant_is_object_path(handle.c_str())) throw PortalError("CreateSession named no session");
        return std::make_unique<DbusShortcutsSession>(connection_, std::move(handle));
    }

private:
    std::shared_ptr<PortalConnection> connection_;
};

}  // namespace

// Works out where the portal will put the Request object, so the caller can subscribe before
// calling. For :1.42 and larkspurnote3 it gives
// /org/freedesktop/portal/desktop/request/1_42/larkspurnote3; the colon and dots are not allowed
// in an object path.
std::string portal_request_path(const std::string& unique_name, const std::string& token) {
    std::string sender = unique_name.starts_with(':') ? unique_name.substr(1) : unique_name;
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    return fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
}

// Opens the bus connection at once and throws PortalError if that fails; the portal itself is
// first contacted in create_session.
std::unique_ptr<GlobalShortcutsPortal> connect_global_shortcuts_portal() {
    return std::make_unique<DbusGlobalShortcutsPortal>();
}

}  // namespace larkspurnote
