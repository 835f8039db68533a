// The About tab's update card, drawn from each updater status.
import { describe, expect, it } from 'vitest';
import { $, click, emit, loadSettings, shown, text } from './account-support.js';
import { fail, pending } from '../kit/page-loader.js';
import { answerOf, CONTRACT_NOW_SECONDS, payloadOf } from '../support/account-contracts.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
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
