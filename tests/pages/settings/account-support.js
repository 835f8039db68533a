// The settings page's Account & Sync and About tabs, loaded whole and answered from the recorded contracts: the
// preference tabs' own answers (so the load sequence reaches these tabs quickly) and helpers that act on the page.
import { vi } from 'vitest';

import { loadPage } from '../kit/page-loader.js';
import { CONTRACT_NOW_SECONDS, answerOf, notBuiltAnswers } from '../support/account-contracts.js';

export const RUNNING_VERSION = '0.19.74';

// The preference tabs' own answers, so that the load sequence reaches the account and about tabs quickly.
export const SHELL_ANSWERS = {
  get_settings: { language: '', hotkey: 'Shift+CmdOrCtrl+V', max_clips: 500, ignored_apps: [], font_size: 12 },
  save_settings: null,
  translate_get_models: [],
  translate_get_settings: { model: '', prompt: '', first_language: '', second_language: '' },
  resolve_translate_languages: { first_name: 'Auto', second_name: 'Auto' },
  'plugin:autostart|is_enabled': false,
  'plugin:autostart|enable': null,
  'plugin:autostart|disable': null,
  record_frontend_log: null,
  record_frontend_crash: null,
  open_user_guide_window: null,
  'plugin:app|version': RUNNING_VERSION,
};

// A signed-in user with sync off, nothing found by the updater yet.
export const SIGNED_IN = {
  get_auth_status: answerOf('get_auth_status', 'signed_in'),
  get_sync_status: answerOf('get_sync_status', 'off'),
  get_update_status: answerOf('get_update_status', 'start'),
};

export const setupDone = (page) => page.bridge.calls.some((call) => call.command === 'get_update_status');

export async function loadSettings(answers = {}, options = {}) {
  const page = await loadPage('settings.html', {
    answers: { ...SHELL_ANSWERS, ...notBuiltAnswers(), ...SIGNED_IN, ...answers },
    ...options,
  });
  for (let turn = 0; turn < 30 && !setupDone(page); turn++) await page.settle();
  vi.setSystemTime(CONTRACT_NOW_SECONDS * 1000);
  await page.settle();
  return page;
}

export const $ = (page, id) => page.document.getElementById(id);
export const shown = (element) => !element.hidden;
export const text = (page, id) => $(page, id).textContent.trim();
export const callCount = (page, command) => page.bridge.argsOf(command).length;

export async function click(page, id, init = {}) {
  const element = typeof id === 'string' ? $(page, id) : id;
  element.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true, ...init }));
  await page.settle();
}

export async function type(page, id, value) {
  $(page, id).value = value;
  await page.settle();
}

export async function key(page, target, init) {
  target.dispatchEvent(new page.window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  await page.settle();
}

export async function emit(page, event, payload) {
  page.bridge.emit(event, payload);
  await page.settle();
}

export const translationLocked = (page) => $(page, 'translationArea').classList.contains('locked');
export const visibleSyncPanels = (page) =>
  ['syncNotSignedIn', 'syncOff', 'syncSetup', 'syncActive', 'syncUnlock', 'syncReset'].filter((id) => !$(page, id).hidden);
export const syncSwitch = (page) => ({
  on: $(page, 'syncToggle').getAttribute('aria-checked') === 'true',
  disabled: $(page, 'syncToggle').disabled,
});

// The value of a recorded successful answer.
export function payloadOrAnswer(command, name) {
  const answer = answerOf(command, name);
  if (answer.kind !== 'ok') throw new Error(`${command}/${name} is not a success`);
  return answer.value;
}
