// The image translation layer: its pure rules as tables, its painting on a recording canvas context, and its
// controller driven as the preview drives it.
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';

import {
  detectAlignment,
  groupRegionsIntoBlocks,
  initTranslateLayer,
  isRtlText,
  joinBlockText,
  layoutBlockText,
  pickColors,
  renderBlock,
  shouldSkipTranslation,
  tokenizeForWrap,
  wrapLines,
} from '../../frontend/public/translate-layer.js';
import { installCanvas } from './kit/stand-ins.js';

// RGBA bytes of runs of [count, [r, g, b]].
function pixels(...runs) {
  const bytes = [];
  for (const [count, [r, g, b]] of runs) for (let i = 0; i < count; i++) bytes.push(r, g, b, 255);
  return { data: Uint8ClampedArray.from(bytes), count: bytes.length / 4 };
}

const line = (left, top, right, bottom) => ({ left, top, right, bottom, height: bottom - top });
const region = (text, x, y, width, height, confidence = 0.9) => ({ text, x, y, width, height, confidence });

describe('image translation rules', () => {
  it.each([
    ['', true], ['  ', true], ['$19.99', true], ['→ ⇒ 42%', true],
    ['https://example.org/a?b=1', true], ['WWW.example.org', true], ['ada.l@mail.example.org', true],
    ['/usr/local/bin', true], ['C:\\Users\\ada\\notes.txt', true],
    ['Hello', false], ['www', false], ['Visit https://example.org', false], ['/usr/local and more', false],
    ['東京', false], ['Straße 5', false],
  ])('skips %j: %s', (text, skipped) => {
    expect(shouldSkipTranslation(text)).toBe(skipped);
  });

  it.each([['שלום', true], ['مرحبا بكم', true], ['hello 世界', false]])('tells %s right-to-left: %s', (text, rtl) => {
    expect(isRtlText(text)).toBe(rtl);
  });

  it.each([
    [['exam-', 'ple text'], 'example text'],
    [['Up-', 'Date'], 'Up- Date'],
    [['東京', 'タワー'], '東京タワー'],
    [['Hello', '世界'], 'Hello世界'],
    [[' a ', '  ', 'b'], 'a b'],
    [[], ''],
  ])('joins %j as %j', (lines, joined) => {
    expect(joinBlockText(lines)).toBe(joined);
  });

  it.each([
    ['a paragraph', [region('first line', 0.1, 0.1, 0.3, 0.02), region('second line', 0.1, 0.125, 0.25, 0.02)],
      ['first line second line']],
    ['two columns at one height', [region('left', 0.1, 0.1, 0.3, 0.02), region('right', 0.6, 0.1, 0.3, 0.02)],
      ['left', 'right']],
    ['a gap wider than the lines allow', [region('one', 0.1, 0.1, 0.3, 0.02), region('two', 0.1, 0.137, 0.3, 0.02)],
      ['one', 'two']],
    ['a heading over smaller text', [region('Title', 0.1, 0.1, 0.3, 0.04), region('body', 0.1, 0.145, 0.3, 0.02)],
      ['Title', 'body']],
    ['a line far to the side', [region('here', 0.1, 0.1, 0.2, 0.02), region('there', 0.6, 0.125, 0.2, 0.02)],
      ['here', 'there']],
    ['a short centred line', [region('a long first line', 0.1, 0.1, 0.4, 0.02), region('end', 0.28, 0.125, 0.04, 0.02)],
      ['a long first line end']],
    ['blank, flat and empty regions', [region(' ', 0.1, 0.1, 0.3, 0.02), region('flat', 0.1, 0.2, 0.3, 0),
      region('thin', 0.1, 0.3, 0, 0.02), region('kept', 0.1, 0.4, 0.3, 0.02)], ['kept']],
  ])('groups %s', (_, regions, texts) => {
    expect(groupRegionsIntoBlocks(regions, 1000, 1000).map((block) => block.text)).toEqual(texts);
  });

  it('encloses a block and takes the median line height', () => {
    const regions = [region('a', 0.1, 0.1, 0.3, 0.02), region('b', 0.1, 0.124, 0.3, 0.024), region('c', 0.1, 0.152, 0.2, 0.022)];
    const [three] = groupRegionsIntoBlocks(regions, 1000, 1000);
    expect(three).toMatchObject({ left: 100, top: 100, right: 400, bottom: 174, medianH: 22, text: 'a b c' });
    const [two] = groupRegionsIntoBlocks(regions.slice(0, 2), 1000, 1000);
    expect(two.medianH).toBe(22);
  });

  it.each([
    ['one line', [line(10, 0, 90, 20)], 'left'],
    ['flush left', [line(10, 0, 190, 20), line(10, 24, 120, 44)], 'left'],
    ['flush both sides', [line(10, 0, 190, 20), line(11, 24, 189, 44)], 'left'],
    ['flush right', [line(10, 0, 190, 20), line(80, 24, 190, 44)], 'right'],
    ['centred', [line(10, 0, 190, 20), line(60, 24, 140, 44)], 'center'],
    ['ragged', [line(10, 0, 190, 20), line(30, 24, 100, 44)], 'left'],
  ])('aligns %s as %s', (_, lines, alignment) => {
    const block = { lines, left: 10, top: 0, right: 190, bottom: lines.at(-1).bottom, medianH: 20 };
    expect(detectAlignment(block)).toBe(alignment);
  });

  it.each([
    ['no pixels', { data: null, count: 0 }, [255, 255, 255], [0, 0, 0], false],
    ['black on white', pixels([70, [255, 255, 255]], [30, [0, 0, 0]]), [255, 255, 255], [0, 0, 0], false],
    ['a tie leaves the light side the background', pixels([50, [250, 250, 250]], [50, [10, 10, 10]]),
      [250, 250, 250], [10, 10, 10], false],
    // The text's luma is the threshold itself: it stays text rather than joining the background.
    ['grey text at the threshold', pixels([70, [255, 255, 255]], [30, [60, 60, 60]]), [255, 255, 255], [60, 60, 60], false],
    ['a flat colour among others is busy around it',
      pixels([30, [200, 200, 200]], [30, [240, 240, 240]], [10, [0, 0, 0]]), [200, 200, 200], [0, 0, 0], true],
    ['no flat colour: the mean', pixels([20, [240, 240, 240]], [20, [250, 250, 250]], [20, [245, 245, 245]], [10, [0, 0, 0]]),
      [245, 245, 245], [0, 0, 0], false],
    ['low contrast snaps to white on dark', pixels([70, [100, 100, 100]], [30, [130, 130, 130]]), [100, 100, 100],
      [255, 255, 255], false],
    ['one colour only', pixels([40, [30, 40, 50]]), [30, 40, 50], [255, 255, 255], false],
  ])('picks the colours of %s', (_, { data, count }, background, text, busy) => {
    expect(pickColors(data, count)).toEqual({ background, text, busy });
  });

  it('cuts text into words, single CJK characters and single blanks', () => {
    expect(tokenizeForWrap('Hello  世界 ok-go')).toEqual(['Hello', ' ', ' ', '世', '界', ' ', 'ok-go']);
  });

  it.each([
    ['aa bb cc', 50, ['aa bb', 'cc']],
    ['abcdefghij', 40, ['abcd', 'efgh', 'ij']],
    ['hi abcdefgh', 40, ['hi', 'abcd', 'efgh']],
    ['東京タワーです', 30, ['東京タ', 'ワーで', 'す']],
    ['ab   cd', 20, ['ab', 'cd']],
    ['   ', 100, ['']],
  ])('wraps %j at %i px', (text, width, lines) => {
    expect(wrapLines((part) => part.length * 10, text, width)).toEqual(lines);
  });

  it.each([
    // [text, width, height, median line height] → font size, line count
    ['fits at the starting size', 'short', 200, 20, 20, 15.6, 1],
    ['one line more than the block is fine', 'aaaa bbbb', 40, 20, 20, 15.6, 2],
    ['shrinks until it fits', 'aaaa bbbb cccc', 60, 20, 20, 15.6 * 0.9 ** 2, 2],
    ['stops at the floor', 'a'.repeat(200), 40, 40, 40, 31.2 * 0.55, 50],
    ['never below 9 px', 'tiny', 100, 4, 5, 9, 1],
  ])('lays out text that %s', (_, text, width, height, medianH, size, lineCount) => {
    const layout = layoutBlockText((fontSize) => (part) => part.length * fontSize * 0.5, text, width, height, medianH);
    expect(layout.fontSize).toBeCloseTo(size, 6);
    expect(layout.lines).toHaveLength(lineCount);
    expect(layout.lineHeight).toBeCloseTo(1.25 * size, 6);
  });
});

describe('painting a block', () => {
  function contexts(sample) {
    const { window } = new JSDOM('<canvas></canvas>');
    installCanvas(window);
    const overlay = window.document.querySelector('canvas').getContext('2d');
    const asked = [];
    const sampling = {
      getImageData: (x, y, width, height) => {
        asked.push([x, y, width, height]);
        return { data: sample(width * height), width, height };
      },
    };
    return { overlay, log: overlay.log, asked, sampling };
  }
  const flatWhite = (count) => pixels([count, [255, 255, 255]]).data;
  const noisy = (count) => Uint8ClampedArray.from({ length: count * 4 }, (_, i) => (i % 4 === 3 ? 255 : (i * 97) % 256));
  const calls = (log, name) => log.filter((entry) => entry[0] === name);
  const block = (lines) => ({
    lines, left: Math.min(...lines.map((l) => l.left)), top: lines[0].top, right: Math.max(...lines.map((l) => l.right)),
    bottom: lines.at(-1).bottom, medianH: 20,
  });

  it('erases the lines on a flat background and writes the translation from the left', () => {
    const { overlay, log, asked, sampling } = contexts(flatWhite);
    const lines = [line(10.5, 10.2, 200, 30.2), line(10.5, 34.2, 120, 54.2)];
    expect(renderBlock(overlay, sampling, block(lines), 'Hello world, this is a longer sentence', 400, 300)).toBe(true);
    expect(asked).toEqual([[6, 6, 198, 52]]);
    const rounded = (entry) => entry.map((value) => (typeof value === 'number' ? Math.round(value * 100) / 100 : value));
    // Both recognised lines, then the two new ones (8 px a character here), each grown by the padding of 3.6 px.
    expect(calls(log, 'fillRect').map(rounded)).toEqual([
      ['fillRect', 6.9, 6.6, 196.7, 27.2], ['fillRect', 6.9, 30.6, 116.7, 27.2],
      ['fillRect', 6.9, 6.6, 183.2, 26.7], ['fillRect', 6.9, 26.1, 127.2, 26.7],
    ]);
    expect(log).toContainEqual(['set', 'fillStyle', 'rgb(255, 255, 255)']);
    expect(log).toContainEqual(['set', 'fillStyle', 'rgb(0, 0, 0)']);
    expect(log).toContainEqual(['set', 'textAlign', 'left']);
    expect(log).toContainEqual(['set', 'textBaseline', 'top']);
    expect(calls(log, 'fillText').map(rounded)).toEqual([
      ['fillText', 'Hello world, this is a', 10.5, 12.15], ['fillText', 'longer sentence', 10.5, 31.65],
    ]);
    expect(calls(log, 'fill')).toEqual([]);
  });

  it('lays a rounded pill over a busy background', () => {
    const { overlay, log, sampling } = contexts(noisy);
    expect(renderBlock(overlay, sampling, block([line(10, 10, 200, 30), line(10, 34, 200, 54)]), 'Hallo', 400, 300)).toBe(true);
    expect(log).toContainEqual(['set', 'globalAlpha', 0.88]);
    expect(calls(log, 'arcTo')).toHaveLength(4);
    expect(calls(log, 'fill')).toHaveLength(1);
    expect(calls(log, 'fillRect')).toEqual([]);
  });

  it('writes right-to-left text from the right and centres a single short line in a tall block', () => {
    const { overlay, log, sampling } = contexts(flatWhite);
    renderBlock(overlay, sampling, block([line(10, 10, 200, 30), line(10, 34, 200, 54)]), 'שלום', 400, 300);
    const [[, text, x, y]] = calls(log, 'fillText');
    expect([text, x]).toEqual(['שלום', 200]);
    expect(log).toContainEqual(['set', 'textAlign', 'right']);
    // One line of 19.5 px in a block of 44: centred, then lowered within its line.
    expect(y).toBeCloseTo(10 + (44 - 19.5) / 2 + (19.5 - 15.6) / 2, 6);
  });

  it('paints nothing for a block outside the picture', () => {
    const { overlay, log, asked, sampling } = contexts(flatWhite);
    expect(renderBlock(overlay, sampling, block([line(500, 10, 600, 30)]), 'Hi', 400, 300)).toBe(false);
    expect([asked, log]).toEqual([[], []]);
  });
});

describe('image translation controller', () => {
  const REGIONS = [
    region('Guten Morgen', 0.1, 0.1, 0.5, 0.1),
    region('$4.99', 0.1, 0.5, 0.2, 0.1),
    region('blurred', 0.1, 0.8, 0.3, 0.1, 0.2),
  ];

  // An invoke answered per command by a value, a function of the arguments, or a promise the test settles.
  function setup(answers = {}, { base = {}, width = 200, height = 100 } = {}) {
    const { window } = new JSDOM('<canvas id="canvas"></canvas><button id="translateBtn"><svg id="icon"></svg></button>');
    installCanvas(window);
    const logged = [];
    window.lkLogger = { error: (component, message) => logged.push(`${component}: ${message}`) };
    const canvas = window.document.getElementById('canvas');
    canvas.width = width;
    canvas.height = height;
    const button = window.document.getElementById('translateBtn');
    const calls = [];
    const statuses = [];
    let redraws = 0;
    const script = {
      get_auth_status: { is_logged_in: true },
      recognize_text: REGIONS,
      translate_image_blocks: ['Good morning'],
      ...answers,
    };
    const invoke = async (command, args) => {
      calls.push([command, args]);
      const answer = script[command];
      if (answer instanceof Error) throw answer.message;
      return typeof answer === 'function' ? answer(args) : answer;
    };
    const layer = initTranslateLayer(canvas, {
      invoke,
      t: (key) => key,
      getImageBase64: async () => 'UE5H',
      getBaseImage: () => base,
      onRedraw: () => (redraws += 1),
      onStatus: (message, kind) => statuses.push([message, kind]),
    });
    const host = canvas.getContext('2d');
    const look = () => ({
      active: layer.active,
      icon: button.querySelector('#icon') !== null,
      pressed: button.classList.contains('active'),
      title: button.title,
    });
    return { window, layer, button, calls, statuses, logged, host, canvas, look, redraws: () => redraws };
  }

  it('translates on the first click, then switches between picture and translation without asking again', async () => {
    const t = setup();
    const flight = t.layer.toggle(t.button);
    expect([t.layer.loading, t.button.textContent, t.button.classList.contains('active')]).toEqual([true, '…', true]);
    await t.layer.toggle(t.button); // ignored while loading
    await flight;
    expect(t.calls).toEqual([
      ['get_auth_status', undefined],
      ['recognize_text', { data: 'UE5H' }],
      ['translate_image_blocks', { texts: ['Guten Morgen'] }],
    ]);
    expect(t.statuses).toEqual([['imageTranslate.translating', 'progress'], ['', 'notice']]);
    expect(t.look()).toEqual({ active: true, icon: true, pressed: true, title: 'imageTranslate.showOriginal' });

    const context = t.host;
    t.layer.drawInto(context);
    expect(context.log.filter(([name]) => name === 'drawImage').map(([, image, x, y]) => [image.localName, image.width, x, y]))
      .toEqual([['canvas', 200, 0, 0]]);

    await t.layer.toggle(t.button);
    expect(t.look()).toEqual({ active: false, icon: true, pressed: false, title: 'imageTranslate.showTranslation' });
    await t.layer.toggle(t.button);
    expect(t.look()).toMatchObject({ active: true, title: 'imageTranslate.showOriginal' });
    expect(t.calls).toHaveLength(3);
    expect(t.redraws()).toBe(3);
  });

  it('drops a flight that a reset overtook and shows the first icon again', async () => {
    let answer;
    const t = setup({ translate_image_blocks: () => new Promise((resolve) => (answer = resolve)) });
    const flight = t.layer.toggle(t.button);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(t.calls.map(([command]) => command)).toContain('translate_image_blocks');
    t.layer.reset();
    expect(t.look()).toEqual({ active: false, icon: true, pressed: false, title: 'imageTranslate.button' });
    answer(['Good morning']);
    await flight;
    expect(t.look()).toEqual({ active: false, icon: true, pressed: false, title: 'imageTranslate.button' });
    expect(t.statuses).toEqual([['imageTranslate.translating', 'progress']]);
    expect(t.redraws()).toBe(0);
    expect(t.layer.loading).toBe(false);
  });

  it.each([
    ['the answer is the text itself', {}, { translate_image_blocks: ['  Guten Morgen '] }, ['imageTranslate.alreadyTarget', 'notice']],
    ['nothing worth translating', {}, { recognize_text: [REGIONS[1], REGIONS[2]] }, ['imageTranslate.noText', 'notice']],
    ['signed out', {}, { get_auth_status: { is_logged_in: false } }, ['imageTranslate.loginRequired', 'error']],
    ['a session the service refuses', {}, { translate_image_blocks: new Error('Error: Not Logged In') },
      ['imageTranslate.loginRequired', 'error']],
    ['a failed recognition', {}, { recognize_text: new Error('engine broke') }, ['imageTranslate.failed', 'error']],
  ])('ends idle when %s', async (_, options, answers, status) => {
    const t = setup(answers, options);
    await t.layer.toggle(t.button);
    expect(t.statuses.at(-1)).toEqual(status);
    expect(t.look()).toEqual({ active: false, icon: true, pressed: false, title: 'imageTranslate.button' });
    const asked = t.calls.length;
    await t.layer.toggle(t.button);
    expect(t.calls.length).toBe(2 * asked);
  });

  it('logs a failure under its component', async () => {
    const t = setup({ recognize_text: new Error('engine broke') });
    await t.layer.toggle(t.button);
    expect(t.logged).toEqual(['translate-layer: translate failed: engine broke']);
  });

  it('does nothing without a picture or before the canvas has a size', async () => {
    for (const options of [{ base: null }, { width: 0 }]) {
      const t = setup({}, options);
      await t.layer.toggle(t.button);
      expect([t.calls, t.statuses, t.layer.loading]).toEqual([[], [], false]);
    }
  });
});
