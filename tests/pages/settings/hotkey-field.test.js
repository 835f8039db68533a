// The hotkey field: capturing a combination, its ✕ and ↺ buttons, and what an abandoned capture shows.
import { describe, expect, it } from 'vitest';
import { $, capture, fire, loadSettings, saves, STORED, STORED_PAYLOAD, TRANSLATION } from './support.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('settings page, hotkey fields', { timeout: 20000 }, () => {
  it.each([
    { name: 'screenshot', payload: 'screenshotHotkey', presses: [{ key: 'Shift', shiftKey: true }, { key: 'a', shiftKey: true }], value: 'Shift+A', shown: 'Shift + A' },
    { name: 'panel', payload: 'hotkey', presses: [{ key: 'k', ctrlKey: true, metaKey: true }], value: 'CmdOrCtrl+K', shown: 'Ctrl + K' },
    { name: 'panel', payload: 'hotkey', presses: [{ key: 'k', metaKey: true }], value: 'CmdOrCtrl+K', shown: 'Cmd + K', platform: 'MacIntel' },
    { name: 'recording', payload: 'recordingHotkey', presses: [{ key: 'Escape' }], value: 'Escape', shown: 'Escape' },
    { name: 'translateSilent', payload: 'translateSilentHotkey', presses: [{ key: 'Control', ctrlKey: true }, { key: 'F5', ctrlKey: true, shiftKey: true }], value: 'CmdOrCtrl+Shift+F5', shown: 'Ctrl + Shift + F5' },
    { name: 'scrollCapture', payload: 'scrollCaptureHotkey', presses: [{ key: 'ArrowUp', altKey: true }], value: 'Alt+ArrowUp', shown: 'Alt + ArrowUp' },
  ])('captures $presses in the $name field as $value', async ({ name, payload, presses, value, shown, platform }) => {
    const page = await loadSettings(platform ? { platform } : {});
    const { field, events } = await capture(page, name, presses);
    expect(events.every((event) => event.defaultPrevented)).toBe(true);
    expect(field.textContent).toBe(shown);
    expect(field.classList.contains('capturing')).toBe(false);
    expect(saves(page)).toEqual([{ ...STORED_PAYLOAD, [payload]: value }]);
    expect(page.bridge.argsOf('plugin:autostart|disable')).toHaveLength(1);
  });

  it('keeps capturing while only modifiers are held, and re-reads the stored value when the field loses focus', async () => {
    const page = await loadSettings();
    const { field } = await capture(page, 'screenshot', [{ key: 'Shift', shiftKey: true }, { key: 'Meta', metaKey: true }]);
    expect(field.classList.contains('capturing')).toBe(true);
    expect(field.textContent).toBe('Press a key combination...');
    expect(saves(page)).toEqual([]);

    page.bridge.answer('get_settings', { ...STORED, screenshot_hotkey: 'Alt+P' });
    field.blur();
    await page.settle();
    expect(field.textContent).toBe('Alt + P');
    expect(saves(page)).toEqual([{ ...STORED_PAYLOAD, screenshotHotkey: 'Alt+P' }]);

    const translation = await capture(page, 'translateSelection', [{ key: 'Alt', altKey: true }]);
    page.bridge.answer('translate_get_settings', { ...TRANSLATION, selection_hotkey: '' });
    translation.field.blur();
    await page.settle();
    expect(translation.field.textContent).toBe('Disabled');
    expect(saves(page).at(-1)).toEqual({ ...STORED_PAYLOAD, screenshotHotkey: 'Alt+P', translateSelectionHotkey: '' });
  });

  it.each([
    ['panel', 'hotkey', 'Shift+CmdOrCtrl+V', 'Shift + Ctrl + V'],
    ['screenshot', 'screenshotHotkey', 'Shift+CmdOrCtrl+A', 'Shift + Ctrl + A'],
    ['recording', 'recordingHotkey', 'Shift+CmdOrCtrl+R', 'Shift + Ctrl + R'],
    ['scrollCapture', 'scrollCaptureHotkey', 'Shift+CmdOrCtrl+S', 'Shift + Ctrl + S'],
    ['translateSelection', 'translateSelectionHotkey', '', 'Disabled'],
    ['translateSilent', 'translateSilentHotkey', '', 'Disabled'],
  ])('✕ and ↺ on the %s field save on mouse-down and end the capture', async (name, payload, fallback, shown) => {
    const page = await loadSettings();
    const field = $(page, `#hotkey-${name}`);
    const [clear, reset] = field.parentElement.querySelectorAll('.hotkey-action');
    expect([clear.title, reset.title]).toEqual(['Disable', 'Restore default']);

    await capture(page, name, []);
    fire(page, clear, 'mousedown');
    field.blur();
    await page.settle();
    expect(field.textContent).toBe('Disabled');
    expect(field.classList.contains('disabled')).toBe(true);
    expect(saves(page)).toEqual([{ ...STORED_PAYLOAD, [payload]: '' }]);

    fire(page, reset, 'mousedown');
    fire(page, reset, 'click', { detail: 1 });
    await page.settle();
    expect(field.textContent).toBe(shown);
    expect(saves(page).slice(1)).toEqual([{ ...STORED_PAYLOAD, [payload]: fallback }]);
    // No cancelled capture re-read anything.
    expect(page.bridge.argsOf('get_settings')).toHaveLength(2);
  });

  it('shows a hotkey left to right in a right-to-left page, and its other texts in the direction of the page', async () => {
    const page = await loadSettings({ answers: { get_settings: { ...STORED, language: 'ar-EG' } } });
    const field = (name) => $(page, `#hotkey-${name}`);
    expect(page.document.documentElement.dir).toBe('rtl');
    expect([field('panel').textContent, field('panel').dir]).toEqual(['Shift + Ctrl + V', 'ltr']);
    expect(field('recording').hasAttribute('dir')).toBe(false);
    field('panel').click();
    expect(field('panel').hasAttribute('dir')).toBe(false);
  });
});
