// The preview's picture editor: loading, drawing, text marks at any zoom, undo and what a save sends.
import { describe, expect, it } from 'vitest';
import { IMAGE_URL, openImage } from './support.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('preview page, picture editor', { timeout: 20000 }, () => {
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
});
