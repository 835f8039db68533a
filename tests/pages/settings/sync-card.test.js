// The Account & Sync tab's cloud sync card: its panels, the switch and the encryption password.
import { describe, expect, it } from 'vitest';
import { $, callCount, click, loadSettings, shown, syncSwitch, text, type, visibleSyncPanels } from './account-support.js';
import { pending } from '../kit/page-loader.js';
import { answerOf, argsOf } from '../support/account-contracts.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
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
