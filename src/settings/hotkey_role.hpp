#pragma once
// The six global hotkeys the settings hold a text for. The settings name the one whose text changed, the hotkey
// layer registers each, and app/ gives each its action, so the names live in the lowest of the three.
namespace larkspurnote {

enum class HotkeyRole { Panel, Screenshot, Recording, ScrollCapture, TranslateSelection, TranslateSilent };

}  // namespace larkspurnote
