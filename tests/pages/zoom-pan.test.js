import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';

import { initZoomPan } from '../../frontend/public/zoom-pan.js';
import { createBridgeDouble } from './kit/bridge-double.js';
import { layOutCanvas } from './kit/stand-ins.js';

const WINDOWS_AGENT = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/120.0';
// The container's place on the page and its size; the canvas's box follows from the transform the module writes.
const AREA = { left: 10, top: 20, width: 800, height: 500 };

function setup({ width = 4000, height = 3000, userAgent, invoke = true } = {}) {
  const { window } = new JSDOM('<div id="area"><canvas></canvas><div id="overlay"></div><textarea></textarea></div>');
  if (userAgent) Object.defineProperty(window.navigator, 'userAgent', { value: userAgent });
  const bridge = createBridgeDouble({ window, label: 'preview', answers: { set_touchpad_zoom_region: null } });
  const container = window.document.getElementById('area');
  const canvas = container.querySelector('canvas');
  canvas.width = width;
  canvas.height = height;
  const transformOf = layOutCanvas(canvas, container, AREA);
  const commits = [];
  const view = initZoomPan(canvas, container, {
    commitText: () => commits.push('commit'),
    getDefaultCursor: () => 'crosshair',
    invoke: invoke ? (command, args) => window.fw.invoke(command, args) : undefined,
  });
  let transforms = 0;
  view.onTransform = () => transforms++;

  // Dispatches an event with the given members; answers the event, so a test can ask whether it was prevented.
  const fire = (target, type, members = {}) => {
    const event = new window.Event(type, { bubbles: true, cancelable: true });
    for (const [name, value] of Object.entries(members)) Object.defineProperty(event, name, { value });
    target.dispatchEvent(event);
    return event;
  };
  const finger = (type, pointerId, clientX, clientY, target = canvas) =>
    fire(type === 'pointerdown' ? target : window, type, { pointerType: 'touch', pointerId, clientX, clientY });
  // The picture pixel under a client position.
  const pictureAt = (cx, cy) => {
    const { x, y, zoom } = transformOf();
    return [(cx - AREA.left - x) / zoom, (cy - AREA.top - y) / zoom];
  };
  return {
    window, canvas, container, view, commits, bridge, fire, finger, pictureAt,
    state: transformOf,
    transforms: () => transforms,
  };
}

// A Ctrl+wheel turn that multiplies the zoom by `factor`.
const zoomByWheel = (page, factor) =>
  page.fire(page.container, 'wheel', { ctrlKey: true, deltaY: -Math.log(factor) / 0.004, deltaX: 0, clientX: 100, clientY: 100 });

describe('zoom and pan', () => {
  it.each([
    ['a large picture is scaled down to fit and centred', 4000, 3000, 500 / 3000, (800 - 4000 * (500 / 3000)) / 2, 0],
    ['a small picture is centred, never enlarged', 200, 100, 1, 300, 200],
    ['an empty canvas is shown as it is', 0, 0, 1, 0, 0],
    ['a container not laid out yet shows the picture as it is', 400, 300, 1, 0, 0, { width: 0, height: 0 }],
  ])('fits the view: %s', (_, width, height, zoom, x, y, area = AREA) => {
    const page = setup({ width, height });
    layOutCanvas(page.canvas, page.container, { ...AREA, ...area });
    page.view.resetView();
    const state = page.state();
    expect(state.zoom).toBeCloseTo(zoom, 4);
    expect(state.x).toBeCloseTo(x, 2);
    expect(state.y).toBeCloseTo(y, 2);
    expect(page.view.zoom).toBe(state.zoom);
    expect(page.transforms()).toBe(1);
  });

  it.each([
    [-10, Math.exp(0.1)],
    [-100, Math.exp(0.4)],
    [20, Math.exp(-0.2)],
  ])('Ctrl+wheel %d zooms by %f about the pointer, keeping the picture point under it', (deltaY, factor) => {
    const page = setup();
    page.fire(page.container, 'wheel', { deltaX: 40, deltaY: 70, clientX: 0, clientY: 0 });
    const before = page.pictureAt(300, 200);
    const event = page.fire(page.container, 'wheel', { ctrlKey: true, deltaX: 0, deltaY, clientX: 300, clientY: 200 });
    expect(event.defaultPrevented).toBe(true);
    expect(page.view.zoom).toBeCloseTo(factor, 6);
    const after = page.pictureAt(300, 200);
    expect(after[0]).toBeCloseTo(before[0], 6);
    expect(after[1]).toBeCloseTo(before[1], 6);
    expect(page.commits).toHaveLength(2);
  });

  it('pans with a plain wheel and stops zooming at 20 and 0.25', () => {
    const page = setup();
    page.fire(page.container, 'wheel', { deltaX: 15, deltaY: -40, clientX: 0, clientY: 0 });
    expect(page.state()).toEqual({ x: -15, y: 40, zoom: 1 });

    const key = (key) => page.fire(page.window.document, 'keydown', { key, ctrlKey: true });
    zoomByWheel(page, 19);
    expect(page.view.zoom).toBeCloseTo(19, 6);
    expect(key('=').defaultPrevented).toBe(true);
    expect(page.view.zoom).toBe(20);
    key('+');
    page.fire(page.container, 'wheel', { ctrlKey: true, deltaX: 0, deltaY: -5000, clientX: 0, clientY: 0 });
    expect(page.view.zoom).toBe(20);

    zoomByWheel(page, 0.3 / 20);
    expect(page.view.zoom).toBeCloseTo(0.3, 6);
    key('-');
    expect(page.view.zoom).toBe(0.25);
    page.fire(page.container, 'wheel', { ctrlKey: true, deltaX: 0, deltaY: 5000, clientX: 0, clientY: 0 });
    expect(page.view.zoom).toBe(0.25);
    key('0');
    expect(page.view.zoom).toBeCloseTo(500 / 3000, 6);
  });

  it('leaves wheel, keys, double-clicks and pinches alone while text is typed, and the wheel while drawing', () => {
    const page = setup();
    page.view.isTextInputActive = () => true;
    const events = [
      page.fire(page.container, 'wheel', { ctrlKey: true, deltaX: 0, deltaY: -10, clientX: 0, clientY: 0 }),
      page.fire(page.container, 'wheel', { deltaX: 5, deltaY: 5, clientX: 0, clientY: 0 }),
      ...['0', '=', '-'].map((key) => page.fire(page.window.document, 'keydown', { key, ctrlKey: true })),
      page.fire(page.window.document, 'keydown', { key: ' ' }),
      page.fire(page.canvas, 'dblclick'),
    ];
    page.finger('pointerdown', 1, 100, 100);
    page.finger('pointerdown', 2, 200, 100);
    page.finger('pointermove', 2, 300, 100);
    expect(events.map((event) => event.defaultPrevented)).toEqual(events.map(() => false));
    expect(page.transforms()).toBe(0);
    expect(page.commits).toEqual([]);

    page.view.isTextInputActive = () => false;
    page.view.isDrawing = () => true;
    expect(page.fire(page.container, 'wheel', { deltaX: 5, deltaY: 5, clientX: 0, clientY: 0 }).defaultPrevented).toBe(false);
    expect(page.transforms()).toBe(0);
  });

  it('pinches with two fingers and goes on panning with the one left', () => {
    const page = setup();
    const down = page.finger('pointerdown', 1, 100, 100);
    expect(down.defaultPrevented).toBe(true);
    page.finger('pointerdown', 2, 200, 100);
    expect(page.commits).toHaveLength(1);
    // The fingers spread to twice their distance around the same midpoint: twice the zoom, that point kept.
    const before = page.pictureAt(150, 100);
    page.finger('pointermove', 1, 50, 100);
    page.finger('pointermove', 2, 250, 100);
    expect(page.view.zoom).toBeCloseTo(2, 6);
    expect(page.pictureAt(150, 100)[0]).toBeCloseTo(before[0], 6);
    // Both move down by 30: the picture follows.
    const { x, y } = page.state();
    page.finger('pointermove', 1, 50, 130);
    page.finger('pointermove', 2, 250, 130);
    expect(page.state().y).toBeCloseTo(y + 30, 6);
    expect(page.state().x).toBeCloseTo(x, 6);

    page.finger('pointerup', 2, 250, 130);
    const held = page.state();
    page.finger('pointermove', 1, 70, 140);
    expect(page.state()).toEqual({ x: held.x + 20, y: held.y + 10, zoom: held.zoom });
    page.finger('pointerup', 1, 70, 140);
    page.finger('pointermove', 1, 0, 0);
    expect(page.state()).toEqual({ x: held.x + 20, y: held.y + 10, zoom: held.zoom });

    // Overlay children keep their own touch handling.
    const overlay = page.window.document.getElementById('overlay');
    expect(page.finger('pointerdown', 3, 10, 10, overlay).defaultPrevented).toBe(false);
  });

  it('ignores a second finger during a stroke, and its lifting starts no pan', () => {
    const page = setup();
    page.view.freePan = true;
    page.view.isDrawing = () => true;
    page.finger('pointerdown', 1, 100, 100);
    page.finger('pointerdown', 2, 200, 100);
    page.view.isDrawing = () => false;
    page.finger('pointermove', 2, 300, 100);
    page.finger('pointerup', 2, 300, 100);
    page.finger('pointermove', 1, 150, 150);
    expect(page.transforms()).toBe(0);
    expect(page.commits).toEqual([]);

    // With free panning and no stroke, one finger pans.
    page.finger('pointerup', 1, 150, 150);
    page.finger('pointerdown', 4, 100, 100);
    page.finger('pointermove', 4, 110, 95);
    expect(page.state()).toEqual({ x: 10, y: -5, zoom: 1 });
  });

  it.each([
    ['the middle button', { button: 1 }, {}],
    ['the left button with free panning', { button: 0 }, { freePan: true }],
    ['the left button with space held', { button: 0 }, { space: true }],
  ])('pans by mouse with %s', (_, button, { freePan = false, space = false }) => {
    const page = setup();
    page.view.freePan = freePan;
    if (space) {
      expect(page.fire(page.window.document, 'keydown', { key: ' ' }).defaultPrevented).toBe(true);
      expect(page.canvas.style.cursor).toBe('grab');
    }
    const down = page.fire(page.canvas, 'mousedown', { ...button, clientX: 100, clientY: 100 });
    expect(page.view.handleMouseDown(down)).toBe(true);
    expect(down.defaultPrevented).toBe(true);
    expect(page.canvas.style.cursor).toBe('grabbing');
    expect(page.view.handleMouseMove({ clientX: 130, clientY: 90 })).toBe(true);
    expect(page.state()).toEqual({ x: 30, y: -10, zoom: 1 });
    expect(page.view.handleMouseUp()).toBe(true);
    expect(page.view.handleMouseUp()).toBe(false);
    expect(page.canvas.style.cursor).toBe(space ? 'grab' : 'crosshair');
    expect(page.view.handleMouseMove({ clientX: 0, clientY: 0 })).toBe(false);
  });

  it('does not pan with the left button alone, and a release anywhere ends a pan', () => {
    const page = setup();
    expect(page.view.handleMouseDown({ button: 0, clientX: 1, clientY: 1, preventDefault() {} })).toBe(false);
    page.view.handleMouseDown({ button: 1, clientX: 1, clientY: 1, preventDefault() {} });
    page.fire(page.window.document.body, 'mouseup');
    expect(page.view.handleMouseMove({ clientX: 50, clientY: 50 })).toBe(false);
    // Space in a text box types a space.
    const box = page.window.document.querySelector('textarea');
    box.focus();
    expect(page.fire(box, 'keydown', { key: ' ' }).defaultPrevented).toBe(false);
  });

  it('forgets space, pans and fingers when the window loses the focus', () => {
    const page = setup();
    page.fire(page.window.document, 'keydown', { key: ' ' });
    page.view.handleMouseDown({ button: 0, clientX: 0, clientY: 0, preventDefault() {} });
    page.finger('pointerdown', 1, 100, 100);
    page.finger('pointerdown', 2, 200, 100);
    page.fire(page.window, 'blur');
    expect(page.canvas.style.cursor).toBe('crosshair');
    expect(page.view.handleMouseMove({ clientX: 40, clientY: 40 })).toBe(false);
    page.finger('pointermove', 2, 400, 100);
    expect(page.view.handleMouseDown({ button: 0, clientX: 0, clientY: 0, preventDefault() {} })).toBe(false);
    expect(page.view.zoom).toBe(1);
    // The wheel works again once the pinch is forgotten.
    page.fire(page.container, 'wheel', { deltaX: 0, deltaY: 10, clientX: 0, clientY: 0 });
    expect(page.state().y).toBe(-10);
  });

  it('follows gestures a host recogniser forwards only where the engine names Windows', async () => {
    const linux = setup();
    await Promise.resolve();
    expect(linux.bridge.calls).toEqual([]);
    expect(linux.bridge.listening('touchpad-gesture')).toBe(false);

    const windows = setup({ userAgent: WINDOWS_AGENT });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(windows.bridge.argsOf('set_touchpad_zoom_region')[0]).toEqual({ x: 10, y: 20, w: 800, h: 500 });
    expect(windows.bridge.listening('touchpad-gesture')).toBe(true);
    windows.bridge.emit('touchpad-gesture', { kind: 'pinch', scale: 2, cx: 10, cy: 20 });
    windows.bridge.emit('touchpad-gesture', { kind: 'pan', dx: 5, dy: 6 });
    expect(windows.state()).toEqual({ x: 5, y: 6, zoom: 2 });

    const withoutInvoker = setup({ userAgent: WINDOWS_AGENT, invoke: false });
    await Promise.resolve();
    expect(withoutInvoker.bridge.calls).toEqual([]);
  });
});
