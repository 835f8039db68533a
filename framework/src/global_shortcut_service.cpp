/*
 * Connects the X11 shortcut service to the application's state and to the page commands. Before
 * start has run, handle_command returns false.
 */
#include "fw/global_shortcut.hpp"

#include "global_shortcut_commands.hpp"
#include "x11_shortcuts.hpp"

namespace fw {

GlobalShortcutService::GlobalShortcutService() = default;

GlobalShortcutService::~GlobalShortcutService() = default;

void GlobalShortcutService::start(AppHandle& app) {
    shortcuts_ = std::make_shared<X11Shortcuts>(app);
    // Holds a reference to the service, so the service is created first.
    commands_ = std::make_unique<GlobalShortcutCommands>(*shortcuts_);
    app.state().manage<GlobalShortcuts>(shortcuts_);
}

bool GlobalShortcutService::handle_command(AppHandle&, const InvokeCall& call, const Responder& responder) {
    return commands_ && commands_->handle(call, responder);
}

}  // namespace fw
