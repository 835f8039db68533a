// The page's confirm dialog.
import { describe, expect, it } from 'vitest';
import { $, answers, dialog, fire, loadSettings } from './support.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('settings page, confirm dialog', { timeout: 20000 }, () => {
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
});
