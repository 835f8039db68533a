import { JSDOM } from 'jsdom';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

import { PUBLIC_DIR, fail, loadPage } from './kit/page-loader.js';
import { layOutCanvas } from './kit/stand-ins.js';

const IMAGE_PATH = '/home/user/.local/share/larkspurnote/clip-images-tmp/7.png';
const IMAGE_URL = `asset://localhost/${encodeURIComponent(IMAGE_PATH)}`;
const NOT_BUILT = (name) => fail(`not implemented: ${name}`);
const RECOGNITION_LAYERS = fileURLToPath(new URL('./fixtures/recognition-layers/', import.meta.url));
const TIMESTAMP = '\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d';

function clip(fields) {
  return {
    id: 7, content_type: 'text', text_content: null, has_image: false, source_app: 'Text Editor',
    created_at: '2026-12-17T08:00:00Z', last_used_at: '2026-12-17T08:00:00Z', use_count: 1, is_pinned: false,
    ...fields,
  };
}

async function openPreview(clipFields, { answers = {}, ...options } = {}) {
  const page = await loadPage('preview.html', {
    answers: {
      get_preview_clip: clip(clipFields),
      ocr_available: false,
      get_clip_image_path: IMAGE_PATH,
      record_frontend_log: null,
      ...answers,
    },
    ...options,
  });
  const $ = (id) => page.document.getElementById(id);
  const text = (id) => $(id).textContent;
  const click = async (element) => {
    element.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));
    await page.settle();
  };
  const key = async (target, init) => {
    const event = new page.window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    await page.settle();
    return event;
  };
  const logged = () => page.bridge.argsOf('record_frontend_log').map((args) => `${args.level} ${args.message}`);
  return { ...page, $, text, click, key, logged };
}

// An image clip whose 400 × 300 picture has loaded into an 800 × 500 picture area.
async function openImage(options) {
  const page = await openPreview({ content_type: 'image', has_image: true }, options);
  const view = layOutCanvas(page.$('canvas'), page.$('canvasArea'), { left: 0, top: 38, width: 800, height: 500 });
  page.images.load(IMAGE_URL, { width: 400, height: 300 });
  await page.advance(20);
  const canvas = page.$('canvas');
  const mouse = async (type, x, y, button = 0, target = type === 'mouseup' ? page.document : canvas) => {
    // (x, y) in picture pixels, wherever the view has put the picture.
    const box = canvas.getBoundingClientRect();
    const scale = box.width / canvas.width;
    target.dispatchEvent(new page.window.MouseEvent(type, {
      bubbles: true, cancelable: true, button, clientX: box.left + x * scale, clientY: box.top + y * scale,
    }));
    await page.settle();
  };
  const drag = async (from, to, button = 0) => {
    await mouse('mousedown', ...from, button);
    await mouse('mousemove', ...to, button);
    await mouse('mouseup', ...to, button);
  };
  const tool = (name) => page.click(page.document.querySelector(`[data-tool="${name}"]`));
  const drawing = () => page.canvas.contextOf(canvas).log;
  return { ...page, view, mouse, drag, tool, drawing };
}

describe('preview page', { timeout: 20000 }, () => {
  it('loads its scripts as the embedded-asset rules count them, without inline handlers', () => {
    const { document } = new JSDOM(readFileSync(`${PUBLIC_DIR}/preview.html`, 'utf8')).window;
    const scripts = Array.from(document.querySelectorAll('script'));
    expect(scripts.map((script) => [script.getAttribute('src'), script.type || 'classic'])).toEqual([
      ['./log.js', 'classic'], ['./save-utils.js', 'classic'], [null, 'classic'], [null, 'module'],
    ]);
    expect(scripts[3].textContent).toMatch(/from '\.\/i18n\.js'/);
    // The recognition layers are imported only on demand.
    expect(scripts[3].textContent).not.toMatch(/^\s*import .*(ocr|translate)-layer/m);
    expect(document.querySelectorAll('style')).toHaveLength(1);
    const handlers = Array.from(document.querySelectorAll('*')).flatMap((element) =>
      element.getAttributeNames().filter((name) => name.startsWith('on') || name === 'style'));
    expect(handlers).toEqual([]);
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

  it('loads the picture through the asset protocol, fitted, exportable, and saves only what was drawn', async () => {
    const page = await openImage({ answers: { update_clip_image_data: null } });
    const image = page.images.requested().find((candidate) => candidate.src === IMAGE_URL);
    expect(image.crossOrigin).toBe('anonymous');
    expect(page.bridge.argsOf('get_clip_image_path')).toEqual([{ id: 7 }]);
    expect([page.$('canvas').width, page.$('canvas').height]).toEqual([400, 300]);
    expect(page.view()).toEqual({ x: 200, y: 100, zoom: 1 });
    expect(page.text('statusLine')).toBe('400 × 300');
    expect(page.text('zoomLabel')).toBe('100%');
    expect(page.$('saveAsBtn').hidden).toBe(false);
    expect(page.$('saveBtn').disabled).toBe(false);

    await page.click(page.$('saveBtn'));
    await page.tool('rect');
    await page.drag([50, 50], [53, 53]);
    await page.drag([50, 50], [150, 150], 2);
    await page.click(page.$('saveBtn'));
    expect(page.bridge.argsOf('update_clip_image_data')).toEqual([]);

    await page.drag([50, 50], [54, 50]);
    await page.click(page.$('saveBtn'));
    const [saved] = page.bridge.argsOf('update_clip_image_data');
    expect(saved.id).toBe(7);
    const exported = page.canvas.readExport(saved.data);
    expect([exported.width, exported.height]).toEqual([400, 300]);
    expect(exported.drawing).toContainEqual(['drawImage', `<img ${IMAGE_URL}>`, 0, 0]);
    expect(exported.drawing.filter((call) => call[0] === 'strokeRect')).toEqual([['strokeRect', 50, 50, 4, 0]]);
    expect(page.text('statusLine')).toBe('Image saved');
    await page.advance(1500);
    expect(page.text('statusLine')).toBe('400 × 300');
    // Saved: nothing more to send.
    await page.click(page.$('saveBtn'));
    expect(page.bridge.argsOf('update_clip_image_data')).toHaveLength(1);
  });

  it('draws arrow heads and ellipses where they belong, and undoes the last shape', async () => {
    const page = await openImage();
    await page.tool('arrow');
    await page.drag([100, 100], [200, 100]);
    const log = page.drawing();
    const fillAt = log.findLastIndex((call) => call[0] === 'fill');
    const pathAt = log.findLastIndex((call, index) => index < fillAt && call[0] === 'beginPath');
    const corners = log.slice(pathAt + 1, fillAt).filter((call) => ['moveTo', 'lineTo'].includes(call[0]));
    const rounded = (points) => points.map((point) => point.map((n) => Math.round(n * 1000) / 1000));
    expect(rounded(corners.map((call) => call.slice(1)))).toEqual(rounded([
      [200, 100],
      [200 - 12 * Math.cos(-0.4), 100 - 12 * Math.sin(-0.4)],
      [200 - 12 * Math.cos(0.4), 100 - 12 * Math.sin(0.4)],
    ]));

    await page.tool('circle');
    await page.drag([50, 60], [10, 20]);
    expect(page.drawing().filter((call) => call[0] === 'ellipse').at(-1)).toEqual(['ellipse', 30, 40, 20, 20, 0, 0, 2 * Math.PI]);

    page.drawing().length = 0;
    await page.key(page.document.body, { key: 'z', ctrlKey: true });
    expect(page.drawing().some((call) => call[0] === 'ellipse')).toBe(false);
    expect(page.drawing().some((call) => call[0] === 'fill')).toBe(true);
  });

  it('keeps text typed at zoom 2 at its on-screen size', async () => {
    const page = await openImage({ answers: { update_clip_image_data: null } });
    page.$('canvasArea').dispatchEvent(new page.window.WheelEvent('wheel', {
      bubbles: true, cancelable: true, ctrlKey: true, deltaY: -Math.log(2) / 0.004, clientX: 400, clientY: 288,
    }));
    await page.settle();
    expect(page.view().zoom).toBeCloseTo(2, 9);
    expect(page.text('zoomLabel')).toBe('200%');

    await page.tool('text');
    await page.mouse('mousedown', 30, 40);
    const box = page.$('textBox');
    expect(box.hidden).toBe(false);
    expect(page.document.activeElement).toBe(box);
    box.value = 'Note\nsecond line';
    await page.key(box, { key: 'Enter' });
    expect(box.hidden).toBe(true);
    await page.click(page.$('saveBtn'));
    const { drawing } = page.canvas.readExport(page.bridge.argsOf('update_clip_image_data')[0].data);
    expect(drawing).toContainEqual(['set', 'font', '8px sans-serif']);
    expect(drawing.filter((call) => call[0] === 'fillText').map((call) => call.slice(1).map((v) => (typeof v === 'number' ? Math.round(v) : v))))
      .toEqual([['Note', 30, 40], ['second line', 30, 48]]);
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

  it('reports a picture that does not load, and a failed recognition check', async () => {
    const page = await openPreview({ content_type: 'image', has_image: true }, { answers: { ocr_available: fail('gone') } });
    page.images.fail(IMAGE_URL);
    await page.settle();
    expect(page.text('statusLine')).toBe('Failed to load preview');
    expect(page.logged()).toEqual(expect.arrayContaining([
      expect.stringMatching(/^error ocr_available invoke failed/),
      `error image load failed for clip 7 url=${IMAGE_URL} event=error`,
    ]));
    expect(page.$('ocrBtn')).toBeNull();
  });

  it('offers text recognition where the engine has it, fetching the picture once for both layers', async () => {
    const page = await openPreview({ content_type: 'image', has_image: true }, {
      roots: [RECOGNITION_LAYERS, PUBLIC_DIR], answers: { ocr_available: true }, assetFiles: { [IMAGE_PATH]: 'PNG bytes' },
    });
    page.images.load(IMAGE_URL, { width: 40, height: 30 });
    await page.advance(20);
    const calls = (name) => page.window.__recognitionCalls.filter((call) => call[0] === name);
    expect(calls('initOcrLayer')).toEqual([['initOcrLayer', 'ocrLayer', 'canvas', 'canvasArea', 'function', 'function']]);
    expect(calls('initTranslateLayer')).toEqual([
      ['initTranslateLayer', 'canvas', ['getBaseImage', 'getImageBase64', 'invoke', 'onRedraw', 'onStatus', 't']],
    ]);

    const ocr = page.$('ocrBtn');
    ocr.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));
    await page.click(ocr); // while the bytes are still on their way
    const bytes = Buffer.from('PNG bytes').toString('base64');
    expect(calls('ocr toggle')).toEqual([['ocr toggle', 'ocrBtn', bytes]]);
    expect(page.text('statusLine')).toBe('1 text region detected');
    expect(page.$('canvas').style.cursor).toBe('text');
    await page.click(page.$('translateBtn'));
    expect(calls('translate toggle')).toEqual([['translate toggle', 'translateBtn', bytes]]);
    expect(page.fetched.filter((address) => address === IMAGE_URL)).toHaveLength(1);
  });

  it('drops the recognition buttons when its layers do not load', async () => {
    const page = await openImage({ answers: { ocr_available: true } });
    expect([page.$('ocrBtn'), page.$('translateBtn')]).toEqual([null, null]);
    expect(page.logged()).toContainEqual(expect.stringMatching(/^error text recognition layers failed to load/));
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
});
