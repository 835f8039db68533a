// The Shortcuts tab's reference list: the panel's keys as the platform's keyboard labels them, left to right.
import { describe, expect, it } from 'vitest';
import { loadSettings } from './support.js';

const caps = (page) =>
  Array.from(page.document.querySelectorAll('#panel-shortcuts .reference .keys:not([data-i18n])'), (keys) => [keys.textContent, keys.dir]);

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('settings page, Shortcuts tab', { timeout: 20000 }, () => {
  it.each([
    ['Linux x86_64', ['Ctrl+Shift+V', 'Enter', 'Ctrl+C', '1-9', '← →', 'Home / End', 'Ctrl+P', 'Backspace', 'Tab', 'Esc']],
    ['MacIntel', ['⇧⌘V', 'Enter', '⌘C', '1-9', '← →', 'Home / End', '⌘P', '⌫', 'Tab', 'Esc']],
  ])('on %s names the keys %j, each read left to right', async (platform, keys) => {
    const page = await loadSettings({ platform, answers: { get_settings: { language: 'he-IL', hotkey: '', max_clips: 500 } } });
    expect(page.document.documentElement.dir).toBe('rtl');
    expect(caps(page)).toEqual(keys.map((text) => [text, 'ltr']));
  });
});
