import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { PUBLIC_DIR, fail, loadPage, ok, pending } from './kit/page-loader.js';

const STORED = {
  language: '',
  hotkey: 'Shift+CmdOrCtrl+V',
  screenshot_hotkey: 'Shift+CmdOrCtrl+A',
  recording_hotkey: '',
  scroll_capture_hotkey: 'Shift+CmdOrCtrl+S',
  max_clips: 500,
  ignored_apps: ['KeePassXC', 'Bitwarden'],
  font_size: 14,
  tray_only: true,
  show_on_copy: false,
};
const MODELS = [
  { id: 'half', name: 'Half', provider: 'a', cost_multiplier: 0.5 },
  { id: 'one', name: 'One', provider: 'a', cost_multiplier: 1 },
  { id: 'big', name: 'Big', provider: 'b', cost_multiplier: 2.4 },
];
const TRANSLATION = {
  model: 'one',
  prompt: 'Translate {{first_language}}',
  first_language: 'de-DE',
  second_language: '',
  selection_hotkey: 'CmdOrCtrl+Alt+T',
  silent_hotkey: '',
};
const STORED_PAYLOAD = {
  hotkey: 'Shift+CmdOrCtrl+V',
  maxClips: 500,
  ignoredApps: ['KeePassXC', 'Bitwarden'],
  fontSize: 14,
  screenshotHotkey: 'Shift+CmdOrCtrl+A',
  recordingHotkey: '',
  scrollCaptureHotkey: 'Shift+CmdOrCtrl+S',
  trayOnly: true,
  showOnCopy: false,
  translateModel: 'one',
  translatePrompt: 'Translate {{first_language}}',
  translateFirstLanguage: 'de-DE',
  translateSecondLanguage: 'auto',
  translateSelectionHotkey: 'CmdOrCtrl+Alt+T',
  translateSilentHotkey: '',
};

function answers(overrides = {}) {
  return {
    get_settings: STORED,
    save_settings: ok(null),
    translate_get_models: ok(MODELS),
    translate_get_settings: TRANSLATE_OK,
    resolve_translate_languages: { first_locale: 'de-DE', second_locale: 'en-US', first_name: 'German', second_name: 'English' },
    'plugin:autostart|is_enabled': false,
    'plugin:autostart|enable': null,
    'plugin:autostart|disable': null,
    record_frontend_log: null,
    ...overrides,
  };
}
const TRANSLATE_OK = ok(TRANSLATION);

const initDone = (page) =>
  page.bridge.argsOf('record_frontend_log').some((args) => args.message === 'init complete');

async function loadSettings({ answers: overrides, ...options } = {}) {
  const page = await loadPage('settings.html', { answers: answers(overrides), ...options });
  for (let turn = 0; turn < 20 && !initDone(page); turn++) await page.settle();
  await page.settle();
  return page;
}

const $ = (page, selector) => page.document.querySelector(selector);
const saves = (page) => page.bridge.argsOf('save_settings');
const consoleText = (page) => page.console.map((line) => line.text);

function fire(page, target, type, init = {}) {
  const { window } = page;
  const Kind = type.startsWith('key') ? window.KeyboardEvent : type.startsWith('mouse') || type === 'click' ? window.MouseEvent : window.Event;
  const event = new Kind(type, { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

async function change(page, element, value) {
  element.value = value;
  fire(page, element, 'change');
  await page.settle();
}

// The confirm dialog as the user sees it; answering clicks one of its buttons.
function dialog(page) {
  const backdrop = $(page, '#confirmDialog');
  return {
    open: () => !backdrop.hidden,
    title: () => $(page, '#confirmTitle').textContent,
    async answer(yes) {
      $(page, yes ? '#confirmAccept' : '#confirmCancel').click();
      await page.settle();
    },
  };
}

async function capture(page, name, presses) {
  const field = $(page, `#hotkey-${name}`);
  field.click();
  field.focus();
  const events = presses.map((press) => fire(page, field, 'keydown', press));
  await page.settle();
  return { field, events };
}

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('settings page', { timeout: 20000 }, () => {
  it('carries log.js first, one classic and one module inline script, one style element and no inline handlers', () => {
    const html = readFileSync(`${PUBLIC_DIR}/settings.html`, 'utf8');
    const scripts = Array.from(html.matchAll(/<script([^>]*)>/g), ([, attributes]) => attributes.trim());
    expect(scripts).toEqual(['src="./log.js"', '', 'type="module"']);
    expect(html.match(/<style[\s>]/g)).toHaveLength(1);
    expect(html).not.toMatch(/\son[a-z]+\s*=/i);
    expect(html).toMatch(/import \{[^}]*\} from '\.\/i18n\.js';/);
  });

  it('loads every control in order and logs each step', async () => {
    const page = await loadSettings({ storage: { 'larkspurnote-theme': 'dark' } });
    expect(page.errors).toEqual([]);
    expect(page.bridge.argsOf('record_frontend_log').map((args) => [args.level, args.target, args.message])).toEqual(
      ['api ready', 'get_settings:1 start', 'get_settings:1 done', 'get_settings:2 start', 'get_settings:2 done',
        'translate_get_models start', 'translate_get_models done', 'translate_get_settings start',
        'translate_get_settings done', 'autostart:is_enabled start', 'autostart:is_enabled done', 'init complete',
      ].map((message) => ['info', 'settings.init', message])
    );
    const options = (select) => Array.from($(page, select).options, (option) => [option.value, option.textContent]);
    expect(options('#languageSelect').slice(0, 3)).toEqual([['system', 'System default'], ['en-US', 'English'], ['zh-CN', '简体中文']]);
    expect(options('#languageSelect')).toHaveLength(20);
    expect($(page, '#languageSelect').value).toBe('system');
    expect(options('#translateModel')).toEqual([['half', 'Half  ·  0.5x'], ['one', 'One  ·  1x'], ['big', 'Big  ·  2x']]);
    expect($(page, '#translateModel').value).toBe('one');
    expect(options('#firstLanguage')[0]).toEqual(['auto', 'Auto']);
    expect([$(page, '#firstLanguage').value, $(page, '#secondLanguage').value]).toEqual(['de-DE', 'auto']);
    expect(page.bridge.argsOf('resolve_translate_languages')).toEqual([{ first: 'de-DE', second: 'auto' }]);
    expect([$(page, '#firstLanguageChip').textContent, $(page, '#secondLanguageChip').textContent]).toEqual(['German', 'English']);
    expect($(page, '#maxClips').value).toBe('500');
    expect($(page, '#ignoredApps').value).toBe('KeePassXC, Bitwarden');
    expect($(page, '#fontSizeLabel').textContent).toBe('Clip Text Size (14px)');
    expect(['launchAtLogin', 'trayOnly', 'showOnCopy'].map((id) => $(page, `#${id}`).getAttribute('aria-checked'))).toEqual(['false', 'true', 'false']);
    const shown = (name) => [$(page, `#hotkey-${name}`).textContent, $(page, `#hotkey-${name}`).classList.contains('disabled')];
    expect(shown('panel')).toEqual(['Shift + Ctrl + V', false]);
    expect(shown('recording')).toEqual(['Disabled', true]);
    expect(shown('translateSelection')).toEqual(['Ctrl + Alt + T', false]);
    expect(page.document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect($(page, '#appVersion').textContent).toBe('Larkspurnote');
    expect(saves(page)).toEqual([]);
  });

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

  it('saves nothing before the load sequence ends', async () => {
    const page = await loadSettings({ answers: { translate_get_settings: pending() } });
    expect(initDone(page)).toBe(false);
    await change(page, $(page, '#ignoredApps'), 'a, b');
    await change(page, $(page, '#maxClips'), '2000');
    $(page, '#trayOnly').click();
    $(page, '#launchAtLogin').click();
    await capture(page, 'panel', [{ key: 'x', ctrlKey: true }]);
    await page.settle();
    expect(saves(page)).toEqual([]);

    page.bridge.pending('translate_get_settings')[0].resolve(TRANSLATION);
    for (let turn = 0; turn < 10 && !initDone(page); turn++) await page.settle();
    expect(saves(page)).toEqual([]);
    await change(page, $(page, '#ignoredApps'), ' a , ,b ');
    expect(saves(page)).toEqual([{ ...STORED_PAYLOAD, ignoredApps: ['a', 'b'] }]);
  });

  it.each([
    {
      failing: 'get_settings',
      saved: null,
      reason: 'Failed to persist settings: the stored settings could not be read; saving now would replace them with the defaults',
    },
    { failing: 'translate_get_models', saved: (({ translateModel, ...rest }) => rest)(STORED_PAYLOAD) },
    {
      failing: 'translate_get_settings',
      saved: (({ translateModel, translatePrompt, translateFirstLanguage, translateSecondLanguage, translateSelectionHotkey, translateSilentHotkey, ...rest }) => rest)(STORED_PAYLOAD),
    },
  ])('after $failing fails a save leaves out what it would have filled', async ({ failing, saved, reason }) => {
    // A failed first read leaves the language to local storage; a failed second read keeps the first-drawn values.
    const script = failing === 'get_settings' ? [ok(STORED), fail('settings locked')] : fail(`not implemented: ${failing}`);
    const page = await loadSettings({ answers: { [failing]: script } });
    expect(initDone(page)).toBe(true);
    await change(page, $(page, '#ignoredApps'), 'KeePassXC, Bitwarden');
    expect(saves(page)).toEqual(saved === null ? [] : [saved]);
    if (reason) {
      expect(consoleText(page)).toContain(reason);
      expect($(page, '#maxClips').value).toBe('500');
      expect($(page, '#hotkey-recording').textContent).toBe('Shift + Ctrl + R');
    }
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

  it('takes the language from local storage when the first read fails', async () => {
    const page = await loadSettings({ answers: { get_settings: [fail('x'), ok(STORED)] }, storage: { 'larkspurnote-locale': 'fr-FR' } });
    expect($(page, '#languageSelect').value).toBe('fr-FR');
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

  it('follows the text size slider and saves on release; the reset button restores the built-in prompt', async () => {
    const page = await loadSettings();
    const slider = $(page, '#fontSize');
    slider.value = '18';
    fire(page, slider, 'input');
    expect($(page, '#fontSizeLabel').textContent).toBe('Clip Text Size (18px)');
    expect(saves(page)).toEqual([]);
    fire(page, slider, 'change');
    await page.settle();
    expect(saves(page).at(-1).fontSize).toBe(18);

    $(page, '#resetPrompt').click();
    await page.settle();
    expect(saves(page).at(-1).translatePrompt).toBe(cppDefaultPrompt());
  });

  it('shows the built-in prompt, the same text the back end holds, when none is stored', async () => {
    const page = await loadSettings({ answers: { translate_get_settings: { ...TRANSLATION, prompt: '' } } });
    expect($(page, '#translatePrompt').value).toBe(cppDefaultPrompt());
  });

  it('refreshes the language chips on a change and keeps them when that fails', async () => {
    const page = await loadSettings({
      answers: { resolve_translate_languages: [{ first_name: 'German', second_name: 'English' }, { first_name: 'Thai', second_name: 'English' }, fail('x')] },
    });
    await change(page, $(page, '#firstLanguage'), 'th-TH');
    expect(page.bridge.argsOf('resolve_translate_languages').at(-1)).toEqual({ first: 'th-TH', second: 'auto' });
    expect($(page, '#firstLanguageChip').textContent).toBe('Thai');
    await change(page, $(page, '#secondLanguage'), 'ko-KR');
    expect([$(page, '#firstLanguageChip').textContent, $(page, '#secondLanguageChip').textContent]).toEqual(['Thai', 'English']);
    expect(saves(page).map((args) => [args.translateFirstLanguage, args.translateSecondLanguage])).toEqual([['th-TH', 'auto'], ['th-TH', 'ko-KR']]);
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

  it('moves focus and panel together with the arrow keys, Home and End', async () => {
    const page = await loadSettings();
    const visible = () => Array.from(page.document.querySelectorAll('.panel')).filter((p) => !p.hidden).map((p) => p.dataset.panel);
    const tab = (name) => $(page, `[role="tab"][data-panel="${name}"]`);
    expect(visible()).toEqual(['general']);
    for (const [from, key, to] of [
      ['general', 'ArrowUp', 'about'], ['about', 'ArrowDown', 'general'], ['general', 'ArrowDown', 'account'],
      ['account', 'End', 'about'], ['about', 'Home', 'general'],
    ]) {
      tab(from).focus();
      const event = fire(page, tab(from), 'keydown', { key });
      expect([page.document.activeElement.dataset.panel, visible(), event.defaultPrevented], `${from} ${key}`).toEqual([to, [to], true]);
    }
    tab('data').click();
    expect(visible()).toEqual(['data']);
    expect(page.scrolls.at(-1)).toMatchObject({ target: $(page, '#panelArea'), method: 'scrollTo', args: [{ top: 0 }] });
  });

  it('toggles the sync card on the eighth click within 3 s of each other', async () => {
    const page = await loadSettings();
    let card = $(page, '#syncSection');
    if (!card) {
      $(page, '#panel-account').insertAdjacentHTML('beforeend', '<div id="syncSection" hidden></div>');
      card = $(page, '#syncSection');
    }
    expect(card.hidden).toBe(true);
    const label = $(page, '#appVersion');
    const clicks = async (count, gap = 2900) => {
      for (let i = 0; i < count; i++) {
        label.click();
        await page.advance(gap);
      }
    };
    await clicks(7);
    expect(card.hidden).toBe(true);
    await clicks(1);
    expect(card.hidden).toBe(false);
    await clicks(7);
    await page.advance(200);
    await clicks(1);
    expect(card.hidden).toBe(false);
    await clicks(7);
    expect(card.hidden).toBe(true);
  });

  it('answers a second confirm request no and keeps the first dialog', async () => {
    const page = await loadSettings({ answers: { clear_all_clips: 'Deleted 3 clips' } });
    const ask = dialog(page);
    $(page, '#clearAllButton').click();
    await page.settle();
    expect([ask.open(), ask.title(), page.document.activeElement.id]).toEqual([true, 'Clear All Data', 'confirmAccept']);
    $(page, '#clearCacheButton').click();
    await page.settle();
    expect(ask.title()).toBe('Clear All Data');
    expect(page.bridge.argsOf('clear_recordings_cache')).toEqual([]);
    await ask.answer(true);
    expect(page.bridge.argsOf('clear_all_clips')).toEqual([{}]);

    for (const dismiss of [() => fire(page, page.document.activeElement, 'keydown', { key: 'Escape' }), () => $(page, '#confirmDialog').click()]) {
      $(page, '#clearAllButton').click();
      await page.settle();
      dismiss();
      await page.settle();
      expect(ask.open()).toBe(false);
    }
    expect(page.bridge.argsOf('clear_all_clips')).toHaveLength(1);
  });

  it.each([
    { button: 'exportButton', command: 'export_history_to_file', answer: ok('/home/u/export.json'), text: '/home/u/export.json', kind: 'success', idle: 'Export JSON' },
    { button: 'exportButton', command: 'export_history_to_file', answer: fail('disk full'), text: 'Export failed: disk full', kind: 'error', idle: 'Export JSON' },
    { button: 'importButton', command: 'import_history', answer: ok(3), text: 'Imported 3 clips', kind: 'success', idle: 'Import JSON' },
    { button: 'importButton', command: 'import_history', answer: fail('not a history file'), text: 'Import failed: not a history file', kind: 'error', idle: 'Import JSON' },
    { button: 'clearCacheButton', command: 'clear_recordings_cache', answer: ok('Cleared 2 files (1.5 MB)'), text: 'Cleared 2 files (1.5 MB)', kind: 'success', idle: 'Clear Cache', confirm: true },
    { button: 'clearCacheButton', command: 'clear_recordings_cache', answer: fail('not implemented: clear_recordings_cache'), text: 'Failed: not implemented: clear_recordings_cache', kind: 'error', idle: 'Clear Cache', confirm: true },
    { button: 'clearAllButton', command: 'clear_all_clips', answer: ok('Deleted 9 clips'), text: 'Deleted 9 clips', kind: 'success', idle: 'Clear All Data', confirm: true },
  ])('$button with $answer.kind shows "$text"', async ({ button, command, answer, text, kind, idle, confirm }) => {
    const page = await loadSettings({ answers: { [command]: pending() } });
    const element = $(page, `#${button}`);
    if (button === 'importButton') {
      const chooser = $(page, '#importFile');
      let opened = 0;
      chooser.addEventListener('click', () => (opened += 1));
      element.click();
      expect([opened, chooser.accept]).toEqual([1, '.json']);
      Object.defineProperty(chooser, 'files', { configurable: true, value: [] });
      fire(page, chooser, 'change');
      await page.settle();
      expect(page.bridge.argsOf(command)).toEqual([]);
      Object.defineProperty(chooser, 'files', { configurable: true, value: [{ name: 'h.json', text: async () => '{"clips":[]}' }] });
      fire(page, chooser, 'change');
    } else {
      element.click();
    }
    await page.settle();
    if (confirm) {
      expect($(page, '#confirmAccept').textContent).toBe(idle);
      await dialog(page).answer(true);
    }
    expect([element.disabled, element.textContent]).toEqual([true, { exportButton: 'Exporting...', importButton: 'Importing...' }[button] ?? 'Clearing...']);
    expect(page.bridge.argsOf(command)).toEqual([button === 'importButton' ? { json: '{"clips":[]}' } : {}]);
    const call = page.bridge.pending(command)[0];
    if (answer.kind === 'ok') call.resolve(answer.value);
    else call.reject(answer.text);
    await page.settle();
    const result = $(page, '#dataResult');
    expect([result.textContent, result.className, element.disabled, element.textContent]).toEqual([text, kind, false, idle]);
    if (command === 'export_history_to_file' && kind === 'success') {
      result.querySelector('button').click();
      expect(page.bridge.argsOf('reveal_in_finder')).toEqual([{ path: text }]);
    }
    if (confirm && kind === 'success') {
      await page.advance(3000);
      expect(result.textContent).toBe('');
    }
    expect(saves(page)).toEqual([]);
  });

  it('locks the translation area until the sign-in state unlocks it', async () => {
    const page = await loadSettings();
    const banner = $(page, '#translationLoginBanner');
    const area = $(page, '#translationArea');
    const locked = () => [banner.hidden, area.classList.contains('locked'), area.hasAttribute('inert')];
    // Nothing has reported a sign-in in this test.
    expect(locked()).toEqual([false, true, true]);
    expect(banner.textContent.replace(/\s+/g, ' ').trim()).toBe('Login required. Sign in above to enable translation.');
  });
});

// The built-in prompt as the C++ settings header spells it.
function cppDefaultPrompt() {
  const header = readFileSync(fileURLToPath(new URL('../../src/settings/settings.hpp', import.meta.url)), 'utf8');
  const declaration = header.match(/default_translate_prompt\s*=([\s\S]*?);/)[1];
  return Array.from(declaration.matchAll(/"((?:[^"\\]|\\.)*)"/g), ([, literal]) =>
    literal.replace(/\\(u[0-9a-fA-F]{4}|n|"|\\)/g, (whole, escape) =>
      escape === 'n' ? '\n' : escape.startsWith('u') ? String.fromCharCode(Number.parseInt(escape.slice(1), 16)) : escape
    )
  ).join('');
}
