/*
 * Reads the _NET_ACTIVE_WINDOW property of the root window over an X display connection that is
 * opened on the first read and kept until the object is destroyed. read() holds the mutex from
 * start to end, so the lazy opening and the requests on the shared connection run one at a time.
 */
#include "desktop/active_window_property.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace larkspurnote {

struct ActiveWindowProperty::Connection {
    struct DisplayCloser {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    std::unique_ptr<Display, DisplayCloser> display;
    Atom active_window = None;
};

// Both are defined here because the unique_ptr member needs the complete Connection type to
// destroy it, and the header only declares it.
ActiveWindowProperty::ActiveWindowProperty() = default;
ActiveWindowProperty::~ActiveWindowProperty() = default;

std::optional<std::uint64_t> ActiveWindowProperty::read() {
    std::lock_guard lock(mutex_);
    // Opening is tried once. After a failure each later read answers nullopt straight away,
    // without another attempt.
    if (!tried_) {
        tried_ = true;
        if (Display* display = XOpenDisplay(nullptr)) {
            connection_ = std::make_unique<Connection>();
            connection_->display.reset(display);
            connection_->active_window = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        }
    }
    if (!connection_) return std::nullopt;

    Display* display = connection_->display.get();
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), connection_->active_window, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &remaining, &data);
    // Xlib allocates the data, so this owner frees it on every return below; a null pointer is
    // never passed to XFree.
    const std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    // A window manager that announces no active window is read as none, as xdotool's failure is.
    if (status != Success || type != XA_WINDOW || format != 32 || count != 1 || data == nullptr) return 0;
    // Format-32 data comes as longs, whatever the platform's long size.
    return static_cast<std::uint64_t>(*reinterpret_cast<const unsigned long*>(data));
}

}  // namespace larkspurnote
