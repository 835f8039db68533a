// Holds a key combination the way another application would: grabs it on the root window and keeps it until
// stdin closes. Prints "grabbed" once the server has granted the grab. Usage: key_grabber KEYSYM MODIFIER_MASK
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

int refused = 0;

int note_error(Display*, XErrorEvent* error) {
    refused = error->error_code;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: key_grabber KEYSYM MODIFIER_MASK\n";
        return 2;
    }
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) {
        std::cerr << "key_grabber: no display\n";
        return 1;
    }
    const KeySym keysym = XStringToKeysym(argv[1]);
    const KeyCode keycode = XKeysymToKeycode(display.get(), keysym);
    if (keycode == 0) {
        std::cerr << "key_grabber: no key for " << argv[1] << '\n';
        return 1;
    }
    const auto modifiers = static_cast<unsigned>(std::stoul(argv[2], nullptr, 0));
    XSetErrorHandler(note_error);
    XGrabKey(display.get(), keycode, modifiers, DefaultRootWindow(display.get()), False, GrabModeAsync, GrabModeAsync);
    XSync(display.get(), False);
    if (refused != 0) {
        std::cerr << "key_grabber: grab refused (" << refused << ")\n";
        return 1;
    }
    std::cout << "grabbed" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
