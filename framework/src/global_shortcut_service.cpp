#include "fw/global_shortcut.hpp"

#include "x11_shortcuts.hpp"

namespace fw {

GlobalShortcutService::GlobalShortcutService() = default;

GlobalShortcutService::~GlobalShortcutService() = default;

void GlobalShortcutService::start(AppHandle& app) {
    shortcuts_ = std::make_shared<X11Shortcuts>(app);
    app.state().manage<GlobalShortcuts>(shortcuts_);
}

}  // namespace fw
