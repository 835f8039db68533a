// Owns the CLIPBOARD selection with an image it never finishes handing over: TARGETS is answered, image/png starts
// an incremental transfer, sends its first piece and then nothing more, the way a hung program does.
// Usage: stalled_owner
// Prints "ready" once it holds the selection; ends when another program takes the selection or on SIGTERM.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <vector>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "stalled_owner: no display\n");
        return 2;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom png = XInternAtom(display, "image/png", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != window) {
        std::fprintf(stderr, "stalled_owner: the clipboard could not be taken\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    const std::vector<unsigned char> first_piece(4096, 0x89);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear) break;
        if (event.type != SelectionRequest) continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XSelectionEvent answer{};
        answer.type = SelectionNotify;
        answer.display = request.display;
        answer.requestor = request.requestor;
        answer.selection = request.selection;
        answer.target = request.target;
        answer.time = request.time;
        answer.property = request.property;
        if (request.target == targets) {
            const Atom offered[] = {targets, png};
            XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
        } else if (request.target == png) {
            // A transfer of 20 MB announced; the first piece goes out, the rest never does.
            const long size = 20 * 1024 * 1024;
            XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            XSelectInput(display, request.requestor, PropertyChangeMask);
        } else {
            answer.property = None;
        }
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
        XFlush(display);
        if (request.target != png) continue;
        // The requestor deletes the INCR property to ask for the first piece.
        for (;;) {
            XNextEvent(display, &event);
            if (event.type == SelectionClear) return 0;
            if (event.type == PropertyNotify && event.xproperty.window == request.requestor &&
                event.xproperty.atom == request.property && event.xproperty.state == PropertyDelete) {
                break;
            }
        }
        XChangeProperty(display, request.requestor, request.property, png, 8, PropModeReplace, first_piece.data(),
                        static_cast<int>(first_piece.size()));
        XFlush(display);
        XSelectInput(display, request.requestor, NoEventMask);
    }
    XCloseDisplay(display);
    return 0;
}
