import { describe, expect, it, vi } from 'vitest';

import { fail, loadPage, ok, pending } from './kit/page-loader.js';

const SHOT = '/tmp/screenshots-tmp/shot.png';
// The window is 1024 × 768 CSS pixels; the frozen screen is twice that, so dpr is 2.
const IMAGE = { width: 2048, height: 1536 };

async function openOverlay({ answers = {}, backdrop = true } = {}) {
  const page = await loadPage('screenshot-overlay.html', {
    answers: {
      get_screenshot_path: ok(SHOT),
      close_screenshot_overlay: ok(null),
      confirm_overlay_capture: ok(null),
      crop_screenshot_region: ok(null),
      record_frontend_log: ok(null),
      ...answers,
    },
  });
  const { window, document, bridge, images, settle } = page;
  const canvas = document.getElementById('canvas');
  const mouse = (type, x, y, target = type === 'mousedown' || type === 'dblclick' ? canvas : window) => {
    target.dispatchEvent(new window.MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0 }));
  };
  const key = (name, target = document.body) => {
    target.dispatchEvent(new window.KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }));
  };
  const drag = (x1, y1, x2, y2) => {
    mouse('mousedown', x1, y1);
    mouse('mousemove', (x1 + x2) / 2, (y1 + y2) / 2);
    mouse('mousemove', x2, y2);
    mouse('mouseup', x2, y2);
  };
  const loadBackdrop = async () => {
    await settle();
    images.load(images.requested().at(-1), IMAGE);
    await settle();
  };
  const toolbar = document.getElementById('toolbar');
  const errorLabel = document.getElementById('errorLabel');
  const sent = (command) => bridge.argsOf(command);
  if (backdrop) await loadBackdrop();
  return { ...page, window, document, surface: canvas, mouse, key, drag, loadBackdrop, toolbar, errorLabel, sent };
}

describe('screenshot overlay: selecting', () => {
  it.each([
    ['a drag of 5 × 5 image pixels', (o) => o.drag(100, 100, 102.5, 102.5)],
    ['a click on no window', (o) => o.drag(100, 100, 100, 100)],
  ])('%s closes the overlay', async (_, act) => {
    const overlay = await openOverlay();
    act(overlay);
    await overlay.settle();
    expect(overlay.sent('close_screenshot_overlay')).toHaveLength(1);
    expect(overlay.toolbar.hidden).toBe(true);
  });

  it('a drag enters the edit phase on the image-pixel rectangle, and Enter confirms once while in flight', async () => {
    const overlay = await openOverlay({ answers: { confirm_overlay_capture: pending() } });
    overlay.drag(100, 100, 300, 200);
    expect(overlay.toolbar.hidden).toBe(false);
    overlay.key('Enter');
    overlay.key('Enter');
    overlay.mouse('dblclick', 150, 150);
    await overlay.settle();
    const confirms = overlay.sent('confirm_overlay_capture');
    expect(confirms).toHaveLength(1);
    expect(confirms[0]).toMatchObject({ width: 400, height: 200, openEditor: false });
    const flattened = overlay.canvas.readExport(confirms[0].data);
    expect(flattened).toMatchObject({ width: 400, height: 200 });
    expect(flattened.drawing.find(([name]) => name === 'drawImage').slice(2)).toEqual([200, 200, 400, 200, 0, 0, 400, 200]);
  });

  it('Enter on the font list does not confirm', async () => {
    const overlay = await openOverlay();
    overlay.drag(100, 100, 300, 200);
    overlay.document.querySelector('[data-tool="text"]').click();
    const fontList = overlay.document.getElementById('fontSize');
    expect(fontList.hidden).toBe(false);
    fontList.focus();
    overlay.key('Enter', fontList);
    await overlay.settle();
    expect(overlay.sent('confirm_overlay_capture')).toEqual([]);
  });
});

describe('screenshot overlay: restore and refusals', () => {
  it('a restore with an empty side is ignored', async () => {
    const overlay = await openOverlay();
    overlay.bridge.emit('screenshot-overlay-restore-edit', [10, 10, 0, 50]);
    expect(overlay.toolbar.hidden).toBe(true);
    expect(overlay.errorLabel.hidden).toBe(true);
  });

  it('a restore before the backdrop waits for it and enters the edit phase with the error label, unscaled', async () => {
    const overlay = await openOverlay({ backdrop: false });
    overlay.bridge.emit('screenshot-overlay-restore-edit', [10, 20, 300, 150]);
    expect(overlay.toolbar.hidden).toBe(true);
    await overlay.loadBackdrop();
    expect(overlay.toolbar.hidden).toBe(false);
    expect(overlay.errorLabel.hidden).toBe(false);
    overlay.key('Enter');
    await overlay.settle();
    expect(overlay.sent('confirm_overlay_capture')[0]).toMatchObject({ width: 300, height: 150 });
  });

  it.each([
    ['No screenshot data', true],
    ['clipboard busy', false],
  ])('a confirm refused with "%s"', async (text, untouched) => {
    const overlay = await openOverlay({ answers: { confirm_overlay_capture: fail(text) } });
    overlay.drag(100, 100, 300, 200);
    overlay.document.querySelector('[data-tool="rect"]').click();
    overlay.drag(120, 120, 200, 180);
    overlay.key('Enter');
    await overlay.settle();
    expect(overlay.errorLabel.hidden).toBe(untouched);
    overlay.key('Enter');
    await overlay.settle();
    // Refused with another text, the page takes a new confirm and still carries the drawn rectangle.
    const confirms = overlay.sent('confirm_overlay_capture');
    expect(confirms).toHaveLength(untouched ? 1 : 2);
    const drawn = overlay.canvas.readExport(confirms.at(-1).data).drawing;
    expect(drawn.filter(([name]) => name === 'strokeRect')).toEqual([['strokeRect', 240, 240, 160, 120]]);
  });
});

describe('screenshot overlay: sessions', () => {
  it('after a clear and an immediate show the old backdrop is never painted', async () => {
    const overlay = await openOverlay();
    const context = overlay.canvas.contextOf(overlay.surface);
    const oldImage = overlay.images.requested().at(-1);
    overlay.bridge.emit('screenshot-overlay-clear');
    overlay.bridge.emit('screenshot-overlay-show');
    const from = context.log.length;
    vi.advanceTimersByTime(1000);
    await overlay.settle();
    overlay.mouse('mousemove', 50, 50);
    const painted = context.log.slice(from).filter(([name, image]) => name === 'drawImage' && image === oldImage);
    expect(painted).toEqual([]);
    // The new session's load is its own image; the wipe of the cleared session did not blank it.
    expect(overlay.images.requested().at(-1)).not.toBe(oldImage);
  });

  it('a selection made before the backdrop waits 4 s, then closes the overlay', async () => {
    const overlay = await openOverlay({ backdrop: false });
    overlay.drag(100, 100, 300, 200);
    expect(overlay.sent('close_screenshot_overlay')).toEqual([]);
    vi.advanceTimersByTime(4000);
    await overlay.settle();
    expect(overlay.sent('close_screenshot_overlay')).toHaveLength(1);
    expect(overlay.console.map(({ text }) => text).join('\n')).toContain('queued crop timed out waiting for capture');
  });

  it('a backdrop that loads neither with CORS nor plain leaves the dimmed overlay, and Esc closes it', async () => {
    const overlay = await openOverlay({ backdrop: false });
    await overlay.settle();
    overlay.images.fail(overlay.images.requested().at(-1));
    overlay.images.fail(overlay.images.requested().at(-1));
    await overlay.settle();
    const lines = overlay.console.map(({ text }) => text).join('\n');
    expect(lines).toContain('cors backdrop load failed, retrying plain');
    expect(lines).toContain('backdrop load failed');
    overlay.key('Escape');
    await overlay.settle();
    expect(overlay.sent('close_screenshot_overlay')).toHaveLength(1);
  });
});
