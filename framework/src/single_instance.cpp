/*
 * Lets one process per identifier own a name on the session bus and passes the arguments and
 * working directory of later launches to it. A claim exports an object, served by a thread of its
 * own, and then requests the name. The winner keeps the object and queues incoming hand-overs
 * until serve supplies the application and callback, after which they are posted to the main
 * thread. A loser drops its object and calls the owner until it answers or time runs out. Without
 * a usable bus the claim yields no instance and reports Unavailable.
 */
#include "fw/single_instance.hpp"

#include "fw/app.hpp"
#include "fw/log.hpp"
#include "fw/runtime.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <future>
#include <mutex>
#include <thread>

namespace fw {

namespace {

constexpr std::string_view kSingleInstanceLog = "fw::single_instance";

// The argument types form a contract with the rest of this code: an array of strings and then a
// string, packed by hand_over as "(ass)" and unpacked by the method handler as "(as&s)". A change
// to one has to be made in all three.
constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='args' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

// With this flag a taken name is refused at once. Without it the bus would queue the process,
// which could become the owner later, after it had already handed over.
constexpr std::uint32_t kDoNotQueue = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr std::uint32_t kPrimaryOwner = 1;
constexpr std::uint32_t kAlreadyOwner = 4;

std::string current_directory() {
    char buffer[PATH_MAX];
    // When the directory cannot be read, for instance because it was deleted, the result is empty
    // and the hand-over still goes out.
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string error_text(const GError* error) { return error ? error->message : "unknown error"; }

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

struct Handover {
    std::vector<std::string> args;
    std::string working_directory;
};

// A main-loop context turned by a thread of its own. An object registered on the bus while this context is the
// registering thread's default is served here, so hand-overs are answered while the main thread is still busy
// building the application.
class ContextThread {
public:
    ContextThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
        // The lambda copies the two pointers instead of capturing this, and both objects exist
        // before the thread starts. Work can therefore be queued on the context at once, even if
        // the loop is not running yet.
        thread_ = spawn_named_thread("fw-instance", [context = context_, loop = loop_] {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
        });
    }
    ~ContextThread() {
        // Quit from inside the loop: a quit that came before the loop started running would be lost.
        g_main_context_invoke(
            context_,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        // The thread uses the loop and context until it returns, so the join has to precede both
        // unrefs.
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    ContextThread(const ContextThread&) = delete;
    ContextThread& operator=(const ContextThread&) = delete;

    GMainContext* context() const { return context_; }

private:
    GMainContext* context_;
    GMainLoop* loop_;
    NamedThread thread_;
};

struct [[nodiscard]] HandOverResult {
    bool taken = false;
    std::string last_error;  // why the last try failed, when none was taken
};

// Calls ExecuteCallback on the owner of the name until it answers or the patience runs out.
HandOverResult hand_over(GDBusConnection* connection, const SingleInstanceAddress& address,
                                     const std::vector<std::string>& args, HandOverPatience patience) {
    const std::string cwd = current_directory();
    const std::string interface(kSingleInstanceInterface);
    const std::string method(kSingleInstanceMethod);
    // The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + patience.total;
    std::string last_error;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                               std::chrono::steady_clock::now());
        // The limit covers all tries together. With 500 ms in total and 100 ms between tries, a
        // first call that fails at once leaves about 400 ms as the timeout of the second. A total
        // of zero returns before any try, with an empty last_error.
        if (left.count() <= 0) return {false, last_error};
        GVariantBuilder list;
        // Built anew for each try, because g_variant_new consumes the builder and the call takes
        // over the resulting floating variant.
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& arg : args) g_variant_builder_add(&list, "s", arg.c_str());
        GError* error = nullptr;
        GVariant* answer = g_dbus_connection_call_sync(
            connection, address.bus_name.c_str(), address.object_path.c_str(), interface.c_str(), method.c_str(),
            g_variant_new("(ass)", &list, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
            static_cast<int>(std::max<std::int64_t>(left.count(), 1)), nullptr, &error);
        // Any reply counts as taken; its content is not looked at. The owner replies once it has
        // copied the arguments, not once its callback has run.
        if (answer) {
            g_variant_unref(answer);
            return {true, {}};
        }
        last_error = error_text(error);
        g_clear_error(&error);
        // A failure can come back immediately, for instance when the owner has just exited, so the
        // pause keeps the loop from spinning.
        std::this_thread::sleep_for(patience.between_tries);
    }
}

}  // namespace

SingleInstanceAddress SingleInstanceAddress::for_identifier(std::string_view identifier) {
    SingleInstanceAddress address;
    // For "com.example.app" the name is "com.example.app.SingleInstance" and the path
    // "/com/example/app/SingleInstance". Both sides derive them from the identifier alone, so
    // launches meet only when they use the same one.
    address.bus_name = fmt::format("{}.SingleInstance", identifier);
    address.object_path = "/" + address.bus_name;
    std::replace(address.object_path.begin(), address.object_path.end(), '.', '/');
    return address;
}

// What the answering thread and the main thread share. Since take and serve both hold the mutex, a
// hand-over is either queued before serve empties the list or delivered directly afterwards, and
// none falls in between.
struct SingleInstance::Bus {
    ConnectionPtr connection;
    SingleInstanceAddress address;
    // Zero means not registered; GDBus returns ids above zero.
    guint registration = 0;

    std::mutex mutex;
    std::vector<Handover> waiting;  // arrived before serve()
    AppHandle* app = nullptr;
    SecondInstanceCallback callback;

    // Last, so it is stopped first: a call already on its way in still finds everything above alive.
    ContextThread answering;

    ~Bus() {
        // This runs before the members are destroyed, while the connection is still held. It also
        // covers a Bus whose registration failed, where there is nothing to undo.
        if (registration != 0) g_dbus_connection_unregister_object(connection.get(), registration);
    }

    // Registers the object on the answering thread's context; false (logged) when the bus refuses it.
    bool register_object();

    // On the answering thread.
    void take(Handover handover) {
        std::lock_guard lock(mutex);
        // An empty callback is the sign that serve has not run yet.
        if (!callback) {
            waiting.push_back(std::move(handover));
            return;
        }
        deliver(std::move(handover));
    }

    void deliver(Handover handover) {
        // The lambda is mutable so that the strings can be moved on to the callback. It reads app
        // and callback when it runs, so both have to be set before anything is delivered.
        post_main([this, handover = std::move(handover)]() mutable {
            log(LogLevel::Info, kSingleInstanceLog,
                fmt::format("[SingleInstance] hand-over from a second launch ({} argument(s))", handover.args.size()));
            callback(*app, std::move(handover.args), std::move(handover.working_directory));
        });
    }
};

bool SingleInstance::Bus::register_object() {
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
            if (g_strcmp0(method, "ExecuteCallback") != 0) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                           "unknown method");
                return;
            }
            g_autoptr(GVariantIter) iter = nullptr;
            const gchar* cwd = nullptr;
            // The "&s" format borrows the text from parameters instead of copying it, and the same
            // holds for the arguments read from the iterator.
            g_variant_get(parameters, "(as&s)", &iter, &cwd);
            Handover handover;
            const gchar* arg = nullptr;
            while (g_variant_iter_next(iter, "&s", &arg)) handover.args.emplace_back(arg);
            handover.working_directory = cwd ? cwd : "";
            // Replying gives up the invocation, and the borrowed strings may go with it, so the
            // hand-over has to hold its own copies by now. The sender is released here without
            // waiting for the main thread.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            static_cast<Bus*>(data)->take(std::move(handover));
        },
        nullptr, nullptr, {}};

    GError* error = nullptr;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    // Calls are dispatched to the context that is the thread default where the object is registered. The answering
    // thread's loop owns its context, so only that thread can make it the default: the registration runs there.
    struct Registering {
        // Lives on the caller's stack. That works because the caller blocks on the future below
        // until the other thread has filled in the result.
        Bus* bus;
        GDBusInterfaceInfo* interface;
        GError** error;
        std::promise<guint> done;
    } registering{this, node->interfaces[0], &error, {}};
    g_main_context_invoke(
        answering.context(),
        [](gpointer data) {
            auto* call = static_cast<Registering*>(data);
            // Nothing may use call after set_value, since the waiting thread can then return and
            // end its lifetime.
            call->done.set_value(g_dbus_connection_register_object(call->bus->connection.get(),
                                                                   call->bus->address.object_path.c_str(),
                                                                   call->interface, &vtable, call->bus, nullptr,
                                                                   call->error));
            return G_SOURCE_REMOVE;
        },
        &registering);
    // Blocks until the answering thread has registered the object. Calling this on that thread
    // itself would leave the work undone behind the wait.
    registration = registering.done.get_future().get();
    if (registration == 0) {
        log(LogLevel::Warn, kSingleInstanceLog, fmt::format("cannot serve hand-overs: {}", error_text(error)));
        g_clear_error(&error);
        return false;
    }
    return true;
}

SingleInstance::SingleInstance(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}
// Defined here, where Bus is a complete type, as unique_ptr needs for deleting it.
SingleInstance::~SingleInstance() = default;

std::unique_ptr<SingleInstance> SingleInstance::claim(std::string_view identifier,
                                                      const std::vector<std::string>& args, Outcome& outcome,
                                                      HandOverPatience patience) {
    // The default for the early returns below: no bus, an object that cannot be registered, or a
    // failed name request.
    outcome = Outcome::Unavailable;
    GError* error = nullptr;
    ConnectionPtr connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!connection) {
        log(LogLevel::Warn, kSingleInstanceLog,
            fmt::format("no session bus, running without the single-instance hand-over: {}", error_text(error)));
        g_clear_error(&error);
        return nullptr;
    }

    // The object is in place before the name is asked for: whoever finds the name taken finds someone answering.
    auto bus = std::make_unique<Bus>();
    // Bus gets a reference of its own, so the local connection stays usable for the hand-over
    // after the Bus is gone.
    bus->connection.reset(G_DBUS_CONNECTION(g_object_ref(connection.get())));
    bus->address = SingleInstanceAddress::for_identifier(identifier);
    if (!bus->register_object()) return nullptr;

    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus->address.bus_name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
        log(LogLevel::Warn, kSingleInstanceLog, fmt::format("cannot claim {}: {}", bus->address.bus_name, error_text(error)));
        g_clear_error(&error);
        return nullptr;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);

    // A connection that already holds the name gets the second reply and counts as primary too.
    if (result == kPrimaryOwner || result == kAlreadyOwner) {
        outcome = Outcome::Primary;
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(bus)));
    }

    // Another instance owns the name. This process never becomes a second primary: it hands over or gives up.
    const auto address = bus->address;
    // Takes the object off the bus and stops its thread before the calls start, as a process that
    // is not the owner has nothing to serve.
    bus.reset();
    if (const auto result = hand_over(connection.get(), address, args, patience); !result.taken) {
        log(LogLevel::Warn, kSingleInstanceLog,
            fmt::format("another instance owns {} but did not take the hand-over within {} ms, giving up: {}",
                        address.bus_name, patience.total.count(), result.last_error));
        outcome = Outcome::Unanswered;
        return nullptr;
    }
    outcome = Outcome::HandedOver;
    return nullptr;
}

void SingleInstance::serve(AppHandle& app, SecondInstanceCallback callback) {
    // Held throughout, so a hand-over arriving now waits in take and is delivered after the older
    // ones. The app is kept as a pointer and has to outlive the deliveries, and the callback must
    // not be empty, or take would go on queueing.
    std::lock_guard lock(bus_->mutex);
    bus_->app = &app;
    bus_->callback = std::move(callback);
    // Runs after app and callback are set, and posts the queued hand-overs in the order they
    // arrived.
    for (auto& handover : bus_->waiting) bus_->deliver(std::move(handover));
    bus_->waiting.clear();
}

}  // namespace fw
