import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';

import {
  drawShape,
  buildTextShape,
  isCommittableDrag,
  isCommittablePath,
  mosaicBlockPx,
  mosaicStampRects,
  popUndo,
} from '../../frontend/public/editor-shapes.js';
import { installCanvas } from './kit/stand-ins.js';

function recordingContext() {
  const { window } = new JSDOM('<canvas></canvas>');
  installCanvas(window);
  return window.document.querySelector('canvas').getContext('2d');
}

// The drawing calls only, without the state settings around them.
const calls = (context, ...names) => context.log.filter(([name]) => names.includes(name));

describe('gesture tests', () => {
  it.each([
    [[0, 0, 3, 0], false],
    [[0, 0, 3, 1], true],
    [[5, 5, 5, 5], false],
  ])('isCommittableDrag(%j) is %s', (args, expected) => {
    expect(isCommittableDrag(...args)).toBe(expected);
  });

  const returning = [{ x: 0, y: 0 }, { x: 2, y: 0 }, { x: 0, y: 0 }];
  it.each([
    [returning, 1, true],
    [returning, 0, true],
    [returning, 2, false],
    [[{ x: 0, y: 0 }], 1, false],
    [[], 1, false],
    [undefined, 1, false],
  ])('isCommittablePath(%j, %s) is %s', (points, scale, expected) => {
    expect(isCommittablePath(points, scale)).toBe(expected);
  });
});

describe('mosaic geometry', () => {
  it.each([
    [0.04, 1],
    [1, 12],
    [1.5, 18],
    [2, 24],
  ])('mosaicBlockPx(%s) is %s', (scale, expected) => {
    expect(mosaicBlockPx(scale)).toBe(expected);
  });

  it('a single point stamps the one cell it lies in', () => {
    expect(mosaicStampRects([{ x: 5, y: 5 }], 6, 12, 100, 100)).toEqual([{ x: 0, y: 0, w: 12, h: 12 }]);
  });

  it('cells are cut at the image edges and cells outside it are skipped', () => {
    const rects = mosaicStampRects([{ x: 98, y: 50 }], 12, 12, 100, 100);
    expect(rects).toEqual([
      { x: 84, y: 36, w: 12, h: 12 },
      { x: 96, y: 36, w: 4, h: 12 },
      { x: 84, y: 48, w: 12, h: 12 },
      { x: 96, y: 48, w: 4, h: 12 },
    ]);
    expect(mosaicStampRects([{ x: 0, y: 0 }], 12, 12, 100, 100)).toEqual([{ x: 0, y: 0, w: 12, h: 12 }]);
  });

  it('a fast drag leaves no gap between its cells, each cell stamped once', () => {
    // Block 12, so half = 6: the row 0 and row 1 cells at every column the drag crosses, 0 through 96.
    const rects = mosaicStampRects([{ x: 6, y: 6 }, { x: 90, y: 6 }], 1, 12, 100, 100);
    const keys = rects.map(({ x, y }) => `${x},${y}`);
    expect(new Set(keys).size).toBe(keys.length);
    const columns = [0, 12, 24, 36, 48, 60, 72, 84, 96];
    expect(keys.sort()).toEqual(columns.flatMap((x) => [`${x},0`, `${x},12`]).sort());
    expect(rects.filter(({ x }) => x === 96).every(({ w }) => w === 4)).toBe(true);
    expect(mosaicStampRects([], 6, 12, 100, 100)).toEqual([]);
  });
});

describe('text shapes and undo', () => {
  it.each([
    [{ pendingPos: null, text: 'a' }],
    [{ pendingPos: { x: 1, y: 1 }, text: '' }],
    [{ pendingPos: { x: 1, y: 1 }, text: '  \n ' }],
  ])('no shape for %j', (input) => {
    expect(buildTextShape({ color: '#000', width: 3, cssFontSize: 24, zoom: 1, ...input })).toBeNull();
  });

  it('text typed at zoom 2 keeps its CSS size when drawn back at scale 2', () => {
    const shape = buildTextShape({ pendingPos: { x: 10, y: 20 }, text: ' ab\ncd', color: '#00f', width: 3, cssFontSize: 24, zoom: 2 });
    expect(shape).toEqual({ tool: 'text', color: '#00f', width: 3, x1: 10, y1: 20, x2: 10, y2: 20, text: ' ab\ncd', fontSize: 12 });
    const context = recordingContext();
    drawShape(context, shape, 2);
    expect(calls(context, 'fillText')).toEqual([
      ['fillText', ' ab', 10, 20],
      ['fillText', 'cd', 10, 44],
    ]);
    expect(context.log).toContainEqual(['set', 'font', '24px -apple-system, sans-serif']);
    expect(context.log).toContainEqual(['set', 'textBaseline', 'top']);
    expect(buildTextShape({ pendingPos: { x: 0, y: 0 }, text: 'a', cssFontSize: 20, zoom: 0 }).fontSize).toBe(20);
  });

  it('popUndo answers a shorter copy, or null when there is nothing to undo', () => {
    const shapes = [{ tool: 'rect' }, { tool: 'line' }];
    expect(popUndo(shapes)).toEqual([{ tool: 'rect' }]);
    expect(shapes).toHaveLength(2);
    expect(popUndo([])).toBeNull();
    expect(popUndo(undefined)).toBeNull();
  });
});

describe('drawShape', () => {
  const base = { color: '#ff0000', width: 3, x1: 40, y1: 30, x2: 10, y2: 10 };

  it('sets the style scaled and restores the state it saved', () => {
    const context = recordingContext();
    drawShape(context, { ...base, tool: 'rect' }, 2);
    expect(context.log[0]).toEqual(['save']);
    expect(context.log.at(-1)).toEqual(['restore']);
    expect(context.log).toContainEqual(['set', 'lineWidth', 6]);
    expect(context.log).toContainEqual(['set', 'lineCap', 'round']);
    expect(context.log).toContainEqual(['set', 'lineJoin', 'round']);
    expect(calls(context, 'strokeRect')).toEqual([['strokeRect', 10, 10, 30, 20]]);
  });

  it('a circle is the ellipse inscribed in the box; a line runs between its points', () => {
    const circle = recordingContext();
    drawShape(circle, { ...base, tool: 'circle' }, 1);
    expect(calls(circle, 'ellipse')).toEqual([['ellipse', 25, 20, 15, 10, 0, 0, 2 * Math.PI]]);
    const line = recordingContext();
    drawShape(line, { ...base, tool: 'line' }, 1);
    expect(calls(line, 'moveTo', 'lineTo')).toEqual([['moveTo', 40, 30], ['lineTo', 10, 10]]);
  });

  it('an arrow has two head lines at 30 degrees either side of the shaft', () => {
    const context = recordingContext();
    // Pointing right: the head lines run back and up/down by L·cos 30° and L·sin 30°, L = (12 + 2·2)·1.5 = 24.
    drawShape(context, { color: '#000', width: 2, tool: 'arrow', x1: 0, y1: 50, x2: 100, y2: 50 }, 1.5);
    const segments = [];
    for (const [name, x, y] of calls(context, 'moveTo', 'lineTo')) {
      if (name === 'moveTo') segments.push([[x, y]]);
      else segments.at(-1).push([x, y]);
    }
    const back = 24 * (Math.sqrt(3) / 2);
    const expected = [
      [[0, 50], [100, 50]],
      [[100, 50], [100 - back, 62]],
      [[100, 50], [100 - back, 38]],
    ];
    expect(segments).toHaveLength(3);
    const sorted = (list) => [...list].sort((a, b) => a[1][1] - b[1][1]);
    expect(segments[0]).toEqual(expected[0]);
    sorted(segments.slice(1)).forEach((segment, i) => {
      expect(segment[0]).toEqual([100, 50]);
      expect(segment[1][0]).toBeCloseTo(sorted(expected.slice(1))[i][1][0], 9);
      expect(segment[1][1]).toBeCloseTo(sorted(expected.slice(1))[i][1][1], 9);
    });
  });

  it.each([
    [[], []],
    [[{ x: 7, y: 8 }], [['arc', 7, 8, 3, 0, 2 * Math.PI], ['fill']]],
    [[{ x: 1, y: 2 }, { x: 3, y: 4 }, { x: 5, y: 6 }], [['moveTo', 1, 2], ['lineTo', 3, 4], ['lineTo', 5, 6], ['stroke']]],
  ])('a brush path of %j', (points, expected) => {
    const context = recordingContext();
    drawShape(context, { color: '#000', width: 3, tool: 'brush', points }, 2);
    expect(calls(context, 'arc', 'fill', 'moveTo', 'lineTo', 'stroke')).toEqual(expected);
  });

  it('a mosaic copies the stamp cells of its source onto the same place, and nothing without a source', () => {
    const source = { width: 100, height: 100 };
    const shape = { color: '#000', width: 1, tool: 'mosaic', points: [{ x: 5, y: 5 }] };
    const context = recordingContext();
    drawShape(context, shape, 1, { mosaicSource: source });
    expect(calls(context, 'drawImage')).toEqual([['drawImage', source, 0, 0, 12, 12, 0, 0, 12, 12]]);
    for (const options of [undefined, {}]) {
      const untouched = recordingContext();
      drawShape(untouched, shape, 1, options);
      expect(calls(untouched, 'drawImage', 'fill', 'stroke')).toEqual([]);
    }
  });

  it('an unknown tool draws nothing', () => {
    const context = recordingContext();
    drawShape(context, { ...base, tool: 'star' }, 1);
    expect(calls(context, 'stroke', 'fill', 'strokeRect', 'fillText', 'drawImage')).toEqual([]);
  });
});
