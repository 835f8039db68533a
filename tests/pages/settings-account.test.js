// The settings page's Account & Sync and About tabs, loaded whole, answered from the recorded contracts.
import { describe, expect, it, vi } from 'vitest';

import { fail, loadPage, ok, pending } from './kit/page-loader.js';
import {
  CONTRACT_NOW_SECONDS,
  answerOf,
  argsOf,
  contractCommands,
  notBuiltAnswers,
  payloadOf,
} from './support/account-contracts.js';

const RUNNING_VERSION = '0.19.74';

// The preference tabs' own answers, so that the load sequence reaches the account and about tabs quickly.
const SHELL_ANSWERS = {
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
const SIGNED_IN = {
  get_auth_status: answerOf('get_auth_status', 'signed_in'),
  get_sync_status: answerOf('get_sync_status', 'off'),
  get_update_status: answerOf('get_update_status', 'start'),
};

const setupDone = (page) => page.bridge.calls.some((call) => call.command === 'get_update_status');

async function loadSettings(answers = {}, options = {}) {
  const page = await loadPage('settings.html', {
    answers: { ...SHELL_ANSWERS, ...notBuiltAnswers(), ...SIGNED_IN, ...answers },
    ...options,
  });
  for (let turn = 0; turn < 30 && !setupDone(page); turn++) await page.settle();
  vi.setSystemTime(CONTRACT_NOW_SECONDS * 1000);
  await page.settle();
  return page;
}

const $ = (page, id) => page.document.getElementById(id);
const shown = (element) => !element.hidden;
const text = (page, id) => $(page, id).textContent.trim();
const callCount = (page, command) => page.bridge.argsOf(command).length;

async function click(page, id, init = {}) {
  const element = typeof id === 'string' ? $(page, id) : id;
  element.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true, cancelable: true, ...init }));
  await page.settle();
}

async function type(page, id, value) {
  $(page, id).value = value;
  await page.settle();
}

async function key(page, target, init) {
  target.dispatchEvent(new page.window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
  await page.settle();
}

async function emit(page, event, payload) {
  page.bridge.emit(event, payload);
  await page.settle();
}

const translationLocked = (page) => $(page, 'translationArea').classList.contains('locked');
const visibleSyncPanels = (page) =>
  ['syncNotSignedIn', 'syncOff', 'syncSetup', 'syncActive', 'syncUnlock', 'syncReset'].filter((id) => !$(page, id).hidden);
const syncSwitch = (page) => ({
  on: $(page, 'syncToggle').getAttribute('aria-checked') === 'true',
  disabled: $(page, 'syncToggle').disabled,
});

describe('settings page, account card', { timeout: 20000 }, () => {
  it.each([
    { status: 'signed_in', name: 'Ada <b>Lovelace</b>', email: 'ada@example.org', locked: false },
    { status: 'signed_in_without_name', name: 'grace@example.org', email: 'grace@example.org', locked: false },
    { status: 'signed_out', name: null, locked: true },
    { status: 'not_built', name: null, locked: true },
  ])('draws $status', async ({ status, name, email, locked }) => {
    const page = await loadSettings({ get_auth_status: answerOf('get_auth_status', status) });
    expect(shown($(page, 'loginOptions'))).toBe(name === null);
    expect(shown($(page, 'userRow'))).toBe(name !== null);
    if (name !== null) {
      expect(text(page, 'userName')).toBe(name);
      expect(text(page, 'userEmail')).toBe(email);
      expect($(page, 'userName').children).toHaveLength(0);
    }
    expect(translationLocked(page)).toBe(locked);
    if (status === 'not_built') {
      expect(page.console.some((line) => line.text.startsWith('Auth status error:'))).toBe(true);
    }
  });

  it('signs in through the browser: the status line and buttons follow each step', async () => {
    const page = await loadSettings({
      get_auth_status: answerOf('get_auth_status', 'signed_out'),
      auth_login: [pending(), answerOf('auth_login', 'service_refuses'), answerOf('auth_login', 'browser_fails')],
    });
    const buttons = () => Array.from(page.document.querySelectorAll('#loginOptions button'));
    const status = () => ({ text: text(page, 'loginStatus'), look: $(page, 'loginStatus').dataset.look, shown: shown($(page, 'loginStatus')) });
    expect(buttons().map((button) => button.dataset.provider)).toEqual(['google', 'apple', 'azure']);
    expect(status().shown).toBe(false);

    await click(page, buttons()[0]);
    expect(status()).toEqual({ text: 'Opening browser...', look: 'info', shown: true });
    expect(buttons().every((button) => button.disabled)).toBe(true);
    page.bridge.pending('auth_login')[0].resolve(null);
    await page.settle();
    expect(status()).toEqual({ text: 'Waiting for login in browser...', look: 'ok', shown: true });
    expect(buttons().every((button) => button.disabled)).toBe(true);

    // The account poll does not wipe the line while the browser is still open.
    await page.advance(3000);
    expect(status().text).toBe('Waiting for login in browser...');

    // Signed in elsewhere: the event redraws both cards and frees the buttons.
    const [authBefore, syncBefore] = [callCount(page, 'get_auth_status'), callCount(page, 'get_sync_status')];
    page.bridge.answer('get_auth_status', answerOf('get_auth_status', 'signed_in'));
    await emit(page, 'auth-changed', payloadOf('auth-changed', 'changed'));
    expect(callCount(page, 'get_auth_status')).toBe(authBefore + 1);
    expect(callCount(page, 'get_sync_status')).toBe(syncBefore + 1);
    expect(buttons().every((button) => !button.disabled)).toBe(true);
    expect(shown($(page, 'userRow'))).toBe(true);
    expect(status().shown).toBe(false);
    expect(translationLocked(page)).toBe(false);

    // A refused login shows the service's text as text and frees the buttons.
    page.bridge.answer('get_auth_status', answerOf('get_auth_status', 'signed_out'));
    await page.advance(3000);
    await click(page, buttons()[1]);
    expect(status()).toEqual({ text: 'Error: Login API error: status=3, msg=Some("<i>maintenance</i>")', look: 'error', shown: true });
    expect($(page, 'loginStatus').children).toHaveLength(0);
    expect(buttons().every((button) => !button.disabled)).toBe(true);

    await click(page, buttons()[2]);
    expect(status()).toEqual({ text: 'Error: Failed to open browser: no handler for https', look: 'error', shown: true });
    expect(page.bridge.argsOf('auth_login')).toEqual(
      ['google', 'service_refuses', 'browser_fails'].map((name) => argsOf('auth_login', name))
    );
  });

  it('polls only the account every 3 s; signing out refreshes both cards, also when it fails', async () => {
    const page = await loadSettings({ auth_logout: [answerOf('auth_logout', 'signed_out'), answerOf('auth_logout', 'not_built')] });
    const counts = () => [callCount(page, 'get_auth_status'), callCount(page, 'get_sync_status')];
    const before = counts();
    await page.advance(9000);
    expect(counts()).toEqual([before[0] + 3, before[1]]);

    for (const round of [1, 2]) {
      const start = counts();
      await click(page, 'signOutButton');
      expect(counts()).toEqual([start[0] + 1, start[1] + 1]);
      expect(page.bridge.argsOf('auth_logout')).toHaveLength(round);
    }
    expect(page.bridge.argsOf('auth_logout')).toEqual([argsOf('auth_logout', 'signed_out'), argsOf('auth_logout', 'not_built')]);
    expect(page.console.filter((line) => line.text.startsWith('Logout error:'))).toHaveLength(1);
  });

  it('draws the newest refresh when answers overlap and arrive out of order', async () => {
    const page = await loadSettings();
    page.bridge.answer('get_auth_status', pending());
    await page.advance(3000);
    await page.advance(3000);
    const [older, newer] = page.bridge.pending('get_auth_status');
    newer.resolve(payloadOrAnswer('get_auth_status', 'signed_out'));
    await page.settle();
    older.resolve(payloadOrAnswer('get_auth_status', 'signed_in'));
    await page.settle();
    expect(shown($(page, 'loginOptions'))).toBe(true);
    expect(translationLocked(page)).toBe(true);

    page.bridge.answer('get_auth_status', answerOf('get_auth_status', 'signed_in'));
    page.bridge.answer('get_sync_status', pending());
    await emit(page, 'auth-changed', payloadOf('auth-changed', 'changed'));
    await emit(page, 'auth-changed', payloadOf('auth-changed', 'changed'));
    const [firstSync, secondSync] = page.bridge.pending('get_sync_status');
    secondSync.resolve(payloadOrAnswer('get_sync_status', 'locked'));
    await page.settle();
    firstSync.resolve(payloadOrAnswer('get_sync_status', 'active'));
    await page.settle();
    expect(visibleSyncPanels(page)).toEqual(['syncUnlock']);
  });
});

// The value of a recorded successful answer.
function payloadOrAnswer(command, name) {
  const answer = answerOf(command, name);
  if (answer.kind !== 'ok') throw new Error(`${command}/${name} is not a success`);
  return answer.value;
}

describe('settings page, cloud sync card', { timeout: 20000 }, () => {
  it('stays hidden until the version label is clicked eight times', async () => {
    const page = await loadSettings();
    expect($(page, 'syncSection').hidden).toBe(true);
    for (let i = 0; i < 8; i++) await click(page, 'appVersion');
    expect($(page, 'syncSection').hidden).toBe(false);
  });

  it.each([
    { status: 'not_signed_in', panel: 'syncNotSignedIn', on: false, disabled: true },
    { status: 'not_signed_in_sync_left_on', panel: 'syncNotSignedIn', on: false, disabled: true },
    { status: 'off', panel: 'syncOff', on: false, disabled: false },
    { status: 'off_with_keys', panel: 'syncOff', on: false, disabled: false },
    { status: 'active', panel: 'syncActive', on: true, disabled: false },
    { status: 'locked', panel: 'syncUnlock', on: true, disabled: false },
  ])('shows one panel for $status', async ({ status, panel, on, disabled }) => {
    const page = await loadSettings({ get_sync_status: answerOf('get_sync_status', status) });
    expect(visibleSyncPanels(page)).toEqual([panel]);
    expect(syncSwitch(page)).toEqual({ on, disabled });
  });

  it('keeps the card as drawn when the status cannot be read', async () => {
    const page = await loadSettings({ get_sync_status: answerOf('get_sync_status', 'not_built') });
    expect(visibleSyncPanels(page)).toEqual([]);
    expect(syncSwitch(page)).toEqual({ on: false, disabled: true });
    expect(page.console.some((line) => line.text.startsWith('refreshSyncUI:'))).toBe(true);
  });

  it('turning the switch on only shows set-up; turning it off disables sync and redraws', async () => {
    const page = await loadSettings({ disable_sync: answerOf('disable_sync', 'disabled') });
    await click(page, 'syncToggle');
    expect(visibleSyncPanels(page)).toEqual(['syncSetup']);
    expect(syncSwitch(page).on).toBe(true);
    expect(page.bridge.calls.filter((call) => /sync_encryption|disable_sync/.test(call.command))).toEqual([]);

    const before = callCount(page, 'get_sync_status');
    await click(page, 'syncToggle');
    expect(page.bridge.argsOf('disable_sync')).toEqual([argsOf('disable_sync', 'disabled')]);
    expect(callCount(page, 'get_sync_status')).toBe(before + 1);
    expect(visibleSyncPanels(page)).toEqual(['syncOff']);
  });

  it.each([
    { form: 'set-up', fields: ['', ''], error: 'Password is required.' },
    { form: 'set-up', fields: ['a', 'b'], error: 'Passwords do not match.' },
    { form: 'set-up', fields: ['a ', 'a'], error: 'Passwords do not match.' },
    { form: 'reset', fields: ['', ''], error: 'New password is required.' },
    { form: 'reset', fields: ['a', 'A'], error: 'Passwords do not match.' },
    { form: 'unlock', fields: [''], error: 'Password is required.' },
  ])('$form refuses $fields before sending: $error', async ({ form, fields, error }) => {
    const page = await loadSettings({ get_sync_status: answerOf('get_sync_status', form === 'set-up' ? 'off' : 'locked') });
    const ids = {
      'set-up': ['syncSetupPassword', 'syncSetupConfirm', 'syncSetupButton', 'syncSetupError'],
      reset: ['syncResetPassword', 'syncResetConfirm', 'syncResetButton', 'syncResetError'],
      unlock: ['syncUnlockPassword', null, 'syncUnlockButton', 'syncUnlockError'],
    }[form];
    if (form === 'set-up') await click(page, 'syncToggle');
    if (form === 'reset') await click(page, 'syncForgotLink');
    for (const [index, value] of fields.entries()) await type(page, ids[index], value);
    await click(page, ids[2]);
    expect(text(page, ids[3])).toBe(error);
    expect(shown($(page, ids[3]))).toBe(true);
    expect(page.bridge.calls.filter((call) => /sync_encryption|unlock_sync/.test(call.command))).toEqual([]);
  });

  it('sets up with the password as typed, clears the fields, and shows a failure in the card', async () => {
    const page = await loadSettings({
      setup_sync_encryption: [pending(), answerOf('setup_sync_encryption', 'service_fails')],
    });
    await click(page, 'syncToggle');
    const password = argsOf('setup_sync_encryption', 'set_up').password;
    await type(page, 'syncSetupPassword', password);
    await type(page, 'syncSetupConfirm', password);
    await click(page, 'syncSetupButton');
    expect($(page, 'syncSetupButton').disabled).toBe(true);
    page.bridge.answer('get_sync_status', answerOf('get_sync_status', 'active'));
    page.bridge.pending('setup_sync_encryption')[0].resolve(null);
    await page.settle();
    expect($(page, 'syncSetupButton').disabled).toBe(false);
    expect([$(page, 'syncSetupPassword').value, $(page, 'syncSetupConfirm').value]).toEqual(['', '']);
    expect(visibleSyncPanels(page)).toEqual(['syncActive']);

    page.bridge.answer('disable_sync', answerOf('disable_sync', 'disabled'));
    page.bridge.answer('get_sync_status', answerOf('get_sync_status', 'off'));
    await click(page, 'syncDisableButton');
    expect(visibleSyncPanels(page)).toEqual(['syncOff']);
    await click(page, 'syncToggle');
    await type(page, 'syncSetupPassword', password);
    await type(page, 'syncSetupConfirm', password);
    await click(page, 'syncSetupButton');
    expect(text(page, 'syncSetupError')).toBe(
      'Setup failed: API PUT /api/larkspurnote/encryption/verification HTTP 503 Service Unavailable'
    );
    expect($(page, 'syncSetupButton').disabled).toBe(false);
    expect(page.bridge.argsOf('setup_sync_encryption')).toEqual([
      argsOf('setup_sync_encryption', 'set_up'),
      argsOf('setup_sync_encryption', 'service_fails'),
    ]);
  });

  it.each([
    { outcome: 'right_password', panels: ['syncActive'], error: null, field: '' },
    { outcome: 'wrong_password', panels: ['syncUnlock'], error: 'Incorrect password.', field: 'correct horse' },
    { outcome: 'no_blob', panels: ['syncUnlock'], error: 'Error: No verification blob on server (encryption not set up)', field: 'correct horse' },
    { outcome: 'not_built', panels: ['syncUnlock'], error: 'Error: not implemented: unlock_sync', field: 'correct horse' },
  ])('unlock: $outcome', async ({ outcome, panels, error, field }) => {
    const page = await loadSettings({
      get_sync_status: answerOf('get_sync_status', 'locked'),
      unlock_sync: answerOf('unlock_sync', outcome),
    });
    if (outcome === 'right_password') page.bridge.answer('get_sync_status', answerOf('get_sync_status', 'active'));
    await type(page, 'syncUnlockPassword', argsOf('unlock_sync', outcome).password);
    await click(page, 'syncUnlockButton');
    expect(page.bridge.argsOf('unlock_sync')).toEqual([argsOf('unlock_sync', outcome)]);
    expect(visibleSyncPanels(page)).toEqual(panels);
    expect(shown($(page, 'syncUnlockError'))).toBe(error !== null);
    if (error) expect(text(page, 'syncUnlockError')).toBe(error);
    expect($(page, 'syncUnlockPassword').value).toBe(field);
  });

  it('resets through the forgot-password panel; cancel redraws; a failure shows in the card', async () => {
    const page = await loadSettings({
      get_sync_status: answerOf('get_sync_status', 'locked'),
      reset_sync_encryption: [answerOf('reset_sync_encryption', 'service_fails'), answerOf('reset_sync_encryption', 'reset')],
    });
    await click(page, 'syncForgotLink');
    expect(visibleSyncPanels(page)).toEqual(['syncReset']);
    await click(page, 'syncResetCancel');
    expect(visibleSyncPanels(page)).toEqual(['syncUnlock']);

    await click(page, 'syncForgotLink');
    const { newPassword } = argsOf('reset_sync_encryption', 'reset');
    for (const round of ['service_fails', 'reset']) {
      await type(page, 'syncResetPassword', newPassword);
      await type(page, 'syncResetConfirm', newPassword);
      if (round === 'reset') page.bridge.answer('get_sync_status', answerOf('get_sync_status', 'active'));
      await click(page, 'syncResetButton');
      expect($(page, 'syncResetButton').disabled).toBe(false);
    }
    expect(page.bridge.argsOf('reset_sync_encryption')).toEqual([
      argsOf('reset_sync_encryption', 'service_fails'),
      argsOf('reset_sync_encryption', 'reset'),
    ]);
    expect(visibleSyncPanels(page)).toEqual(['syncActive']);
    expect([$(page, 'syncResetPassword').value, $(page, 'syncResetConfirm').value]).toEqual(['', '']);
  });

  it('never stores or logs a password', async () => {
    const secret = 'hunter2-Secret!';
    const page = await loadSettings({
      get_sync_status: answerOf('get_sync_status', 'locked'),
      unlock_sync: answerOf('unlock_sync', 'no_blob'),
    });
    await type(page, 'syncUnlockPassword', secret);
    await click(page, 'syncUnlockButton');
    await click(page, 'syncForgotLink');
    await type(page, 'syncResetPassword', secret);
    await type(page, 'syncResetConfirm', secret);
    await click(page, 'syncResetButton');
    const sent = page.bridge.calls.filter((call) => !['unlock_sync', 'reset_sync_encryption'].includes(call.command));
    expect(JSON.stringify(sent)).not.toContain(secret);
    expect(page.console.map((line) => line.text).join('\n')).not.toContain(secret);
    const storage = page.window.localStorage;
    const stored = Array.from({ length: storage.length }, (_, i) => storage.getItem(storage.key(i))).join('\n');
    expect(stored).not.toContain(secret);
    expect(page.bridge.argsOf('save_settings')).toEqual([]);
  });
});

describe('settings page, about tab', { timeout: 20000 }, () => {
  it('opens the user guide through its command without navigating', async () => {
    const page = await loadSettings();
    const event = new page.window.MouseEvent('click', { bubbles: true, cancelable: true });
    $(page, 'userGuideLink').dispatchEvent(event);
    await page.settle();
    expect(event.defaultPrevented).toBe(true);
    expect(page.bridge.argsOf('open_user_guide_window')).toEqual([{}]);
    expect(page.navigations).toBe(0);
  });

  it('opens, fades and closes the diagnostics dialog', async () => {
    const page = await loadSettings();
    const dialog = $(page, 'diagnosticsDialog');
    const message = $(page, 'diagnosticsMessage');
    expect(message.maxLength).toBe(4000);
    expect(dialog.closest('#panelArea')).toBeNull();

    await click(page, 'sendDiagnosticsLink');
    expect([dialog.hidden, dialog.classList.contains('open')]).toEqual([false, true]);
    expect(page.document.activeElement).not.toBe(message);
    await page.advance(50);
    expect(page.document.activeElement).toBe(message);

    await type(page, 'diagnosticsMessage', 'left over');
    await key(page, message, { key: 'Escape' });
    expect([dialog.hidden, dialog.classList.contains('open')]).toEqual([false, false]);
    await page.advance(150);
    // Opened again before the fade-out ends: it stays, emptied.
    await click(page, 'sendDiagnosticsLink');
    await page.advance(200);
    expect([dialog.hidden, message.value]).toEqual([false, '']);

    await click(page, dialog);
    await page.advance(200);
    expect(dialog.hidden).toBe(true);
    await click(page, 'sendDiagnosticsLink');
    await click(page, 'diagnosticsCancel');
    await page.advance(200);
    expect(dialog.hidden).toBe(true);
    expect(page.bridge.argsOf('upload_diagnostics')).toEqual([]);
  });

  it.each([
    { typed: '  The panel froze after <b>paste</b>\n', sent: 'sent' },
    { typed: ' \n\t ', sent: 'sent_without_message' },
    { typed: '', sent: 'sent_without_message' },
  ])('sends $typed as the recorded $sent message', async ({ typed, sent }) => {
    const page = await loadSettings({ upload_diagnostics: answerOf('upload_diagnostics', sent) });
    await click(page, 'sendDiagnosticsLink');
    await type(page, 'diagnosticsMessage', typed);
    await click(page, 'diagnosticsSend');
    expect(page.bridge.argsOf('upload_diagnostics')).toEqual([argsOf('upload_diagnostics', sent)]);
  });

  it('shows the stages of one upload, one upload at a time, and stops listening whatever the outcome', async () => {
    const page = await loadSettings({ upload_diagnostics: pending() });
    const status = () => ({ text: text(page, 'diagnosticsStatus'), look: $(page, 'diagnosticsStatus').dataset.look });
    const message = $(page, 'diagnosticsMessage');
    const outcomes = [
      ['sent', 'Sent (#fb-20261217-0042)', 'success'],
      ['sent_without_feedback_id', 'Sent', 'success'],
      ['blob_store_refuses', 'Failed', 'error'],
    ];
    for (const [outcome, shownText, look] of outcomes) {
      await click(page, 'sendDiagnosticsLink');
      await type(page, 'diagnosticsMessage', 'x');
      await key(page, message, { key: 'Enter', ctrlKey: true });
      // The keys and the button again while the first send is under way: nothing more is sent.
      await key(page, message, { key: 'Enter', metaKey: true });
      await click(page, 'diagnosticsSend');
      await page.advance(200);
      await click(page, 'sendDiagnosticsLink');
      expect($(page, 'diagnosticsDialog').hidden).toBe(true);
      expect(page.bridge.pending('upload_diagnostics')).toHaveLength(1);
      expect(status()).toEqual({ text: 'Preparing…', look: '' });
      expect(page.bridge.listening('diagnostics-upload-progress')).toBe(true);

      const seen = [];
      for (const stage of ['compressing', 'uploading', 'submitting', 'preparing', 'done', 'failed']) {
        await emit(page, 'diagnostics-upload-progress', payloadOf('diagnostics-upload-progress', stage));
        seen.push(status().text);
      }
      expect(seen).toEqual(['Compressing…', 'Uploading…', 'Submitting…', 'Preparing…', 'Preparing…', 'Preparing…']);

      const answer = answerOf('upload_diagnostics', outcome);
      const [call] = page.bridge.pending('upload_diagnostics');
      if (answer.kind === 'ok') call.resolve(answer.value);
      else call.reject(answer.text);
      await page.settle();
      expect(status()).toEqual({ text: shownText, look });
      expect(page.bridge.listening('diagnostics-upload-progress')).toBe(false);
      await emit(page, 'diagnostics-upload-progress', payloadOf('diagnostics-upload-progress', 'uploading'));
      expect(status().text).toBe(shownText);
    }
    expect(page.bridge.argsOf('upload_diagnostics')).toHaveLength(3);

    const logged = page.bridge.argsOf('record_frontend_log').filter((args) => args.target === 'settings');
    expect(logged.map((args) => args.level)).toEqual(['info', 'info', 'error']);
    expect(JSON.parse(logged[0].message.replace('diagnostics upload ok ', ''))).toEqual({
      feedback_id: 'fb-20261217-0042', crash_count: 1, log_file_count: 3, bytes_uploaded: 48213, has_user_message: true,
    });
    expect(logged[2].message).toMatch(/^diagnostics upload failed .*upload: HTTP 403 Forbidden/);
  });

  it('still uploads when the progress listener cannot be registered', async () => {
    const page = await loadSettings({
      'plugin:event|listen': [ok(null), ok(null), fail('Command plugin:event|listen not allowed by ACL')],
      upload_diagnostics: answerOf('upload_diagnostics', 'no_logs'),
    });
    await click(page, 'sendDiagnosticsLink');
    await click(page, 'diagnosticsSend');
    expect(text(page, 'diagnosticsStatus')).toBe('Failed');
    await click(page, 'sendDiagnosticsLink');
    expect($(page, 'diagnosticsDialog').hidden).toBe(false);
  });
});

describe('settings page, update card', { timeout: 20000 }, () => {
  const card = (page) => ({
    state: $(page, 'updateCard').dataset.state,
    headline: text(page, 'updateHeadline'),
    button: text(page, 'updateAction'),
    look: $(page, 'updateAction').dataset.look,
    enabled: !$(page, 'updateAction').disabled,
  });
  const pills = (page) =>
    shown($(page, 'updatePills'))
      ? [text(page, 'updatePillFrom'), text(page, 'updatePillTo'), $(page, 'updatePillTo').classList.contains('new')]
      : null;

  it.each([
    ['start', 'idle', 'Check for updates', 'Check now', 'primary', true, null],
    ['checking', 'checking', 'Checking for updates…', 'Checking', 'primary', false, null],
    ['up_to_date', 'up-to-date', 'Larkspurnote is up to date', 'Check again', 'ghost', true, null],
    ['available', 'available', 'v0.20.1 is available', 'Download', 'primary', true, ['v0.19.74', 'v0.20.1', true]],
    ['downloading', 'downloading', 'Downloading v0.20.1', 'Downloading', 'primary', false, ['v0.19.74', 'v0.20.1', true]],
    ['downloaded', 'downloaded', 'v0.20.1 ready to install', 'Restart to Update', 'blue', true, ['v0.19.74', 'v0.20.1', true]],
    ['downloaded_after_error', 'downloaded', 'v0.20.1 ready to install', 'Restart to Update', 'blue', true, ['v0.19.74', 'v0.20.1', true]],
    ['error', 'error', "Couldn't check for updates", 'Retry', 'primary', true, null],
    ['older_on_server', 'downgrade-blocked', 'Cannot downgrade', 'Check again', 'ghost', true, ['Server: v0.19.8', 'You: v0.19.74', false]],
  ])('update-status %s draws the %s state', async (name, state, headline, button, look, enabled, expectedPills) => {
    const page = await loadSettings();
    await emit(page, 'update-status', payloadOf('update-status', name));
    expect(card(page)).toEqual({ state, headline, button, look, enabled });
    expect(pills(page)).toEqual(expectedPills);
    expect(shown($(page, 'updateError'))).toBe(state === 'error');
    if (state === 'error') expect(text(page, 'updateError')).toBe('error sending request: connection refused');
  });

  it.each([
    [null, 'idle'],
    [{ checking: true, available: true, version: '0.1.0' }, 'checking'],
    [{ available: true, downloaded: true, downloading: true, error: 'x', version: '0.19.8' }, 'downgrade-blocked'],
    [{ downloaded: true, downloading: true, error: 'x' }, 'downloaded'],
    [{ downloading: true, error: 'x', available: true }, 'downloading'],
    [{ error: 'x', available: true, last_check_at: 1 }, 'error'],
    [{ error: '', available: true }, 'available'],
    [{ available: true }, 'available'],
    [{ last_check_at: 0 }, 'up-to-date'],
    [{ version: '0.0.1' }, 'idle'],
  ])('rule order: %j is %s', async (status, state) => {
    const page = await loadSettings();
    await emit(page, 'update-status', status);
    expect($(page, 'updateCard').dataset.state).toBe(state);
  });

  it.each([
    ['0.19.74', '0.19.8', 'downgrade-blocked'],
    ['0.19.8', '0.19.74', 'available'],
    ['0.19.74', '0.19.74', 'available'],
    ['0.19.74', '0.19', 'downgrade-blocked'],
    ['0.19.0', '0.19', 'available'],
    ['0.19.18', '0.19.18-beta', 'available'],
    ['0.19.19', '0.19.18-beta', 'downgrade-blocked'],
    ['1.0.0', '0.99.99', 'downgrade-blocked'],
    ['0.19.74', '0.19.74.1', 'available'],
    ['0.19.74.9', '0.19.74', 'available'],
    ['0.19.74', 'next', 'downgrade-blocked'],
  ])('running %s, server offers %s: %s', async (running, offered, state) => {
    const page = await loadSettings({ 'plugin:app|version': running });
    await emit(page, 'update-status', { ...payloadOf('update-status', 'available'), version: offered });
    expect($(page, 'updateCard').dataset.state).toBe(state);
  });

  it('without the running version there is no downgrade, and the label keeps the product name', async () => {
    const page = await loadSettings({ 'plugin:app|version': fail('Command plugin:app|version not allowed by ACL') });
    expect(text(page, 'appVersion')).toBe('Larkspurnote');
    await emit(page, 'update-status', payloadOf('update-status', 'older_on_server'));
    expect($(page, 'updateCard').dataset.state).toBe('downloaded');
  });

  it('shows the running version in the label', async () => {
    const page = await loadSettings();
    expect(text(page, 'appVersion')).toBe('Larkspurnote v0.19.74');
  });

  it.each([
    [0, 1048576, '0 B / 1.0 MB'],
    [1023, null, '1023 B downloaded'],
    [1536, 1048576, '1.5 KB / 1.0 MB'],
    [1048576, 1073741824, '1.0 MB / 1.00 GB'],
    [1073741824, null, '1.00 GB downloaded'],
    [null, 2048, '— / 2.0 KB'],
    ['lots', null, '— downloaded'],
  ])('%j of %j bytes reads %s', async (downloaded, total, label) => {
    const page = await loadSettings();
    await emit(page, 'update-status', {
      ...payloadOf('update-status', 'downloading'),
      downloaded_bytes: downloaded,
      total_bytes: total,
    });
    expect(text(page, 'updateProgressLabel')).toBe(label);
  });

  it.each([
    ['downloading', '42%', '42.4%'],
    ['downloading_past_end', '100%', '100%'],
    ['downloading_size_unknown', '0%', '0%'],
  ])('progress of %s: %s, bar %s', async (name, value, width) => {
    const page = await loadSettings();
    await emit(page, 'update-status', payloadOf('update-status', name));
    expect(text(page, 'updateProgressValue')).toBe(value);
    expect($(page, 'updateProgressBar').style.width).toBe(width);
  });

  it('shows release notes as text, only where the state has them', async () => {
    const page = await loadSettings();
    await emit(page, 'update-status', payloadOf('update-status', 'available'));
    expect(shown($(page, 'updateNotes'))).toBe(true);
    expect(text(page, 'updateNotesToggle')).toBe("What's new in v0.20.1");
    expect($(page, 'updateNotesText').textContent).toBe('Faster search.\n<b>x</b> stays text.');
    expect($(page, 'updateNotesText').querySelector('b')).toBeNull();
    await emit(page, 'update-status', { ...payloadOf('update-status', 'available'), release_notes: '' });
    expect(shown($(page, 'updateNotes'))).toBe(false);
    await emit(page, 'update-status', payloadOf('update-status', 'error'));
    expect(shown($(page, 'updateNotes'))).toBe(false);
  });

  it.each([
    [4, 'Last checked just now'],
    [5, 'Last checked 5s ago'],
    [59, 'Last checked 59s ago'],
    [60, 'Last checked 1 min ago'],
    [3599, 'Last checked 59 min ago'],
    [3600, 'Last checked 1h ago'],
    [86399, 'Last checked 23h ago'],
    [86400, 'Last checked 1d ago'],
    [-600, 'Last checked just now'],
    [null, 'Never checked yet'],
  ])('checked %s s ago reads %s', async (age, expected) => {
    const page = await loadSettings();
    const lastCheckAt = age === null ? null : CONTRACT_NOW_SECONDS - age;
    await emit(page, 'update-status', { ...payloadOf('update-status', 'start'), last_check_at: lastCheckAt });
    expect(text(page, 'updateLastChecked')).toBe(expected);
  });

  it('recomputes the last-checked text every 30 s without a new status', async () => {
    const page = await loadSettings();
    await emit(page, 'update-status', { ...payloadOf('update-status', 'start'), last_check_at: CONTRACT_NOW_SECONDS });
    expect(text(page, 'updateLastChecked')).toBe('Last checked just now');
    await page.advance(29000);
    expect(text(page, 'updateLastChecked')).toBe('Last checked just now');
    await page.advance(1000);
    expect(text(page, 'updateLastChecked')).toBe('Last checked 30s ago');
    await page.advance(30000);
    expect(text(page, 'updateLastChecked')).toBe('Last checked 1 min ago');
  });

  it('starts from get_update_status, and from the idle snapshot when that fails', async () => {
    const found = await loadSettings({ get_update_status: answerOf('get_update_status', 'available') });
    expect($(found, 'updateCard').dataset.state).toBe('available');
    const failed = await loadSettings({ get_update_status: answerOf('get_update_status', 'not_built') });
    expect(card(failed)).toEqual({ state: 'idle', headline: 'Check for updates', button: 'Check now', look: 'primary', enabled: true });
    expect(text(failed, 'updateLastChecked')).toBe('Never checked yet');
  });

  it('runs the action of each state and logs failures to the console only', async () => {
    const page = await loadSettings({
      check_update: answerOf('check_update', 'fails'),
      download_update: answerOf('download_update', 'nothing_found'),
      install_update: answerOf('install_update', 'nothing_downloaded'),
    });
    for (const name of ['start', 'checking', 'available', 'downloading', 'downloaded']) {
      await emit(page, 'update-status', payloadOf('update-status', name));
      await click(page, 'updateAction');
    }
    await click(page, 'updateCheckLink');
    expect(page.bridge.calls.map((call) => call.command).filter((command) => /_update$/.test(command))).toEqual([
      'check_update', 'download_update', 'install_update', 'check_update',
    ]);
    for (const command of ['check_update', 'download_update', 'install_update']) {
      expect(page.bridge.argsOf(command).every((args) => JSON.stringify(args) === '{}')).toBe(true);
    }
    const warnings = page.console.filter((line) => line.text.startsWith('[updates]')).map((line) => line.text);
    expect(warnings).toEqual([
      '[updates] check failed update check failed: HTTP 502 Bad Gateway',
      '[updates] download failed No pending update to download',
      '[updates] install failed No update downloaded',
      '[updates] check failed update check failed: HTTP 502 Bad Gateway',
    ]);
    expect(page.bridge.argsOf('record_frontend_crash')).toEqual([]);
  });
});

describe('settings page with account and update commands not built', { timeout: 20000 }, () => {
  it('loads, shows each card failing in its own way and stays usable', async () => {
    const page = await loadSettings({ get_auth_status: answerOf('get_auth_status', 'not_built'), get_sync_status: answerOf('get_sync_status', 'not_built'), get_update_status: answerOf('get_update_status', 'not_built') });
    expect(translationLocked(page)).toBe(true);
    expect(shown($(page, 'loginOptions'))).toBe(true);
    expect($(page, 'updateCard').dataset.state).toBe('idle');

    await click(page, page.document.querySelector('#loginOptions button'));
    expect(text(page, 'loginStatus')).toBe('Error: not implemented: auth_login');
    await click(page, 'updateAction');
    await click(page, 'sendDiagnosticsLink');
    await click(page, 'diagnosticsSend');
    expect(text(page, 'diagnosticsStatus')).toBe('Failed');
    await page.advance(6000);
    expect(page.errors).toEqual([]);
    expect(page.bridge.argsOf('record_frontend_crash')).toEqual([]);
    // Every command the tabs called is one of the recorded contracts, called with its recorded arguments.
    const recorded = new Set(contractCommands());
    for (const call of page.bridge.calls.filter((c) => recorded.has(c.command))) {
      expect(Object.keys(call.args).sort()).toEqual(Object.keys(argsOf(call.command, 'not_built') ?? {}).sort());
    }
  });
});
