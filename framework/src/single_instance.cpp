#include "fw/single_instance.hpp"

#include "fw/app.hpp"
#include "fw/log.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace fw {

namespace {

constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='args' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

constexpr std::uint32_t kDoNotQueue = 4;  // DBUS_NAME_FLAG_DO_NOT_QUEUE
constexpr std::uint32_t kPrimaryOwner = 1;
constexpr std::uint32_t kAlreadyOwner = 4;

std::string current_directory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

}  // namespace

SingleInstanceAddress SingleInstanceAddress::for_identifier(std::string_view identifier) {
    SingleInstanceAddress address;
    address.bus_name = fmt::format("{}.SingleInstance", identifier);
    address.object_path = "/" + address.bus_name;
    std::replace(address.object_path.begin(), address.object_path.end(), '.', '/');
    return address;
}

struct SingleInstance::Bus {
    ConnectionPtr connection;
    SingleInstanceAddress address;
    guint registration = 0;
    AppHandle* app = nullptr;
    SecondInstanceCallback callback;

    ~Bus() {
        if (registration != 0) g_dbus_connection_unregister_object(connection.get(), registration);
    }
};

SingleInstance::SingleInstance(std::unique_ptr<Bus> bus) : bus_(std::move(bus)) {}
SingleInstance::~SingleInstance() = default;

std::unique_ptr<SingleInstance> SingleInstance::claim(std::string_view identifier,
                                                      const std::vector<std::string>& args, Outcome& outcome) {
    outcome = Outcome::Unavailable;
    GError* error = nullptr;
    ConnectionPtr connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!connection) {
        log(LogLevel::Warn, "fw::single_instance",
            fmt::format("no session bus, running without the single-instance hand-over: {}",
                        error ? error->message : "unknown error"));
        g_clear_error(&error);
        return nullptr;
    }
    auto address = SingleInstanceAddress::for_identifier(identifier);

    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", address.bus_name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
        log(LogLevel::Warn, "fw::single_instance",
            fmt::format("cannot claim {}: {}", address.bus_name, error ? error->message : "unknown error"));
        g_clear_error(&error);
        return nullptr;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);

    if (result == kPrimaryOwner || result == kAlreadyOwner) {
        auto bus = std::make_unique<Bus>();
        bus->connection = std::move(connection);
        bus->address = std::move(address);
        outcome = Outcome::Primary;
        return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(bus)));
    }

    // Another instance owns the name: hand it our command line.
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& arg : args) g_variant_builder_add(&list, "s", arg.c_str());
    const std::string cwd = current_directory();
    GVariant* handed = g_dbus_connection_call_sync(
        connection.get(), address.bus_name.c_str(), address.object_path.c_str(),
        std::string(kSingleInstanceInterface).c_str(), std::string(kSingleInstanceMethod).c_str(),
        g_variant_new("(ass)", &list, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!handed) {
        log(LogLevel::Warn, "fw::single_instance",
            fmt::format("the running instance did not take the hand-over: {}", error ? error->message : "unknown"));
        g_clear_error(&error);
        return nullptr;
    }
    g_variant_unref(handed);
    outcome = Outcome::HandedOver;
    return nullptr;
}

void SingleInstance::serve(AppHandle& app, SecondInstanceCallback callback) {
    bus_->app = &app;
    bus_->callback = std::move(callback);

    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
            auto* bus = static_cast<Bus*>(data);
            if (g_strcmp0(method, "ExecuteCallback") != 0) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                           "unknown method");
                return;
            }
            g_autoptr(GVariantIter) iter = nullptr;
            const gchar* cwd = nullptr;
            g_variant_get(parameters, "(as&s)", &iter, &cwd);
            std::vector<std::string> args;
            const gchar* arg = nullptr;
            while (g_variant_iter_next(iter, "&s", &arg)) args.emplace_back(arg);
            std::string directory = cwd ? cwd : "";
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (bus->callback) bus->callback(*bus->app, std::move(args), std::move(directory));
        },
        nullptr, nullptr, {}};

    GError* error = nullptr;
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    bus_->registration = g_dbus_connection_register_object(bus_->connection.get(), bus_->address.object_path.c_str(),
                                                           node->interfaces[0], &vtable, bus_.get(), nullptr, &error);
    if (bus_->registration == 0) {
        log(LogLevel::Warn, "fw::single_instance",
            fmt::format("cannot serve hand-overs: {}", error ? error->message : "unknown error"));
        g_clear_error(&error);
    }
}

}  // namespace fw
