// The Data tab's buttons and their result line.
import { describe, expect, it } from 'vitest';
import { $, answers, change, dialog, fire, loadSettings, saves, STORED } from './support.js';
import { fail, ok, pending } from '../kit/page-loader.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('settings page, Data tab', { timeout: 20000 }, () => {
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

  it('shows the exported path in its own direction, as a button that reveals the file', async () => {
    const page = await loadSettings({ answers: { export_history_to_file: '/home/u/نسخة.json', get_settings: { ...STORED, language: 'he-IL' } } });
    $(page, '#exportButton').click();
    await page.settle();
    const link = $(page, '#dataResult .path-link');
    expect([link.textContent, link.dir, $(page, '#dataResult').dir]).toEqual(['/home/u/نسخة.json', 'auto', 'auto']);
  });
});
