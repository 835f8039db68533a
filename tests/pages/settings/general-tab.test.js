// The General tab: history limit, interface language, the behaviour switches, clip text size and theme.
import { describe, expect, it } from 'vitest';
import { $, answers, change, consoleText, dialog, fire, loadSettings, saves, STORED, STORED_PAYLOAD } from './support.js';
import { fail, ok, pending } from '../kit/page-loader.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('settings page, General tab', { timeout: 20000 }, () => {
  it.each([
    { stored: 500, typed: '0', asks: false, saved: null, shows: '0' },
    { stored: 500, typed: '', asks: false, saved: null, shows: '' },
    { stored: 1000, typed: '0', asks: true, confirm: true, saved: 500, shows: '0' },
    { stored: 1000, typed: '', asks: true, confirm: false, saved: null, shows: '1000' },
    { stored: 500, typed: '100', asks: true, confirm: false, saved: null, shows: '500' },
    { stored: 500, typed: '100', asks: true, confirm: true, saved: 100, shows: '100' },
    { stored: 500, typed: '2000', asks: false, saved: 2000, shows: '2000' },
    { stored: 500, typed: '20000', asks: false, saved: 20000, shows: '20000' },
  ])('history limit $stored → "$typed"', async ({ stored, typed, asks, confirm, saved, shows }) => {
    const page = await loadSettings({ answers: { get_settings: { ...STORED, max_clips: stored } } });
    const ask = dialog(page);
    await change(page, $(page, '#maxClips'), typed);
    expect(ask.open()).toBe(asks);
    if (asks) {
      expect(ask.title()).toBe('Reduce clipboard history?');
      expect($(page, '#confirmAccept').textContent).toBe('Confirm');
      await ask.answer(confirm);
    }
    expect(saves(page).map((args) => args.maxClips)).toEqual(saved === null ? [] : [saved]);
    expect($(page, '#maxClips').value).toBe(shows);
  });

  it('rolls the history limit back when its save fails', async () => {
    const page = await loadSettings({ answers: { save_settings: [fail('disk full'), ok(null)] } });
    await change(page, $(page, '#maxClips'), '800');
    expect($(page, '#maxClips').value).toBe('500');
    expect(consoleText(page)).toContain('Failed to persist settings: disk full');
    await change(page, $(page, '#maxClips'), '500');
    expect(saves(page).map((args) => args.maxClips)).toEqual([800]);
    await change(page, $(page, '#ignoredApps'), 'x');
    expect(saves(page).at(-1).maxClips).toBe(500);
  });

  it('switches the interface language: local storage, a save with the language, then a reload', async () => {
    const page = await loadSettings({ answers: { save_settings: [ok(null), fail('busy')] } });
    await change(page, $(page, '#languageSelect'), 'de-DE');
    expect(page.window.localStorage.getItem('larkspurnote-locale')).toBe('de-DE');
    // The list's own save and the general save of the same change both reach the back end.
    expect(saves(page)).toContainEqual({ ...STORED_PAYLOAD, language: 'de-DE' });
    expect(saves(page)).toHaveLength(2);
    expect(page.navigations).toBe(1);

    const failing = await loadSettings({ answers: { save_settings: fail('busy') }, storage: { 'larkspurnote-locale': 'de-DE' } });
    expect($(failing, '#languageSelect').value).toBe('system');
    await change(failing, $(failing, '#languageSelect'), 'ja-JP');
    expect(consoleText(failing)).toContain('save_settings (language switch) failed: busy');
    expect(failing.navigations).toBe(1);
  });

  it('saves the switches: launch at login with the autostart call, the other two without', async () => {
    const page = await loadSettings({ answers: { 'plugin:autostart|is_enabled': true, save_settings: [ok(null), ok(null), fail('nope')] } });
    expect($(page, '#launchAtLogin').getAttribute('aria-checked')).toBe('true');
    $(page, '#launchAtLogin').click();
    await page.settle();
    $(page, '#showOnCopy').click();
    await page.settle();
    $(page, '#trayOnly').click();
    await page.settle();
    expect(saves(page).map(({ trayOnly, showOnCopy }) => [trayOnly, showOnCopy])).toEqual([[true, false], [true, true], [false, true]]);
    expect(page.bridge.calls.filter((call) => call.command.startsWith('plugin:autostart|') && !call.command.endsWith('is_enabled')).map((call) => call.command)).toEqual(['plugin:autostart|disable']);
    expect(consoleText(page)).toContain('Failed to persist Background Mode: nope');
  });

  it('applies the theme from its buttons and from other windows, and never sends it to the back end', async () => {
    const page = await loadSettings({ media: { '(prefers-color-scheme: dark)': true } });
    const theme = () => page.document.documentElement.getAttribute('data-theme');
    const marked = () => Array.from(page.document.querySelectorAll('[data-theme-choice].active'), (b) => b.dataset.themeChoice);
    expect([theme(), marked()]).toEqual(['dark', ['system']]);
    $(page, '[data-theme-choice="light"]').click();
    expect([theme(), marked(), page.window.localStorage.getItem('larkspurnote-theme')]).toEqual(['light', ['light'], 'light']);
    for (const [value, expected] of [['dark', 'dark'], ['', 'dark'], ['system', 'dark'], ['light', 'light']]) {
      await page.storageFromOtherWindow('larkspurnote-theme', value);
      expect(theme(), value).toBe(expected);
    }
    $(page, '[data-theme-choice="system"]').click();
    page.media.set('(prefers-color-scheme: dark)', false);
    expect(theme()).toBe('light');
    await page.settle();
    expect(saves(page)).toEqual([]);
  });

  it('follows the text size slider and saves on release', async () => {
    const page = await loadSettings();
    const slider = $(page, '#fontSize');
    slider.value = '18';
    fire(page, slider, 'input');
    expect($(page, '#fontSizeLabel').textContent).toBe('Clip Text Size (18px)');
    expect(saves(page)).toEqual([]);
    fire(page, slider, 'change');
    await page.settle();
    expect(saves(page).at(-1).fontSize).toBe(18);
  });

  it('mirrors only a saved language for the other windows, and starts over either way', async () => {
    const page = await loadSettings({ answers: { save_settings: fail('disk full') }, storage: { 'larkspurnote-locale': 'fr-FR' } });
    await change(page, $(page, '#languageSelect'), 'ja-JP');
    expect(page.window.localStorage.getItem('larkspurnote-locale')).toBe('fr-FR');
    expect(page.navigations).toBe(1);
  });

  it('mirrors its own new language before it starts over, also when the application announces it first', async () => {
    const page = await loadSettings({ answers: { save_settings: [pending(), ok(null)] } });
    await change(page, $(page, '#languageSelect'), 'de-DE');
    page.bridge.emit('language-changed', 'de-DE');
    await page.settle();
    expect(page.navigations).toBe(0);
    page.bridge.pending('save_settings')[0].resolve(null);
    await page.settle();
    expect([page.window.localStorage.getItem('larkspurnote-locale'), page.navigations]).toEqual(['de-DE', 1]);
  });
});
