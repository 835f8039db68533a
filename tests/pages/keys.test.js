// Key caps as each platform's keyboard labels them.
import { describe, expect, it } from 'vitest';
import { hotkeyFieldText, isMacPlatform, isolatedLtr, shortcutText } from '../../frontend/public/keys.js';

describe('key caps', () => {
  it.each([
    ['Shift+CmdOrCtrl+V', 'Ctrl+Shift+V', '⇧⌘V'],
    ['CmdOrCtrl+Shift+V', 'Ctrl+Shift+V', '⇧⌘V'],
    ['CmdOrCtrl+C', 'Ctrl+C', '⌘C'],
    ['Alt+Shift+CmdOrCtrl+F5', 'Ctrl+Alt+Shift+F5', '⌥⇧⌘F5'],
    ['Ctrl+Alt+T', 'Ctrl+Alt+T', '⌃⌥T'],
    ['Backspace', 'Backspace', '⌫'],
    ['Escape', 'Esc', 'Esc'],
    ['Tab', 'Tab', 'Tab'],
  ])('%s reads %s elsewhere and %s on a Mac', (hotkey, other, mac) => {
    expect([shortcutText(hotkey, false), shortcutText(hotkey, true)]).toEqual([other, mac]);
  });

  it('names a hotkey field in the order written', () => {
    expect([hotkeyFieldText('Shift+CmdOrCtrl+V', false), hotkeyFieldText('CmdOrCtrl+K', true)]).toEqual(['Shift + Ctrl + V', 'Cmd + K']);
  });

  it.each([
    [{ platform: 'Linux x86_64' }, false],
    [{ platform: 'MacIntel' }, true],
    [{ platform: '', userAgent: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)' }, true],
    [{ platform: '', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' }, false],
    [undefined, false],
  ])('the navigator %j is a Mac: %s', (navigator, mac) => {
    expect(isMacPlatform(navigator)).toBe(mac);
  });

  it('isolates key caps inside a sentence', () => {
    expect(isolatedLtr('⇧⌘V')).toBe('\u2066⇧⌘V\u2069');
  });
});
