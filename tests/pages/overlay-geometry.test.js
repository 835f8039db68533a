import { describe, expect, it } from 'vitest';

import { placeToolbar } from '../../frontend/public/toolbar-placement.js';
import { exceedsDragThreshold, pickWindowAt } from '../../frontend/public/window-pick.js';

describe('window picking', () => {
  const front = { x: 100, y: 100, w: 200, h: 100, id: 'front' };
  const back = { x: 0, y: 0, w: 1000, h: 800, id: 'back' };

  it.each([
    [150, 150, 'front'],
    [100, 100, 'front'],
    [300, 150, 'back'],
    [150, 200, 'back'],
    [1000, 10, null],
    [-1, 10, null],
  ])('the point (%s, %s) picks %s', (x, y, expected) => {
    expect(pickWindowAt(x, y, [front, back])?.id ?? null).toBe(expected);
  });

  it('a list that is not an array picks nothing', () => {
    expect(pickWindowAt(1, 1, undefined)).toBeNull();
    expect(pickWindowAt(1, 1, { 0: back })).toBeNull();
  });

  it.each([
    [4, 0, undefined, false],
    [0, -4, undefined, false],
    [5, 0, undefined, true],
    [0, -5, undefined, true],
    [3, 3, 2, true],
    [2, 2, 2, false],
  ])('a travel of (%s, %s) with threshold %s is a drag: %s', (dx, dy, threshold, expected) => {
    expect(exceedsDragThreshold(dx, dy, threshold)).toBe(expected);
  });
});

describe('toolbar placement', () => {
  // A 1000 × 800 viewport and a 300 × 40 toolbar.
  const place = (selection) => placeToolbar(selection, 1000, 800, 300, 40);

  it.each([
    ['below, right-aligned', { x: 400, y: 100, w: 400, h: 200 }, { left: 500, top: 308 }],
    ['above when below has no room', { x: 400, y: 500, w: 400, h: 280 }, { left: 500, top: 452 }],
    ['inside against the bottom edge when neither has room', { x: 0, y: 20, w: 1000, h: 770 }, { left: 692, top: 742 }],
    ['clamped to the left margin', { x: 0, y: 100, w: 100, h: 100 }, { left: 8, top: 208 }],
    ['clamped to the right margin', { x: 900, y: 100, w: 100, h: 100 }, { left: 692, top: 208 }],
    ['clamped into the viewport for a selection off its top', { x: 400, y: -300, w: 400, h: 200 }, { left: 500, top: 8 }],
  ])('%s', (_, selection, expected) => {
    expect(place(selection)).toEqual(expected);
  });
});
