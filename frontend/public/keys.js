// Key caps as the user's keyboard labels them: a Mac keyboard has ⌘, ⌥ and ⇧; every other one Ctrl, Alt and
// Shift. Shortcuts are written as hotkey texts ("Shift+CmdOrCtrl+V"). Key caps read left to right in every
// language, so a text built here is shown in a left-to-right element, or wrapped by `isolatedLtr` inside a sentence.

export function isMacPlatform(navigator = globalThis.navigator) {
  const text = navigator?.platform || navigator?.userAgent || '';
  return /Mac|iPhone|iPad|iPod/.test(text);
}

// Modifiers in the order each platform names them, with their caps there.
const MODIFIERS = [
  { token: 'Ctrl', mac: '⌃', other: 'Ctrl', macOrder: 0, order: 0 },
  { token: 'CmdOrCtrl', mac: '⌘', other: 'Ctrl', macOrder: 3, order: 0 },
  { token: 'Alt', mac: '⌥', other: 'Alt', macOrder: 1, order: 1 },
  { token: 'Shift', mac: '⇧', other: 'Shift', macOrder: 2, order: 2 },
];
const MAC_KEYS = { Backspace: '⌫', Delete: '⌦', Enter: '↩', Escape: 'Esc' };
const OTHER_KEYS = { Escape: 'Esc' };

// A panel shortcut as printed on the keys: "⇧⌘V" on a Mac, "Ctrl+Shift+V" elsewhere.
export function shortcutText(hotkey, mac = isMacPlatform()) {
  const tokens = hotkey.split('+').filter((token) => token !== '');
  const modifiers = MODIFIERS.filter(({ token }) => tokens.includes(token))
    .sort((a, b) => (mac ? a.macOrder - b.macOrder : a.order - b.order))
    .map((modifier) => (mac ? modifier.mac : modifier.other));
  const keys = tokens.filter((token) => !MODIFIERS.some((modifier) => modifier.token === token))
    .map((key) => (mac ? MAC_KEYS : OTHER_KEYS)[key] ?? key);
  return mac ? [...new Set(modifiers), ...keys].join('') : [...new Set(modifiers), ...keys].join('+');
}

// A hotkey field's text: each token as the platform names CmdOrCtrl, joined with " + " in the order written.
export function hotkeyFieldText(hotkey, mac = isMacPlatform()) {
  return hotkey.replaceAll('CmdOrCtrl', mac ? 'Cmd' : 'Ctrl').replaceAll('+', ' + ');
}

// Text that keeps its left-to-right order inside a right-to-left sentence.
export function isolatedLtr(text) {
  return `\u2066${text}\u2069`;
}
