// The preview page as a whole: its files, how it shows each kind of clip, its keys, theme and language.
import { JSDOM } from 'jsdom';
import { readdirSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { PUBLIC_DIR, fail, pending } from '../kit/page-loader.js';
import { TIMESTAMP, openImage, openPreview } from './support.js';

const GERMAN = JSON.parse(readFileSync(`${PUBLIC_DIR}/locales/de-DE.json`, 'utf8'));
const HEBREW = JSON.parse(readFileSync(`${PUBLIC_DIR}/locales/he-IL.json`, 'utf8'));

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('preview page', { timeout: 20000 }, () => {
  it('is markup with the theme sheet, the shared scripts, one classic inline script and its module', () => {
    const html = readFileSync(`${PUBLIC_DIR}/preview.html`, 'utf8');
    const { document } = new JSDOM(html).window;
    const scripts = Array.from(document.querySelectorAll('script'));
    expect(scripts.map((script) => [script.getAttribute('src'), script.type || 'classic'])).toEqual([
      ['./log.js', 'classic'], ['./save-utils.js', 'classic'], [null, 'classic'], ['./preview/main.js', 'module'],
    ]);
    expect(document.querySelector('link[rel="stylesheet"]').getAttribute('href')).toBe('./theme.css');
    expect(document.documentElement.hasAttribute('data-texts-pending')).toBe(true);
    expect(document.querySelectorAll('style')).toHaveLength(1);
    const handlers = Array.from(document.querySelectorAll('*')).flatMap((element) =>
      element.getAttributeNames().filter((name) => name.startsWith('on') || name === 'style'));
    expect(handlers).toEqual([]);
    // The recognition layers are imported only on demand.
    for (const file of readdirSync(`${PUBLIC_DIR}/preview`)) {
      expect(readFileSync(`${PUBLIC_DIR}/preview/${file}`, 'utf8'), file).not.toMatch(/^\s*import .*(ocr|translate)-layer/m);
    }
  });

  it.each([
    ['a text of 12 characters', { text_content: 'Hello world!' },
      { editor: 'Hello world!', badge: 'Text', status: '12 characters', saveAs: false, video: false }],
    ['an HTML clip as its plain text', { content_type: 'html', text_content: 'Formatted text' },
      { editor: 'Formatted text', badge: 'Rich Text', status: '14 characters', saveAs: false, video: false }],
    ['one video path, extension in capitals', { content_type: 'file_path', text_content: ' /x/A.MP4\n' },
      { editor: null, badge: 'Video', status: 'A.MP4', saveAs: true, video: true }],
    ['two paths, the first a video', { content_type: 'file_path', text_content: '/x/a.mp4\n/x/b.txt' },
      { editor: '/x/a.mp4\n/x/b.txt', badge: 'File', status: '17 characters', saveAs: false, video: false }],
    ['an image without stored bytes', { content_type: 'image', has_image: false },
      { editor: '', badge: 'Image', status: '', saveAs: false, video: false }],
    ['an unknown kind', { content_type: 'sticker', text_content: '<b>x</b>', source_app: null },
      { editor: '<b>x</b>', badge: 'sticker', status: '8 characters', saveAs: false, video: false }],
  ])('shows %s', async (_, fields, expected) => {
    const page = await openPreview(fields, { assetFiles: { '/x/A.MP4': 'video' }, answers: { save_video_to_disk: null } });
    expect(page.text('typeBadge')).toBe(expected.badge);
    expect(page.text('statusLine')).toBe(expected.status);
    expect(page.$('textEditor').hidden).toBe(expected.editor === null);
    if (expected.editor !== null) expect(page.$('textEditor').value).toBe(expected.editor);
    expect(page.$('videoPlayer').hidden).toBe(!expected.video);
    expect(page.$('imageEditor').hidden).toBe(true);
    expect(page.$('saveAsBtn').hidden).toBe(!expected.saveAs);
    expect(page.$('saveBtn').disabled).toBe(true);
    expect(page.$('sourceApp').hidden).toBe(!fields.source_app && fields.source_app !== undefined);
    if (expected.video) {
      await page.click(page.$('saveAsBtn'));
      expect(page.bridge.argsOf('save_video_to_disk')).toEqual([
        { sourcePath: '/x/A.MP4', defaultName: expect.stringMatching(new RegExp(`^recording-${TIMESTAMP}\\.mp4$`)) },
      ]);
    }
    // Text recognition does not exist on this system: its buttons go, and its modules are never loaded.
    expect(page.$('ocrBtn')).toBeNull();
    expect(page.$('translateBtn')).toBeNull();
    expect(page.errors).toEqual([]);
  });

  it('pastes the clip and closes on Escape, from the text box too', async () => {
    const page = await openImage({ answers: { paste_clip: null, close_preview_window: fail('no window') } });
    await page.click(page.$('pasteBtn'));
    expect(page.bridge.argsOf('paste_clip')).toEqual([{ id: 7 }]);
    await page.key(page.document.body, { key: 'Escape' });
    expect(page.bridge.argsOf('close_preview_window')).toEqual([{}]);

    await page.tool('text');
    await page.mouse('mousedown', 10, 10);
    const box = page.$('textBox');
    box.value = 'dropped';
    await page.key(box, { key: 'Escape' });
    expect(box.hidden).toBe(true);
    expect(page.bridge.argsOf('close_preview_window')).toHaveLength(2);
    await page.click(page.$('saveBtn'));
    expect(page.bridge.calls.map((call) => call.command)).not.toContain('update_clip_image_data');
    expect(page.errors).toEqual([]);
  });

  it('plays a video as a blob from the asset protocol and shows its length', async () => {
    const path = '/home/user/Movies/demo clip.webm';
    const page = await openPreview({ content_type: 'file_path', text_content: path }, {
      assetFiles: { [path]: 'webm bytes' }, answers: { save_video_to_disk: '/home/user/Videos/copy.webm' },
    });
    const video = page.$('videoPlayer');
    expect(page.fetched).toContain(`asset://localhost/${encodeURIComponent(path)}`);
    expect(page.objectUrls.blobs().has(video.src)).toBe(true);
    Object.defineProperty(video, 'duration', { value: 65.4 });
    video.dispatchEvent(new page.window.Event('loadedmetadata'));
    expect(page.text('statusLine')).toBe('1:05 — demo clip.webm');

    await page.click(page.$('saveAsBtn'));
    const [args] = page.bridge.argsOf('save_video_to_disk');
    expect(args.sourcePath).toBe(path);
    expect(args.defaultName).toMatch(new RegExp(`^recording-${TIMESTAMP}\\.webm$`));
    expect(page.text('statusLine')).toBe('Saved to /home/user/Videos/copy.webm');
  });

  it.each([
    ['the clip cannot be read', { answers: { get_preview_clip: fail('No preview data') } }, 'Failed to load preview'],
    ['the picture has no path', { clip: { content_type: 'image', has_image: true }, answers: { get_clip_image_path: fail('Clip not found') } },
      'Failed to load preview'],
    ['a video outside the asset folders', { clip: { content_type: 'file_path', text_content: '/etc/secret.mp4' } }, 'Video load error'],
  ])('reports when %s', async (_, { clip: fields = {}, answers }, status) => {
    const page = await openPreview(fields, { answers });
    expect(page.text('statusLine')).toBe(status);
    expect(page.errors).toEqual([]);
  });

  it('follows the theme other windows store', async () => {
    const page = await openPreview({}, { storage: { 'larkspurnote-theme': 'dark' } });
    const theme = () => page.document.documentElement.getAttribute('data-theme');
    expect(theme()).toBe('dark');
    await page.storageFromOtherWindow('larkspurnote-theme', 'light');
    expect(theme()).toBe('light');
    await page.storageFromOtherWindow('larkspurnote-theme', null);
    expect(theme()).toBe('light');
  });

  it('shows itself only in the language of the settings, with user text in its own direction', async () => {
    const page = await openPreview({ text_content: 'SELECT 1;', source_app: 'psql' }, {
      answers: { get_settings: { language: 'he-IL' } }, storage: { 'larkspurnote-locale': 'de-DE' },
    });
    const root = page.document.documentElement;
    expect([root.hasAttribute('data-texts-pending'), root.lang, root.dir]).toEqual([false, 'he-IL', 'rtl']);
    expect(page.text('copyBtn')).toBe(HEBREW.common.copy);
    expect(['textEditor', 'statusLine', 'sourceApp'].map((id) => page.$(id).dir)).toEqual(['auto', 'auto', 'auto']);
  });

  it('stays hidden while the settings do not answer, then shows itself in the stored language', async () => {
    const page = await openPreview({ text_content: 'x' }, {
      answers: { get_settings: pending() }, storage: { 'larkspurnote-locale': 'de-DE' },
    });
    const root = page.document.documentElement;
    expect(root.hasAttribute('data-texts-pending')).toBe(true);
    await page.advance(2000);
    expect([root.hasAttribute('data-texts-pending'), root.lang, page.text('copyBtn')])
      .toEqual([false, 'de-DE', GERMAN.common.copy]);
  });

  it('switches language in place when the application does, keeping an unsaved edit', async () => {
    const page = await openPreview({ text_content: 'Hello' }, { answers: { get_settings: { language: 'en-US' } } });
    const editor = page.$('textEditor');
    editor.value = 'Hello, edited';
    editor.dispatchEvent(new page.window.Event('input', { bubbles: true }));
    expect(page.bridge.listening('language-changed')).toBe(true);
    page.bridge.emit('language-changed', 'de-DE');
    await page.settle();
    expect(page.navigations).toBe(0);
    expect([editor.value, page.$('saveBtn').disabled]).toEqual(['Hello, edited', false]);
    expect([page.document.documentElement.lang, page.text('copyBtn'), page.text('typeBadge'), page.text('statusLine')])
      .toEqual(['de-DE', GERMAN.common.copy, GERMAN.preview.type.text, GERMAN.preview.status.characters.replace('{{count}}', '13')]);
  });
});
