#pragma once
// GlobalShortcuts on X11: key grabs on the root window, delivered through a filter on the main loop's events.
#include "fw/global_shortcut.hpp"

#include <map>
#include <vector>

typedef struct _GdkDisplay GdkDisplay;

namespace fw {

class X11Shortcuts final : public GlobalShortcuts {
public:
    // Main thread. Without an X11 display every registration fails with a clear text.
    explicit X11Shortcuts(AppHandle& app);
    // Main thread: removes the filter and releases every grab.
    ~X11Shortcuts() override;
    X11Shortcuts(const X11Shortcuts&) = delete;
    X11Shortcuts& operator=(const X11Shortcuts&) = delete;

    std::optional<std::string> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override;
    std::optional<std::string> unregister_shortcut(const Shortcut& shortcut) override;
    bool is_registered(const Shortcut& shortcut) const override;

    // Main thread: a key event of the display; true when it belonged to a registered shortcut.
    bool deliver(int type, unsigned keycode, unsigned state);

private:
    struct Grab {
        unsigned keycode = 0;
        unsigned modifiers = 0;              // X modifier mask of the shortcut
        std::vector<unsigned> lock_variants;  // the extra lock masks grabbed with it
        ShortcutHandler handler;
    };

    std::optional<std::string> grab(const Shortcut& shortcut, ShortcutHandler handler);
    void ungrab(const Grab& held);

    AppHandle& app_;
    GdkDisplay* display_ = nullptr;  // borrowed from GDK, which keeps it for the process
    bool filter_installed_ = false;
    std::map<Shortcut, Grab> grabs_;  // main thread only
};

}  // namespace fw
