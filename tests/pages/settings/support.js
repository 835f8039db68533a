// The settings page loaded whole into a fresh document, answered by the kit's bridge double: the stored settings,
// the translation settings and models, and helpers that act on the page as the user does.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { loadPage, ok } from '../kit/page-loader.js';

export const STORED = {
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
export const MODELS = [
  { id: 'half', name: 'Half', provider: 'a', cost_multiplier: 0.5 },
  { id: 'one', name: 'One', provider: 'a', cost_multiplier: 1 },
  { id: 'big', name: 'Big', provider: 'b', cost_multiplier: 2.4 },
];
export const TRANSLATION = {
  model: 'one',
  prompt: 'Translate {{first_language}}',
  first_language: 'de-DE',
  second_language: '',
  selection_hotkey: 'CmdOrCtrl+Alt+T',
  silent_hotkey: '',
};
export const STORED_PAYLOAD = {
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

export function answers(overrides = {}) {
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
export const TRANSLATE_OK = ok(TRANSLATION);

export const initDone = (page) =>
  page.bridge.argsOf('record_frontend_log').some((args) => args.message === 'init complete');

export async function loadSettings({ answers: overrides, ...options } = {}) {
  const page = await loadPage('settings.html', { answers: answers(overrides), ...options });
  for (let turn = 0; turn < 20 && !initDone(page); turn++) await page.settle();
  await page.settle();
  return page;
}

export const $ = (page, selector) => page.document.querySelector(selector);
export const saves = (page) => page.bridge.argsOf('save_settings');
export const consoleText = (page) => page.console.map((line) => line.text);

export function fire(page, target, type, init = {}) {
  const { window } = page;
  const Kind = type.startsWith('key') ? window.KeyboardEvent : type.startsWith('mouse') || type === 'click' ? window.MouseEvent : window.Event;
  const event = new Kind(type, { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

export async function change(page, element, value) {
  element.value = value;
  fire(page, element, 'change');
  await page.settle();
}

// The confirm dialog as the user sees it; answering clicks one of its buttons.
export function dialog(page) {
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

export async function capture(page, name, presses) {
  const field = $(page, `#hotkey-${name}`);
  field.click();
  field.focus();
  const events = presses.map((press) => fire(page, field, 'keydown', press));
  await page.settle();
  return { field, events };
}

// The built-in prompt as the C++ settings header spells it.
export function cppDefaultPrompt() {
  const header = readFileSync(fileURLToPath(new URL('../../../src/settings/settings.hpp', import.meta.url)), 'utf8');
  const declaration = header.match(/default_translate_prompt\s*=([\s\S]*?);/)[1];
  return Array.from(declaration.matchAll(/"((?:[^"\\]|\\.)*)"/g), ([, literal]) =>
    literal.replace(/\\(u[0-9a-fA-F]{4}|n|"|\\)/g, (whole, escape) =>
      escape === 'n' ? '\n' : escape.startsWith('u') ? String.fromCharCode(Number.parseInt(escape.slice(1), 16)) : escape
    )
  ).join('');
}
