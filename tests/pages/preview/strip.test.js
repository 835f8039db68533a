// The preview's strip of buttons: Save, Save As…, Copy and Paste.
import { describe, expect, it } from 'vitest';
import { fail } from '../kit/page-loader.js';
import { NOT_BUILT, TIMESTAMP, openImage, openPreview } from './support.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('preview page, strip', { timeout: 20000 }, () => {
  it('saves an edited text, copies the stored clip and keeps the edit in the editor', async () => {
    const page = await openPreview({ text_content: 'Hello world!' }, {
      answers: { update_clip_text: [fail('database is locked'), null], copy_clip: [null, fail('clip vanished')] },
    });
    const editor = page.$('textEditor');
    const save = page.$('saveBtn');
    await page.click(save);
    expect(page.bridge.argsOf('update_clip_text')).toEqual([]);

    editor.value = 'Hello there, world!';
    editor.dispatchEvent(new page.window.Event('input', { bubbles: true }));
    expect(save.disabled).toBe(false);
    await page.click(save);
    expect(page.text('statusLine')).toBe('Save failed: database is locked');
    expect(page.logged()).toContain('error text save failed: database is locked');
    await page.click(save);
    expect(page.bridge.argsOf('update_clip_text')).toEqual([{ id: 7, text: 'Hello there, world!' }, { id: 7, text: 'Hello there, world!' }]);
    expect([save.textContent, save.classList.contains('saved'), save.disabled]).toEqual(['✓ Saved', true, true]);
    expect(page.text('statusLine')).toBe('Saved');
    await page.advance(1500);
    expect([save.textContent, save.classList.contains('saved'), save.disabled]).toEqual(['Save', false, true]);
    expect(page.text('statusLine')).toBe('19 characters');

    editor.value = 'Unsaved';
    editor.dispatchEvent(new page.window.Event('input', { bubbles: true }));
    await page.click(page.$('copyBtn'));
    expect(page.bridge.argsOf('copy_clip')).toEqual([{ id: 7 }]);
    expect(page.text('statusLine')).toBe('Copied!');
    await page.advance(1500);
    expect(page.text('statusLine')).toBe('7 characters');
    expect(editor.value).toBe('Unsaved');
    await page.click(page.$('copyBtn'));
    expect(page.text('statusLine')).toBe('Copy failed: clip vanished');
    expect(page.logged()).toEqual(expect.arrayContaining(['info copy clicked id=7 mode=text', 'info copy_clip ok']));
  });

  it('saves a copy through the save dialog: a cancel changes nothing, a path is confirmed, a failure shown', async () => {
    const page = await openImage({
      answers: { save_image_to_disk: [null, '/home/user/Pictures/shot.png', NOT_BUILT('save_image_to_disk')] },
    });
    const saveAs = page.$('saveAsBtn');
    await page.click(saveAs);
    expect(page.bridge.argsOf('save_image_to_disk')[0].defaultName).toMatch(new RegExp(`^screenshot-${TIMESTAMP}\\.png$`));
    expect([saveAs.textContent, page.text('statusLine')]).toEqual(['Save As…', '400 × 300']);
    await page.click(saveAs);
    expect([saveAs.textContent, saveAs.classList.contains('saved'), page.text('statusLine')])
      .toEqual(['✓ Saved', true, 'Saved to /home/user/Pictures/shot.png']);
    await page.advance(1800);
    expect([saveAs.textContent, saveAs.classList.contains('saved')]).toEqual(['Save As…', false]);
    await page.click(saveAs);
    expect(page.text('statusLine')).toBe('Save failed: not implemented: save_image_to_disk');
    expect(page.logged()).toContain('error save-as failed: not implemented: save_image_to_disk');
  });

  it('copies the annotated picture, not the stored one', async () => {
    const page = await openImage({ answers: { copy_screenshot_to_clipboard: [null, NOT_BUILT('copy_screenshot_to_clipboard')] } });
    await page.tool('line');
    await page.drag([10, 10], [90, 70]);
    await page.click(page.$('copyBtn'));
    const [{ data }] = page.bridge.argsOf('copy_screenshot_to_clipboard');
    expect(page.canvas.readExport(data).drawing).toContainEqual(['lineTo', 90, 70]);
    expect(page.bridge.argsOf('update_clip_image_data')).toEqual([]);
    expect(page.text('statusLine')).toBe('Copied!');
    await page.advance(1500);
    expect(page.text('statusLine')).toBe('400 × 300');
    await page.click(page.$('copyBtn'));
    expect(page.text('statusLine')).toBe('Copy failed: not implemented: copy_screenshot_to_clipboard');
    expect(page.logged()).toEqual(expect.arrayContaining([
      `info copy image b64_len=${data.length}`, 'info copy image ok',
      'error copy image failed: not implemented: copy_screenshot_to_clipboard',
    ]));
  });
});
