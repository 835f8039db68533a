import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';

import { initOcrLayer } from '../../frontend/public/ocr-layer.js';
import { layOutCanvas } from './kit/stand-ins.js';

const REGIONS = [
  { text: 'Hello', x: 0.1, y: 0.2, width: 0.3, height: 0.05 },
  { text: 'world', x: 0.5, y: 0.6, width: 0.2, height: 0.001 },
];

// An invoke whose recognize_text calls wait until the test answers them.
function stubInvoke() {
  const calls = [];
  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      calls.push({ command, args, resolve, reject });
    });
  return { invoke, calls };
}

function setup() {
  const { window } = new JSDOM(
    '<div id="area"><canvas id="canvas"></canvas><div id="layer" hidden></div></div><button id="ocr"><svg></svg></button>',
    { pretendToBeVisual: true }
  );
  const document = window.document;
  const area = document.getElementById('area');
  const canvas = document.getElementById('canvas');
  const layer = document.getElementById('layer');
  const button = document.getElementById('ocr');
  canvas.width = 1000;
  canvas.height = 800;
  canvas.style.transform = 'translate(40px, 10px) scale(0.5)';
  layOutCanvas(canvas, area, { left: 5, top: 7 });
  layer.getBoundingClientRect = () => ({ left: 45, top: 17, width: 500, height: 400 });
  const statuses = [];
  const stub = stubInvoke();
  const ocr = initOcrLayer(layer, canvas, area, { invoke: stub.invoke, onStatus: (text) => statuses.push(text) });
  const frame = () => new Promise((resolve) => window.requestAnimationFrame(() => resolve()));
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { window, canvas, layer, button, ocr, statuses, calls: stub.calls, frame, flush };
}

describe('text-recognition layer', () => {
  it('shows the regions it is given over the canvas, hides them again and shows them without asking twice', async () => {
    const t = setup();
    const toggled = t.ocr.toggle(t.button, 'QUJD');
    expect(t.calls.map(({ command, args }) => [command, args])).toEqual([['recognize_text', { data: 'QUJD' }]]);
    expect(t.ocr.loading).toBe(true);
    expect(t.button.textContent).toBe('...');
    await t.ocr.toggle(t.button, 'QUJD'); // ignored while loading
    expect(t.calls).toHaveLength(1);

    t.calls[0].resolve(REGIONS);
    await toggled;
    expect(t.ocr).toMatchObject({ active: true, loading: false });
    expect(t.button.querySelector('svg')).not.toBeNull();
    expect(t.button.classList.contains('active')).toBe(true);
    expect(t.layer.hidden).toBe(false);
    expect(t.canvas.style.cursor).toBe('text');
    expect(t.statuses).toEqual(['2 text regions detected']);
    expect([t.layer.style.left, t.layer.style.top, t.layer.style.width, t.layer.style.height]).toEqual([
      '40px', '10px', '500px', '400px',
    ]);
    const spans = Array.from(t.layer.children);
    expect(spans.map((span) => span.textContent)).toEqual(['Hello', 'world']);
    expect([spans[0].style.left, spans[0].style.top, spans[0].style.width, spans[0].style.height]).toEqual([
      '10%', '20%', '30%', '5%',
    ]);
    await t.frame();
    // 0.05 × 400 px, and a region too small to read gets the smallest size.
    expect(spans.map((span) => span.style.fontSize)).toEqual(['20px', '8px']);

    await t.ocr.toggle(t.button, 'QUJD');
    expect(t.ocr.active).toBe(false);
    expect(t.layer.hidden).toBe(true);
    expect(t.button.classList.contains('active')).toBe(false);
    expect(t.canvas.style.cursor).toBe('crosshair');
    await t.ocr.toggle(t.button, 'QUJD');
    expect(t.ocr.active).toBe(true);
    expect(t.calls).toHaveLength(1);
  });

  it('an empty list is kept and told; a failure is told and asked again on the next toggle', async () => {
    const t = setup();
    let toggled = t.ocr.toggle(t.button, 'QUJD');
    t.calls[0].resolve([]);
    await toggled;
    await t.ocr.toggle(t.button, 'QUJD');
    expect(t.calls).toHaveLength(1);
    expect(t.statuses).toEqual(['No text found in image', 'No text found in image']);
    expect(t.ocr.active).toBe(false);
    expect(t.layer.hidden).toBe(true);

    const failing = setup();
    toggled = failing.ocr.toggle(failing.button, 'QUJD');
    failing.calls[0].reject('engine down');
    await toggled;
    expect(failing.statuses).toEqual(['OCR failed: engine down']);
    expect(failing.ocr).toMatchObject({ active: false, loading: false });
    expect(failing.button.querySelector('svg')).not.toBeNull();
    failing.ocr.toggle(failing.button, 'QUJD');
    expect(failing.calls).toHaveLength(2);
  });

  it('a reset while loading drops the late answer, and a deactivation keeps it unshown', async () => {
    const t = setup();
    const first = t.ocr.toggle(t.button, 'b2xk');
    t.ocr.reset();
    expect(t.ocr.loading).toBe(false);
    expect(t.button.querySelector('svg')).not.toBeNull();
    const second = t.ocr.toggle(t.button, 'bmV3');
    t.calls[0].resolve(REGIONS);
    await first;
    expect(t.layer.hidden).toBe(true);
    expect(t.button.textContent).toBe('...');
    t.calls[1].resolve([REGIONS[0]]);
    await second;
    expect(t.calls.map(({ args }) => args.data)).toEqual(['b2xk', 'bmV3']);
    expect(Array.from(t.layer.children).map((span) => span.textContent)).toEqual(['Hello']);
    expect(t.statuses).toEqual(['1 text region detected']);

    const d = setup();
    const pending = d.ocr.toggle(d.button, 'QUJD');
    d.ocr.deactivate(d.button);
    d.calls[0].resolve(REGIONS);
    await pending;
    expect(d.ocr.active).toBe(false);
    expect(d.layer.hidden).toBe(true);
    await d.ocr.toggle(d.button);
    expect(d.ocr.active).toBe(true);
    expect(d.calls).toHaveLength(1);
  });
});
