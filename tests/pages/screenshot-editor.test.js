// The screenshot editor page loaded whole, with the screenshot's loading, the commands and the clock decided here.
import { describe, expect, it } from 'vitest';

import { fail, loadPage, ok } from './kit/page-loader.js';
import { layOutCanvas } from './kit/stand-ins.js';

const SHOT = '/home/user/.local/share/larkspurnote/screenshots-tmp/shot.png';
const SHOT_URL = `asset://localhost/${encodeURIComponent(SHOT)}`;

// The editor with its screenshot (400 × 300 unless told) loaded into an 800 × 500 canvas area.
async function openEditor({ answers = {}, image = { width: 400, height: 300 } } = {}) {
  const page = await loadPage('screenshot-editor.html', {
    answers: {
      get_screenshot_path: ok(SHOT),
      ocr_available: ok(false),
      record_frontend_log: ok(null),
      copy_screenshot_to_clipboard: ok(null),
      close_editor: ok(null),
      track_event: ok(null),
      ...answers,
    },
  });
  const { window, document, bridge, settle } = page;
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const view = layOutCanvas(canvas, $('canvasArea'), { left: 0, top: 0, width: 800, height: 500 });
  if (image) {
    page.images.load(SHOT_URL, image);
    await page.advance(20);
  }
  // (x, y) in picture pixels, wherever the view has put the picture.
  const mouse = async (type, x, y, target = type === 'mouseup' ? document : canvas) => {
    const box = canvas.getBoundingClientRect();
    const scale = box.width / canvas.width;
    target.dispatchEvent(new window.MouseEvent(type, {
      bubbles: true, cancelable: true, button: 0, clientX: box.left + x * scale, clientY: box.top + y * scale,
    }));
    await settle();
  };
  const drag = async (from, to) => {
    await mouse('mousedown', ...from);
    await mouse('mousemove', ...to);
    await mouse('mouseup', ...to);
  };
  const click = async (element) => {
    element.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
    await settle();
  };
  const key = async (target, init) => {
    target.dispatchEvent(new window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));
    await settle();
  };
  const tool = (name) => click(document.querySelector(`[data-tool="${name}"]`));
  const sent = (command) => bridge.argsOf(command);
  const exported = (command) => page.canvas.readExport(sent(command).at(-1).data);
  const strokes = (drawing) => drawing.filter(([name]) => name === 'strokeRect');
  const logged = () => sent('record_frontend_log').map((args) => `${args.level} ${args.message}`);
  return { ...page, $, canvas, view, mouse, drag, click, key, tool, sent, exported, strokes, logged };
}

describe('screenshot editor: loading', () => {
  it('draws a picture above the pixel cap downsampled, with a warning, and exports it at that size', async () => {
    const page = await openEditor({ image: { width: 6000, height: 4000 } });
    expect([page.canvas.width, page.canvas.height]).toEqual([5016, 3344]);
    expect(page.logged()).toContain(
      'warn image 6000x4000 (24000000px) exceeds cap 16777216; downsampling to 5016x3344'
    );
    // Fitted: 500 / 3344 of the backing size.
    expect(page.$('zoomLabel').textContent).toBe('15%');
    await page.click(page.$('copyBtn'));
    const copied = page.exported('copy_screenshot_to_clipboard');
    expect(copied).toMatchObject({ width: 5016, height: 3344 });
    expect(copied.drawing.find(([name]) => name === 'drawImage')[1]).toMatch(/^<canvas/);
  });

  it('has no recognition or translation buttons where recognition is unavailable', async () => {
    const page = await openEditor();
    expect(page.$('ocrBtn')).toBeNull();
    expect(page.$('translateBtn')).toBeNull();
    expect(page.sent('recognize_text')).toEqual([]);
  });

  it.each([
    ['no screenshot', { get_screenshot_path: fail('No screenshot data') }, false],
    ['a picture that does not load', {}, true],
  ])('%s: the page says the screenshot failed to load', async (_, answers, failLoad) => {
    const page = await openEditor({ answers, image: null });
    if (failLoad) {
      page.images.fail(SHOT_URL);
      await page.settle();
    }
    expect(page.$('loadError').hidden).toBe(false);
    expect(page.$('loadError').textContent).toBe('Failed to load screenshot');
  });
});

describe('screenshot editor: quick copy', () => {
  it('a double-click copies and closes about a second later; a second one meanwhile is swallowed', async () => {
    const page = await openEditor();
    await page.mouse('dblclick', 100, 100);
    expect(page.sent('copy_screenshot_to_clipboard')).toHaveLength(1);
    expect(page.$('copyToast').textContent).toBe('Copied');
    await page.advance(500);
    await page.mouse('dblclick', 100, 100);
    expect(page.sent('copy_screenshot_to_clipboard')).toHaveLength(1);
    expect(page.sent('close_editor')).toHaveLength(0);
    await page.advance(500);
    expect(page.sent('close_editor')).toHaveLength(1);
  });

  it('with a tool armed, a double-click only fits the view', async () => {
    const page = await openEditor();
    page.$('canvasArea').dispatchEvent(new page.window.WheelEvent('wheel', {
      bubbles: true, cancelable: true, ctrlKey: true, deltaY: -Math.log(2) / 0.004, clientX: 400, clientY: 250,
    }));
    await page.settle();
    expect(page.view().zoom).toBeCloseTo(2, 9);
    await page.tool('rect');
    await page.mouse('dblclick', 100, 100);
    await page.advance(1500);
    expect(page.view()).toEqual({ x: 200, y: 100, zoom: 1 });
    expect(page.sent('copy_screenshot_to_clipboard')).toEqual([]);
  });

  it('a failed quick copy says so and a later one copies again', async () => {
    const page = await openEditor({ answers: { copy_screenshot_to_clipboard: [fail('clipboard busy'), ok(null)] } });
    await page.mouse('dblclick', 100, 100);
    expect(page.$('copyToast').textContent).toBe('Failed');
    expect(page.$('copyToast').classList.contains('error')).toBe(true);
    expect(page.logged()).toContain('error dblclick copy failed: clipboard busy');
    await page.advance(1500);
    expect(page.$('copyToast').hidden).toBe(true);
    await page.mouse('dblclick', 100, 100);
    await page.advance(1000);
    expect(page.sent('close_editor')).toHaveLength(1);
  });

  it('a quick copy whose close fails hides its toast and lets a double-click copy again', async () => {
    const page = await openEditor({ answers: { close_editor: [fail('window gone'), ok(null)] } });
    await page.mouse('dblclick', 100, 100);
    await page.advance(1000);
    expect(page.$('copyToast').hidden).toBe(true);
    await page.mouse('dblclick', 100, 100);
    expect(page.sent('copy_screenshot_to_clipboard')).toHaveLength(2);
  });
});

describe('screenshot editor: save and copy', () => {
  it('Save without a clip proposes a time-stamped name; a cancel changes nothing', async () => {
    const page = await openEditor({ answers: { save_edited_image: ok(null), save_image_to_disk: ok(null) } });
    const before = page.$('saveBtn').innerHTML;
    await page.click(page.$('saveBtn'));
    const [{ defaultName }] = page.sent('save_image_to_disk');
    expect(defaultName).toMatch(/^screenshot-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png$/);
    expect(page.$('saveBtn').innerHTML).toBe(before);
    expect(page.$('savePathToast').hidden).toBe(true);
    expect(page.$('copyToast').hidden).toBe(true);
    expect(page.sent('track_event')).toEqual([]);
  });

  it('Save to a chosen file shows its path as text for 6 s and counts the save', async () => {
    const path = '/home/user/Pictures/<b>shot</b>.png';
    const page = await openEditor({ answers: { save_edited_image: ok(null), save_image_to_disk: ok(path), reveal_in_finder: ok(null) } });
    await page.click(page.$('saveBtn'));
    expect(page.$('savePath').textContent).toBe(path);
    expect(page.$('savePath').children).toHaveLength(0);
    expect(page.sent('track_event')).toEqual([{ eventName: 'screenshot_saved' }]);
    await page.click(page.$('revealBtn'));
    expect(page.sent('reveal_in_finder')).toEqual([{ path }]);
    await page.advance(6000);
    expect(page.$('savePathToast').hidden).toBe(true);
  });

  it('Save for a clip shows "Saved" for 2 s and sends no usage event', async () => {
    const page = await openEditor({ answers: { save_edited_image: ok(12) } });
    await page.tool('rect');
    await page.drag([10, 10], [100, 80]);
    await page.click(page.$('saveBtn'));
    expect(page.strokes(page.exported('save_edited_image').drawing)).toEqual([['strokeRect', 10, 10, 90, 70]]);
    expect(page.sent('save_image_to_disk')).toEqual([]);
    expect(page.sent('track_event')).toEqual([]);
    expect(page.$('saveBtn').textContent).toBe('\u2713 Saved');
    await page.advance(2000);
    expect(page.$('saveBtn').textContent).toBe('Save');
  });

  it.each([
    ['Save', 'saveBtn', { save_edited_image: [fail('disk full'), ok(3)] }, 'save_edited_image', 'Save failed: disk full'],
    ['Copy', 'copyBtn', { copy_screenshot_to_clipboard: [fail('<i>busy</i>'), ok(null)] }, 'copy_screenshot_to_clipboard',
      'Copy failed: <i>busy</i>'],
  ])('a failed %s shows its error as text and keeps the annotations for the next try', async (_, button, answers, command, text) => {
    const page = await openEditor({ answers });
    await page.tool('rect');
    await page.drag([10, 10], [100, 80]);
    await page.click(page.$(button));
    expect(page.$('copyToast').textContent).toBe(text);
    expect(page.$('copyToast').children).toHaveLength(0);
    expect(page.sent('close_editor')).toEqual([]);
    await page.advance(2000);
    await page.click(page.$(button));
    expect(page.strokes(page.exported(command).drawing)).toEqual([['strokeRect', 10, 10, 90, 70]]);
  });

  it('Copy copies the annotated picture and closes the window', async () => {
    const page = await openEditor();
    await page.tool('brush');
    // A click without movement is no shape; a scribble back to its start is one.
    await page.drag([50, 50], [50, 50]);
    await page.mouse('mousedown', 20, 20);
    await page.mouse('mousemove', 40, 20);
    await page.mouse('mouseup', 20, 20);
    await page.click(page.$('copyBtn'));
    const { drawing } = page.exported('copy_screenshot_to_clipboard');
    expect(drawing.filter(([name]) => name === 'stroke')).toHaveLength(1);
    expect(drawing.filter(([name]) => name === 'arc')).toHaveLength(0);
    expect(page.sent('close_editor')).toHaveLength(1);
  });
});

describe('screenshot editor: text', () => {
  it('Ctrl+Z while typing takes back the last shape and keeps the open text', async () => {
    const page = await openEditor({ answers: { save_edited_image: ok(1) } });
    await page.tool('rect');
    await page.drag([10, 10], [100, 80]);
    await page.tool('text');
    await page.mouse('mousedown', 30, 40);
    const box = page.$('textBox');
    box.value = 'still here';
    await page.key(box, { key: 'z', ctrlKey: true });
    expect(box.hidden).toBe(false);
    expect(box.value).toBe('still here');
    await page.click(page.$('saveBtn'));
    const { drawing } = page.exported('save_edited_image');
    expect(page.strokes(drawing)).toEqual([]);
    expect(drawing.filter(([name]) => name === 'fillText').map((call) => call[1])).toEqual(['still here']);
  });

  it('text typed at zoom 2 in size 24 is kept at size 12, where it was clicked', async () => {
    const page = await openEditor({ answers: { save_edited_image: ok(1) } });
    page.$('canvasArea').dispatchEvent(new page.window.WheelEvent('wheel', {
      bubbles: true, cancelable: true, ctrlKey: true, deltaY: -Math.log(2) / 0.004, clientX: 400, clientY: 250,
    }));
    await page.settle();
    expect(page.$('zoomLabel').textContent).toBe('200%');
    await page.tool('text');
    await page.mouse('mousedown', 30, 40);
    const box = page.$('textBox');
    expect(page.document.activeElement).toBe(box);
    expect(box.style.fontSize).toBe('24px');
    box.value = 'Note';
    await page.key(box, { key: 'Enter' });
    expect(box.hidden).toBe(true);
    await page.click(page.$('saveBtn'));
    const { drawing } = page.exported('save_edited_image');
    expect(drawing).toContainEqual(['set', 'font', '12px -apple-system, sans-serif']);
    expect(drawing.filter(([name]) => name === 'fillText').map((call) => call.slice(1).map(Math.round).slice(1)))
      .toEqual([[30, 40]]);
  });
});
