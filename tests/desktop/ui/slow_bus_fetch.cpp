// Preloaded into a program to make every asynchronous fetch of a bus connection the program asks for itself answer a
// second late, as on a machine too busy to run the fetch promptly. GLib's own fetches (those of its name watching)
// keep their pace: the library binds its internal calls to its own functions.
#include <dlfcn.h>
#include <gio/gio.h>

namespace {

struct HeldAnswer {
    GAsyncReadyCallback callback;
    gpointer user_data;
    GObject* source = nullptr;
    GAsyncResult* result = nullptr;
};

gboolean hand_over(gpointer data) {
    auto* held = static_cast<HeldAnswer*>(data);
    held->callback(held->source, held->result, held->user_data);
    g_object_unref(held->result);
    delete held;
    return G_SOURCE_REMOVE;
}

void hold(GObject* source, GAsyncResult* result, gpointer data) {
    auto* held = static_cast<HeldAnswer*>(data);
    held->source = source;
    held->result = G_ASYNC_RESULT(g_object_ref(result));
    g_timeout_add(1000, hand_over, held);
}

}  // namespace

extern "C" void g_bus_get(GBusType bus_type, GCancellable* cancellable, GAsyncReadyCallback callback,
                          gpointer user_data) {
    using Fetch = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
    static const auto real_fetch = reinterpret_cast<Fetch>(dlsym(RTLD_NEXT, "g_bus_get"));
    real_fetch(bus_type, cancellable, hold, new HeldAnswer{callback, user_data});
}
