/*
 * Registers global keyboard shortcuts as passive key grabs on the X root window and passes their
 * key events to handlers. Registration and removal go through run_main_sync, so the table of held
 * grabs is touched on one thread and needs no lock. Each shortcut is grabbed once per lock-key
 * combination, and an entry enters the table after the server has accepted them all. Key events
 * then come in through a GDK filter, which looks them up in that table with the lock bits
 * stripped.
 */
#include "x11_shortcuts.hpp"

#include "fw/log.hpp"
#include "fw/runtime.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <fmt/format.h>

#include <memory>
#include <utility>

namespace fw {
namespace {

constexpr std::string_view kX11ShortcutsLog = "fw::global_shortcut";

// The X modifiers a shortcut may hold; everything else in an event's state (lock keys, mouse buttons) is ignored
// when matching.
constexpr unsigned kShortcutMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// The result stays within kShortcutMask, which lets deliver compare it for equality with a masked
// event state. Bits outside these four are dropped.
unsigned x_modifiers(unsigned modifiers) {
    unsigned mask = 0;
    if (modifiers & kShortcutShift) mask |= ShiftMask;
    if (modifiers & kShortcutControl) mask |= ControlMask;
    if (modifiers & kShortcutAlt) mask |= Mod1Mask;
    if (modifiers & kShortcutSuper) mask |= Mod4Mask;
    return mask;
}

// X errors of the requests made while it lives are caught instead of ending the process; pop() says whether one
// came and which.
class ScopedErrorTrap {
public:
    explicit ScopedErrorTrap(GdkDisplay* display) : display_(display) { gdk_x11_display_error_trap_push(display_); }
    // After pop() the pointer is null and nothing happens here; on an early exit this keeps GDK's
    // stack of traps balanced.
    ~ScopedErrorTrap() {
        if (display_) gdk_x11_display_error_trap_pop_ignored(display_);
    }
    ScopedErrorTrap(const ScopedErrorTrap&) = delete;
    ScopedErrorTrap& operator=(const ScopedErrorTrap&) = delete;

    // Waits for the server to have handled every request, then returns the first error's code (0: none).
    int pop() { return gdk_x11_display_error_trap_pop(std::exchange(display_, nullptr)); }

private:
    GdkDisplay* display_;
};

struct ModifierMapDeleter {
    void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};

// The modifier bit Num Lock sets on this server (usually Mod2), 0 when no key produces it.
unsigned num_lock_mask(Display* xdisplay) {
    const KeyCode num_lock = XKeysymToKeycode(xdisplay, XK_Num_Lock);
    if (num_lock == 0) return 0;
    std::unique_ptr<XModifierKeymap, ModifierMapDeleter> map(XGetModifierMapping(xdisplay));
    if (!map) return 0;
    // The map is eight rows of max_keypermod keycodes, one row per modifier bit. With 4 keys per
    // row, a Num Lock found at index 16 is in row 4, giving 1 << 4 = 16, which is Mod2Mask.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == num_lock) return 1u << modifier;
        }
    }
    return 0;
}

// Every combination of the lock keys, so the shortcut works whichever of them are on.
std::vector<unsigned> lock_variants(Display* xdisplay) {
    const unsigned num_lock = num_lock_mask(xdisplay);
    // With Num Lock on Mod2 the list becomes 0, 2, 16 and 18. X matches a grab's modifiers
    // exactly, so a missing combination would leave the shortcut dead while those locks are on.
    std::vector<unsigned> variants{0, LockMask};
    if (num_lock != 0 && num_lock != LockMask) {
        variants.push_back(num_lock);
        variants.push_back(num_lock | LockMask);
    }
    return variants;
}

GdkFilterReturn filter_key_events(GdkXEvent* native, GdkEvent*, gpointer data) {
    const auto* event = static_cast<const XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    auto* shortcuts = static_cast<X11Shortcuts*>(data);
    // Removing a matched event ends GDK's handling of it; the rest continue to the application's
    // windows.
    return shortcuts->deliver(event->type, event->xkey.keycode, event->xkey.state) ? GDK_FILTER_REMOVE
                                                                                  : GDK_FILTER_CONTINUE;
}

Display* xdisplay_of(GdkDisplay* display) { return gdk_x11_display_get_xdisplay(display); }

}  // namespace

X11Shortcuts::X11Shortcuts(AppHandle& app) : app_(app) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    display_ = display;
    // A null window makes the filter see the events of all windows. It holds this raw pointer, so
    // the destructor must remove it with the same arguments.
    gdk_window_add_filter(nullptr, filter_key_events, this);
    filter_installed_ = true;
}

X11Shortcuts::~X11Shortcuts() {
    if (filter_installed_) gdk_window_remove_filter(nullptr, filter_key_events, this);
    // ungrab uses display_ unchecked, which holds because grab refuses to add entries without a
    // display.
    for (const auto& [shortcut, grab] : grabs_) ungrab(grab);
}

// An empty result means success; otherwise it holds the reason for the refusal.
std::optional<std::string> X11Shortcuts::register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
    return run_main_sync([&] { return grab(shortcut, std::move(handler)); });
}

std::optional<std::string> X11Shortcuts::unregister_shortcut(const Shortcut& shortcut) {
    return run_main_sync([&]() -> std::optional<std::string> {
        auto found = grabs_.find(shortcut);
        if (found == grabs_.end()) return fmt::format("{} is not registered", shortcut_text(shortcut));
        ungrab(found->second);
        grabs_.erase(found);
        return std::nullopt;
    });
}

bool X11Shortcuts::is_registered(const Shortcut& shortcut) const {
    return run_main_sync([&] { return grabs_.contains(shortcut); });
}

std::optional<std::string> X11Shortcuts::grab(const Shortcut& shortcut, ShortcutHandler handler) {
    const std::string name = shortcut_text(shortcut);
    if (!display_) return fmt::format("cannot register {}: no X11 display", name);
    if (grabs_.contains(shortcut)) return fmt::format("{} is already registered", name);

    Display* xdisplay = xdisplay_of(display_);
    const KeyCode keycode = XKeysymToKeycode(xdisplay, shortcut.keysym);
    if (keycode == 0) return fmt::format("cannot register {}: no key on this keyboard produces it", name);

    // The lock variants are stored with the entry so that ungrab releases exactly the masks
    // grabbed here, even if the keyboard's modifier mapping changes later.
    Grab entry{keycode, x_modifiers(shortcut.modifiers), lock_variants(xdisplay), std::move(handler)};
    const ::Window root = DefaultRootWindow(xdisplay);
    ScopedErrorTrap trap(display_);
    for (unsigned lock : entry.lock_variants) {
        XGrabKey(xdisplay, keycode, entry.modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
    }
    // XGrabKey returns before the server has judged it, so a refusal shows up only here. One trap
    // spans all variants: a single refused one fails the whole registration.
    const int error = trap.pop();
    if (error != 0) {
        // Some variants may have been granted before the refusal; none may stay behind.
        ungrab(entry);
        if (error == BadAccess) return fmt::format("{} is already taken by another application", name);
        return fmt::format("cannot register {}: X error {}", name, error);
    }
    grabs_.emplace(shortcut, std::move(entry));
    return std::nullopt;
}

void X11Shortcuts::ungrab(const Grab& held) {
    Display* xdisplay = xdisplay_of(display_);
    ScopedErrorTrap trap(display_);
    for (unsigned lock : held.lock_variants) {
        XUngrabKey(xdisplay, static_cast<int>(held.keycode), held.modifiers | lock, DefaultRootWindow(xdisplay));
    }
    // The error code is dropped on purpose: after a partly refused grab, some of these
    // combinations were never held.
    trap.pop();
}

bool X11Shortcuts::deliver(int type, unsigned keycode, unsigned state) {
    // Control+Shift with Num Lock on Mod2 arrives as 4 + 1 + 16 = 21 and is masked to 5, equal to
    // the stored modifiers.
    const unsigned modifiers = state & kShortcutMask;
    for (const auto& [shortcut, grab] : grabs_) {
        if (grab.keycode != keycode || grab.modifiers != modifiers) continue;
        // A copy: the handler may unregister its own shortcut while it runs.
        const Shortcut pressed = shortcut;
        const ShortcutHandler handler = grab.handler;
        // A standard exception is logged here instead of unwinding through GDK's C event code, and
        // the key still counts as delivered.
        try {
            handler(app_, pressed, type == KeyPress ? ShortcutState::Pressed : ShortcutState::Released);
        } catch (const std::exception& error) {
            log(LogLevel::Error, kX11ShortcutsLog, fmt::format("shortcut handler of {} failed: {}", shortcut_text(pressed),
                                                      error.what()));
        }
        // Returning at once matters: the handler may have erased this entry, so the loop's
        // iterator must not be advanced.
        return true;
    }
    return false;
}

}  // namespace fw
