// The Account & Sync tab's account card: sign-in, the signed-in user, sign-out and the refreshes that overlap.
import { describe, expect, it } from 'vitest';
import { $, callCount, click, emit, loadSettings, payloadOrAnswer, shown, text, translationLocked, visibleSyncPanels } from './account-support.js';
import { ok, pending } from '../kit/page-loader.js';
import { answerOf, argsOf, payloadOf } from '../support/account-contracts.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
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
