// The two full-screen selection overlays (recording and scroll capture) share one drag-select script; each is
// checked with its own commands, hint and colours.
import { describe, expect, it } from 'vitest';

import { fail, loadPage, ok, pending } from './kit/page-loader.js';

const SHOT = '/tmp/screenshots-tmp/shot.png';
// jsdom's window is 1024 × 768 CSS pixels; the frozen screen is twice that, so one CSS pixel is two picture pixels.
const PICTURE = { width: 2048, height: 1536 };

const OVERLAYS = [
  {
    page: 'recording-overlay.html',
    submit: 'prepare_screen_recording',
    close: 'close_recording_overlay',
    failure: 'Recording failed:',
    hint: 'Release to set up recording',
    color: '#FF3B30',
  },
  {
    page: 'scroll-capture-overlay.html',
    submit: 'begin_scroll_capture',
    close: 'close_scroll_capture_overlay',
    failure: 'Scroll capture failed:',
    hint: 'Release to start scroll capture',
    color: '#10B981',
  },
];

async function openOverlay(overlay, { answers = {}, picture = true } = {}) {
  const page = await loadPage(overlay.page, {
    answers: {
      get_screenshot_path: ok(SHOT),
      [overlay.submit]: ok(null),
      [overlay.close]: ok(null),
      ...answers,
    },
  });
  const { window, document } = page;
  const canvas = document.getElementById('canvas');
  const context = page.canvas.contextOf(canvas);
  const mouse = (type, x, y) => {
    const target = type === 'mousedown' ? canvas : window;
    target.dispatchEvent(new window.MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y }));
  };
  // From (x, y) across w × h CSS pixels.
  const drag = async (x, y, w, h) => {
    mouse('mousedown', x, y);
    mouse('mousemove', x + w / 2, y + h / 2);
    mouse('mousemove', x + w, y + h);
    mouse('mouseup', x + w, y + h);
    await page.settle();
  };
  const key = async (name) => {
    document.body.dispatchEvent(new window.KeyboardEvent('keydown', { key: name, bubbles: true }));
    await page.settle();
  };
  if (picture) {
    page.images.load(page.images.requested().at(-1), PICTURE);
    await page.settle();
  }
  const sent = (command) => page.bridge.argsOf(command);
  return { ...page, canvas, context, mouse, drag, key, sent };
}

describe.each(OVERLAYS)('$page', (overlay) => {
  it('closes on a drag too small on one side, submits 11 × 11 picture pixels once, and ignores later drags', async () => {
    const o = await openOverlay(overlay, { answers: { [overlay.submit]: pending() } });
    await o.drag(100, 100, 5, 100); // 10 × 200 picture pixels
    expect(o.sent(overlay.close)).toHaveLength(1);
    expect(o.sent(overlay.submit)).toEqual([]);
    await o.drag(200, 200, 5.5, 5.5);
    expect(o.sent(overlay.submit)).toEqual([{ x: 400, y: 400, width: 11, height: 11 }]);
    // The first region is still being prepared: nothing a second drag does reaches the native side.
    await o.drag(300, 300, 200, 200);
    await o.drag(300, 300, 1, 1);
    expect(o.sent(overlay.submit)).toHaveLength(1);
    expect(o.sent(overlay.close)).toHaveLength(1);
    expect(o.errors).toEqual([]);
  });

  it('sends picture pixels: 100 CSS pixels across at ratio 2 are 200', async () => {
    const o = await openOverlay(overlay);
    await o.drag(510, 40.2, -100, 50);
    expect(o.sent(overlay.submit)).toEqual([{ x: 820, y: 80, width: 200, height: 100 }]);
  });

  it('labels the drag with its size in CSS pixels, above the region or below it at the top edge', async () => {
    const o = await openOverlay(overlay);
    expect([o.canvas.width, o.canvas.height]).toEqual([PICTURE.width, PICTURE.height]);
    o.mouse('mousedown', 100, 200);
    o.context.log.length = 0;
    o.mouse('mousemove', 500, 500); // 800 × 600 picture pixels
    const drawn = o.context.log;
    const text = drawn.find(([name]) => name === 'fillText');
    // The box is 56 high with its top 8 above the region; the text starts 16 in, its baseline 16 above the box's bottom.
    expect(text.slice(1)).toEqual([`400 × 300  —  ${overlay.hint}`, 200 + 16, 400 - 8 - 56 + 56 - 16]);
    expect(drawn).toContainEqual(['strokeRect', 200, 400, 800, 600]);
    expect(drawn).toContainEqual(['set', 'strokeStyle', overlay.color]);
    expect(drawn).toContainEqual(['set', 'lineWidth', 4]);
    expect(drawn).toContainEqual(['set', 'font', '24px sans-serif']);

    o.mouse('mousedown', 100, 10);
    o.context.log.length = 0;
    o.mouse('mousemove', 300, 110);
    const below = o.context.log.find(([name]) => name === 'fillText');
    // Too close to the top for the label: it goes 4 CSS px under the region's bottom edge.
    expect(below.slice(2)).toEqual([200 + 16, 20 + 200 + 8 + 56 - 16]);
  });

  it('shows only the dim veil and logs nothing without a screenshot; Escape still closes', async () => {
    const o = await openOverlay(overlay, { answers: { get_screenshot_path: fail('No screenshot data') }, picture: false });
    expect(o.images.requested()).toEqual([]);
    await o.drag(100, 100, 200, 200);
    expect(o.context.log.filter(([name]) => ['drawImage', 'strokeRect', 'fillText'].includes(name))).toEqual([]);
    expect(o.context.log).toContainEqual(['set', 'fillStyle', 'rgba(0, 0, 0, 0.35)']);
    expect(o.console).toEqual([]);
    await o.key('Escape');
    expect(o.sent(overlay.close).length).toBeGreaterThan(0);
  });

  it('on a refused region writes the refusal and closes', async () => {
    const o = await openOverlay(overlay, { answers: { [overlay.submit]: fail('Scroll capture not supported on this platform') } });
    await o.drag(100, 100, 50, 50);
    expect(o.console.map((line) => line.text)).toEqual([`${overlay.failure} Scroll capture not supported on this platform`]);
    expect(o.sent(overlay.close)).toHaveLength(1);
    await o.key('Escape');
    expect(o.sent(overlay.close)).toHaveLength(2);
  });
});

describe('scroll-capture overlay gestures', () => {
  it.each(['wheel', 'contextmenu', 'dragstart'])('swallows %s on the whole window', async (type) => {
    const o = await openOverlay(OVERLAYS[1]);
    const event = new o.window.Event(type, { bubbles: true, cancelable: true });
    o.document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});
