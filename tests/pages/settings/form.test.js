// The settings form: a save never writes back what the page could not load.
import { describe, expect, it } from 'vitest';
import { $, answers, change, consoleText, initDone, loadSettings, saves, STORED, STORED_PAYLOAD } from './support.js';
import { fail, ok } from '../kit/page-loader.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('settings page, form', { timeout: 20000 }, () => {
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
});
