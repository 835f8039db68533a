// The About tab: the user guide link, diagnostics, and the version label that opens the hidden sync card.
import { describe, expect, it } from 'vitest';
import { $, click, emit, key, loadSettings, text, type } from './account-support.js';
import { fail, ok, pending } from '../kit/page-loader.js';
import { answerOf, argsOf, payloadOf } from '../support/account-contracts.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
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

  it('toggles the sync card on the eighth click within 3 s of each other', async () => {
    const page = await loadSettings();
    const card = $(page, 'syncSection');
    expect(card.hidden).toBe(true);
    const label = $(page, 'appVersion');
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
});
