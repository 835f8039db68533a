// The Shortcuts tab: the four capture hotkey fields and the reference list of the panel's keys, whose caps follow
// the platform (⇧⌘V on a Mac, Ctrl+Shift+V elsewhere).
import { shortcutText } from '../keys.js';

// Every hotkey field of the page: the save-payload key, where an abandoned capture re-reads the stored value, and
// what ↺ restores.
export const HOTKEY_FIELDS = [
  { name: 'panel', source: 'get_settings', key: 'hotkey', fallback: 'Shift+CmdOrCtrl+V' },
  { name: 'screenshot', source: 'get_settings', key: 'screenshot_hotkey', fallback: 'Shift+CmdOrCtrl+A' },
  { name: 'recording', source: 'get_settings', key: 'recording_hotkey', fallback: 'Shift+CmdOrCtrl+R' },
  { name: 'scrollCapture', source: 'get_settings', key: 'scroll_capture_hotkey', fallback: 'Shift+CmdOrCtrl+S' },
  { name: 'translateSelection', source: 'translate_get_settings', key: 'selection_hotkey', fallback: '' },
  { name: 'translateSilent', source: 'translate_get_settings', key: 'silent_hotkey', fallback: '' },
];
const CAPTURE_FIELDS = ['panel', 'screenshot', 'recording', 'scrollCapture'];

// The reference list's key caps: each element names its shortcut in data-shortcut.
export function showKeyCaps(root = document) {
  for (const caps of root.querySelectorAll('[data-shortcut]')) caps.textContent = shortcutText(caps.dataset.shortcut);
}

// The capture hotkeys of a settings answer.
export function showShortcuts(hotkeys, settings) {
  for (const name of CAPTURE_FIELDS) {
    const { key } = HOTKEY_FIELDS.find((field) => field.name === name);
    hotkeys.show(name, settings[key]);
  }
}
