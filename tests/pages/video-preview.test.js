// The recording preview page in a fresh document: the recording's bytes from the bridge double (or, for a file too
// large to answer, from the asset protocol), then its three actions and Escape.
import { describe, expect, it } from 'vitest';

import { fail, loadPage, ok } from './kit/page-loader.js';

const PATH = '/home/user/.local/share/larkspurnote/recordings/recording_20261218_060000.mp4';
const MP4_HEAD = [0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70, 0x69, 0x73, 0x6f, 0x6d];
const TIMESTAMP = /^recording-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.mp4$/;

async function openVideoPreview({ answers = {}, ...options } = {}) {
  const page = await loadPage('video-preview.html', {
    answers: {
      get_video_path: PATH,
      read_recording_bytes: new Uint8Array(MP4_HEAD).buffer,
      record_frontend_log: null,
      ...answers,
    },
    ...options,
  });
  const $ = (id) => page.document.getElementById(id);
  const text = (id) => $(id).textContent;
  const click = async (id) => {
    $(id).dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));
    await page.settle();
  };
  const logged = () => page.bridge.argsOf('record_frontend_log').map((args) => `${args.level} ${args.message}`);
  const playing = () => page.objectUrls.blobs().get($('player').src);
  return { ...page, $, text, click, logged, playing };
}

// jsdom's blobs are read through the page's own reader.
const bytesOf = (page, blob) => new Promise((resolve, reject) => {
  const reader = new page.window.FileReader();
  reader.onload = () => resolve(Array.from(new Uint8Array(reader.result)));
  reader.onerror = () => reject(reader.error);
  reader.readAsArrayBuffer(blob);
});

describe('video preview page', () => {
  it.each([
    ['an array buffer', new Uint8Array(MP4_HEAD).buffer],
    ['a typed view', new Uint8Array(MP4_HEAD)],
    ['a plain array of numbers', ok(MP4_HEAD)],
  ])('plays the recording answered as %s', async (_, answer) => {
    const page = await openVideoPreview({ answers: { read_recording_bytes: answer } });
    expect(page.bridge.argsOf('read_recording_bytes')).toEqual([{ path: PATH }]);
    expect(page.text('fileName')).toBe('recording_20261218_060000.mp4');
    expect(page.text('status')).toBe('Recording');
    const blob = page.playing();
    expect(blob.type).toBe('video/mp4');
    expect(await bytesOf(page, blob)).toEqual(MP4_HEAD);
    expect(page.logged()).toContain('info read_recording_bytes ok: 12 bytes, head4="ftyp"');
    expect(page.errors).toEqual([]);
  });

  it.each([
    ['a text', 'AAAAGGZ0eXA=', 'string'],
    ['an object', { data: [1, 2] }, 'Object'],
    ['nothing', null, 'null'],
  ])('refuses the recording answered as %s', async (_, answer, type) => {
    const page = await openVideoPreview({ answers: { read_recording_bytes: answer } });
    expect(page.text('status')).toBe('Failed to load video');
    expect(page.logged()).toContain(`error init failed: unexpected buf type: ${type}`);
    expect(page.objectUrls.blobs().size).toBe(0);
  });

  it('shows the length as minutes and whole seconds, and releases the video on leaving', async () => {
    const page = await openVideoPreview();
    const player = page.$('player');
    for (const [duration, shown] of [[125.7, '2:05'], [59.99, '0:59']]) {
      Object.defineProperty(player, 'duration', { value: duration, configurable: true });
      player.dispatchEvent(new page.window.Event('loadedmetadata'));
      expect(page.text('duration')).toBe(shown);
    }
    page.window.dispatchEvent(new page.window.Event('pagehide'));
    expect(page.objectUrls.blobs().size).toBe(0);
  });

  it('reads a recording too large for one answer through the asset protocol', async () => {
    const page = await openVideoPreview({
      answers: { read_recording_bytes: fail('file too large: 536870913 bytes') },
      assetFiles: { [PATH]: new Uint8Array(MP4_HEAD) },
    });
    expect(page.fetched).toContain(`asset://localhost/${encodeURIComponent(PATH)}`);
    expect(page.text('status')).toBe('Recording');
    expect(page.playing().type).toBe('video/mp4');
    expect(await bytesOf(page, page.playing())).toEqual(MP4_HEAD);
  });

  it('reports a media error with its code when the player gives no message, as text', async () => {
    const page = await openVideoPreview();
    const player = page.$('player');
    Object.defineProperty(player, 'error', { value: { code: 4, message: '' }, configurable: true });
    player.dispatchEvent(new page.window.Event('error'));
    expect(page.text('status')).toBe('Video load error: code 4');
    expect(page.logged().at(-1)).toMatch(/^error MediaError code=4 message="" src=blob:/);

    Object.defineProperty(player, 'error', { value: { code: 3, message: '<b>bad</b> stream' } });
    player.dispatchEvent(new page.window.Event('error'));
    expect(page.text('status')).toBe('Video load error: <b>bad</b> stream');
    expect(page.$('status').children).toHaveLength(0);
  });

  it('for a deleted recording still copies, and shows why the save failed', async () => {
    const missing = `source file not found: ${PATH}`;
    const page = await openVideoPreview({
      answers: {
        read_recording_bytes: fail(`invalid path '${PATH}': No such file or directory (os error 2)`),
        copy_video_to_clipboard: null,
        save_video_to_disk: fail(missing),
      },
    });
    expect(page.text('status')).toBe('Failed to load video');

    await page.click('copyBtn');
    expect(page.bridge.argsOf('copy_video_to_clipboard')).toEqual([{ path: PATH }]);
    expect(page.$('toast').hidden).toBe(false);
    await page.advance(1500);
    expect(page.$('toast').hidden).toBe(true);

    await page.click('saveAsBtn');
    expect(page.text('status')).toBe(`Save failed: ${missing}`);
    expect(page.logged()).toContain(`error save-as failed: ${missing}`);
  });

  it('shows a failed copy in the status bar', async () => {
    const page = await openVideoPreview({ answers: { copy_video_to_clipboard: fail('xclip failed to copy file to clipboard') } });
    await page.click('copyBtn');
    expect(page.text('status')).toBe('Copy failed: xclip failed to copy file to clipboard');
    expect(page.$('toast').hidden).toBe(true);
  });

  it('proposes a lower-case extension, confirms a save for a while and leaves a cancelled one unseen', async () => {
    const upper = PATH.replace('.mp4', '.MP4');
    const page = await openVideoPreview({
      answers: { get_video_path: upper, save_video_to_disk: [null, '/home/user/Videos/copy.mp4'] },
    });
    await page.click('saveAsBtn');
    const [cancelled] = page.bridge.argsOf('save_video_to_disk');
    expect(cancelled.sourcePath).toBe(upper);
    expect(cancelled.defaultName).toMatch(TIMESTAMP);
    expect(page.text('saveAsBtn')).toBe('Save As…');
    expect(page.text('status')).toBe('Recording');

    await page.click('saveAsBtn');
    expect(page.text('saveAsBtn')).toBe('✓ Saved');
    expect(page.text('status')).toBe('Saved to /home/user/Videos/copy.mp4');
    await page.advance(1800);
    expect(page.text('saveAsBtn')).toBe('Save As…');
    expect(page.$('saveAsBtn').classList.contains('saved')).toBe(false);
  });

  it('reveals the file, closes on Escape, and does nothing without a path', async () => {
    const page = await openVideoPreview({ answers: { reveal_in_finder: null, close_video_preview: fail('gone') } });
    await page.click('folderBtn');
    expect(page.bridge.argsOf('reveal_in_finder')).toEqual([{ path: PATH }]);
    page.document.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await page.settle();
    expect(page.bridge.argsOf('close_video_preview')).toHaveLength(1);
    expect(page.errors).toEqual([]);

    const empty = await openVideoPreview({ answers: { get_video_path: fail('No video path') } });
    for (const id of ['copyBtn', 'saveAsBtn', 'folderBtn']) await empty.click(id);
    const commands = empty.bridge.calls.map((call) => call.command);
    for (const command of ['copy_video_to_clipboard', 'save_video_to_disk', 'reveal_in_finder']) {
      expect(commands).not.toContain(command);
    }
    expect(empty.logged()).toEqual(expect.arrayContaining([
      'warn copy clicked but videoPath is empty', 'warn save-as clicked but videoPath is empty',
    ]));
  });

  it('follows the theme other windows store', async () => {
    const page = await openVideoPreview({ storage: { 'larkspurnote-theme': 'dark' } });
    expect(page.document.documentElement.getAttribute('data-theme')).toBe('dark');
    await page.storageFromOtherWindow('larkspurnote-theme', 'light');
    expect(page.document.documentElement.getAttribute('data-theme')).toBe('light');
  });
});
