// Translates the text in a shown picture: the recognised lines are grouped into paragraph blocks, all blocks go
// to the translation service in one call, and each translation is painted over its block on an overlay canvas the
// host draws between its picture and its marks, so that a saved or copied picture carries the translation.
// Everything above initTranslateLayer is pure and works on plain numbers; renderBlock and the controller need a
// canvas.

export const MIN_CONFIDENCE = 0.3;
export const MAX_LINE_GAP_FACTOR = 0.8;
export const MAX_LINE_OVERLAP_FACTOR = 0.4;
export const MAX_HEIGHT_RATIO = 1.6;
export const SAME_COLUMN_SHARE = 0.3;
export const BUSY_BG_STDDEV = 26;
export const FLAT_BG_SHARE = 0.4;
export const MIN_CONTRAST = 45;
export const LINE_HEIGHT_FACTOR = 1.25;
export const FONT_FROM_LINE_H = 0.78;
export const MIN_SHRINK = 0.55;
export const GROW_LINES = 1;
export const MIN_FONT_PX = 9;
export const SHRINK_STEP = 0.9;
export const PILL_OPACITY = 0.88;
export const FONT_STACK =
  "-apple-system, 'Segoe UI', 'PingFang SC', 'Hiragino Sans', 'Microsoft YaHei', 'Noto Sans', sans-serif";

const CJK = /[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7af\uf900-\ufaff\uff66-\uff9f]/;
const RTL = /[\u0590-\u06ff\u0750-\u08ff\ufb1d-\ufdff\ufe70-\ufeff]/;
const WEB_ADDRESS = /^(?:https?:\/\/|www\.)\S*$/i;
const MAIL_ADDRESS = /^[\w.+-]+@[\w-]+(?:\.[\w-]+)+$/;
const FILE_PATH = /^(?:\/|[A-Za-z]:\\)[\w\-./\\]*$/;
const WRAP_TOKEN = new RegExp(`${CJK.source}|\\s|[^\\s${CJK.source.slice(1, -1)}]+`, 'gu');
const WHITE = [255, 255, 255];
const BLACK = [0, 0, 0];

// Texts not worth a request: nothing that reads as words, or one machine identifier (a web or mail address, a path).
export function shouldSkipTranslation(text) {
  const trimmed = String(text ?? '').trim();
  if (!trimmed || !/\p{L}/u.test(trimmed)) return true;
  if (/\s/.test(trimmed)) return false;
  return WEB_ADDRESS.test(trimmed) || MAIL_ADDRESS.test(trimmed) || FILE_PATH.test(trimmed);
}

export function isRtlText(text) {
  return RTL.test(String(text ?? ''));
}

// The lines of one paragraph as one text: a word hyphenated across the break joins again, CJK text needs no blank.
export function joinBlockText(lineTexts) {
  let joined = '';
  for (const raw of lineTexts) {
    const piece = String(raw ?? '').trim();
    if (!piece) continue;
    if (!joined) joined = piece;
    else if (joined.endsWith('-') && /^[a-z]/.test(piece)) joined = joined.slice(0, -1) + piece;
    else if (CJK.test(joined.at(-1)) || CJK.test(piece[0])) joined += piece;
    else joined += ` ${piece}`;
  }
  return joined;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function lineOf(region, width, height) {
  const text = String(region?.text ?? '');
  const left = Number(region?.x) * width;
  const top = Number(region?.y) * height;
  const right = left + Number(region?.width) * width;
  const bottom = top + Number(region?.height) * height;
  if (!text.trim() || !(bottom - top > 0) || !(right - left > 0)) return null;
  return { text, left, top, right, bottom, height: bottom - top };
}

function fitsBlock(block, line) {
  const reference = Math.min(line.height, block.medianH);
  const gap = line.top - block.bottom;
  if (gap > MAX_LINE_GAP_FACTOR * reference || gap < -MAX_LINE_OVERLAP_FACTOR * reference) return false;
  const ratio = line.height / block.medianH;
  if (ratio < 1 / MAX_HEIGHT_RATIO || ratio > MAX_HEIGHT_RATIO) return false;
  const overlap = Math.min(line.right, block.right) - Math.max(line.left, block.left);
  const narrower = Math.min(line.right - line.left, block.right - block.left);
  if (overlap >= SAME_COLUMN_SHARE * narrower) return true;
  const centre = (line.left + line.right) / 2 - (block.left + block.right) / 2;
  return [line.left - block.left, centre, line.right - block.right].some((offset) => Math.abs(offset) <= block.medianH);
}

// Regions (fractions of the picture, top to bottom) as paragraph blocks in pixels of a width × height picture.
export function groupRegionsIntoBlocks(regions, width, height) {
  const blocks = [];
  for (const region of regions ?? []) {
    const line = lineOf(region, width, height);
    if (!line) continue;
    const block = blocks.find((candidate) => fitsBlock(candidate, line));
    if (block) {
      block.lines.push(line);
      block.left = Math.min(block.left, line.left);
      block.top = Math.min(block.top, line.top);
      block.right = Math.max(block.right, line.right);
      block.bottom = Math.max(block.bottom, line.bottom);
      block.medianH = median(block.lines.map((member) => member.height));
    } else {
      const { left, top, right, bottom } = line;
      blocks.push({ lines: [line], left, top, right, bottom, medianH: line.height, text: '' });
    }
  }
  for (const block of blocks) block.text = joinBlockText(block.lines.map((line) => line.text));
  return blocks;
}

// "left", "center" or "right", as the block's lines line up.
export function detectAlignment(block) {
  const lines = block.lines ?? [];
  if (lines.length <= 1) return 'left';
  const tolerance = Math.max(2, 0.6 * block.medianH);
  const within = (offset) => lines.every((line) => Math.abs(offset(line)) <= tolerance);
  const left = within((line) => line.left - block.left);
  const right = within((line) => line.right - block.right);
  const centred = within((line) => (line.left + line.right) / 2 - (block.left + block.right) / 2);
  if (left) return 'left';
  if (right) return 'right';
  return centred ? 'center' : 'left';
}

const luma = (r, g, b) => (77 * r + 150 * g + 29 * b) >> 8;

function otsuThreshold(histogram, total) {
  let sum = 0;
  for (let level = 0; level < 256; level++) sum += level * histogram[level];
  let threshold = 127;
  let best = 0;
  let lowCount = 0;
  let lowSum = 0;
  for (let level = 0; level < 256; level++) {
    lowCount += histogram[level];
    if (lowCount === 0) continue;
    const highCount = total - lowCount;
    if (highCount === 0) break;
    lowSum += level * histogram[level];
    const between = lowCount * highCount * (lowSum / lowCount - (sum - lowSum) / highCount) ** 2;
    if (between > best) {
      best = between;
      threshold = level;
    }
  }
  return threshold;
}

function meanColour(pixels, members) {
  const total = [0, 0, 0];
  for (const at of members) for (let channel = 0; channel < 3; channel++) total[channel] += pixels[at + channel];
  return total.map((value) => value / members.length);
}

// The most frequent exact colour of a class, when it covers FLAT_BG_SHARE of it.
function flatColour(pixels, members) {
  const counts = new Map();
  let best = null;
  for (const at of members) {
    const key = (pixels[at] << 16) | (pixels[at + 1] << 8) | pixels[at + 2];
    const count = (counts.get(key) ?? 0) + 1;
    counts.set(key, count);
    if (!best || count > best.count) best = { key, count };
  }
  if (!best || best.count < FLAT_BG_SHARE * members.length) return null;
  return [(best.key >> 16) & 255, (best.key >> 8) & 255, best.key & 255];
}

function spread(pixels, members, colour) {
  let squares = 0;
  for (const at of members) for (let channel = 0; channel < 3; channel++) squares += (pixels[at + channel] - colour[channel]) ** 2;
  return Math.sqrt(squares / (3 * members.length));
}

// Background and text colours of a sample (RGBA bytes of `count` pixels): the two luma classes of an Otsu split,
// the larger one the background; busy when the background varies too much to be erased convincingly.
export function pickColors(pixels, count) {
  if (!pixels || !(count > 0)) return { background: WHITE, text: BLACK, busy: false };
  const histogram = new Array(256).fill(0);
  const lumas = new Array(count);
  for (let index = 0; index < count; index++) {
    const at = index * 4;
    lumas[index] = luma(pixels[at], pixels[at + 1], pixels[at + 2]);
    histogram[lumas[index]] += 1;
  }
  const threshold = otsuThreshold(histogram, count);
  const low = [];
  const high = [];
  lumas.forEach((value, index) => (value <= threshold ? low : high).push(index * 4));
  const [backgroundClass, textClass] = high.length >= low.length ? [high, low] : [low, high];
  const background = flatColour(pixels, backgroundClass) ?? meanColour(pixels, backgroundClass);
  const busy = spread(pixels, backgroundClass, background) > BUSY_BG_STDDEV;
  const backgroundLuma = luma(...background);
  const snapped = backgroundLuma > 127 ? BLACK : WHITE;
  let text = textClass.length ? meanColour(pixels, textClass) : snapped;
  if (Math.abs(luma(...text) - backgroundLuma) < MIN_CONTRAST) text = snapped;
  return { background: background.map(Math.round), text: text.map(Math.round), busy };
}

// Words (runs without blanks or CJK), single CJK characters and single blanks.
export function tokenizeForWrap(text) {
  return String(text ?? '').match(WRAP_TOKEN) ?? [];
}

// Greedy lines no wider than `width` by `measure(text)`; a token too wide for a line of its own is broken anywhere.
export function wrapLines(measure, text, width) {
  const lines = [];
  let line = '';
  const breakLine = () => {
    lines.push(line);
    line = '';
  };
  for (const token of tokenizeForWrap(text)) {
    if (measure(line + token) <= width) {
      line += token;
      continue;
    }
    if (line) breakLine();
    if (/^\s$/.test(token)) continue;
    if (measure(token) <= width) {
      line = token;
      continue;
    }
    for (const character of Array.from(token)) {
      if (line && measure(line + character) > width) breakLine();
      line += character;
    }
  }
  if (line) lines.push(line);
  const kept = lines.map((entry) => entry.trim()).filter(Boolean);
  return kept.length ? kept : [''];
}

// The font size, lines and line height that fit a block: shrinking from the block's own text size until the lines
// take at most one line more than the block, but never below the floor. measureAt(size) answers a measure(text).
export function layoutBlockText(measureAt, text, width, height, medianH) {
  const start = Math.max(MIN_FONT_PX, FONT_FROM_LINE_H * medianH);
  const floor = Math.max(MIN_FONT_PX, MIN_SHRINK * start);
  let size = start;
  for (;;) {
    const lines = wrapLines(measureAt(size), text, width);
    const lineHeight = LINE_HEIGHT_FACTOR * size;
    if (lines.length * lineHeight <= height + GROW_LINES * lineHeight || size <= floor) {
      return { fontSize: size, lines, lineHeight };
    }
    size = Math.max(floor, size * SHRINK_STEP);
  }
}

const css = ([r, g, b]) => `rgb(${r}, ${g}, ${b})`;

function roundedRect(context, x, y, width, height, radius) {
  const r = Math.min(radius, width / 2, height / 2);
  context.beginPath();
  context.moveTo(x + r, y);
  context.arcTo(x + width, y, x + width, y + height, r);
  context.arcTo(x + width, y + height, x, y + height, r);
  context.arcTo(x, y + height, x, y, r);
  context.arcTo(x, y, x + width, y, r);
  context.closePath();
}

// Paints one block's translation on the overlay, sampling the picture's colours around it. Answers whether it
// painted anything.
export function renderBlock(context, sampling, block, translation, imageWidth, imageHeight) {
  const padding = Math.max(2, 0.18 * block.medianH);
  const left = Math.floor(Math.max(0, block.left - padding));
  const top = Math.floor(Math.max(0, block.top - padding));
  const width = Math.ceil(Math.min(imageWidth, block.right + padding) - left);
  const height = Math.ceil(Math.min(imageHeight, block.bottom + padding) - top);
  if (!(width > 0) || !(height > 0)) return false;

  const sample = sampling.getImageData(left, top, width, height);
  const colours = pickColors(sample.data, width * height);
  const measureAt = (size) => {
    context.font = `${size}px ${FONT_STACK}`;
    return (text) => context.measureText(text).width;
  };
  const blockWidth = block.right - block.left;
  const blockHeight = block.bottom - block.top;
  const layout = layoutBlockText(measureAt, translation, blockWidth, blockHeight, block.medianH);
  const alignment = detectAlignment(block);
  const rtl = isRtlText(translation);
  const alongRight = rtl || alignment === 'right';
  const textTop = layout.lines.length === 1 && layout.lineHeight < blockHeight
    ? block.top + (blockHeight - layout.lineHeight) / 2
    : block.top;
  const textBottom = textTop + layout.lines.length * layout.lineHeight;
  const font = `${layout.fontSize}px ${FONT_STACK}`;
  context.font = font;
  const widths = layout.lines.map((line) => context.measureText(line).width);

  context.save();
  context.fillStyle = css(colours.background);
  if (colours.busy) {
    const bottom = Math.min(imageHeight, Math.max(block.bottom, textBottom) + padding);
    context.globalAlpha = PILL_OPACITY;
    roundedRect(context, left, top, width, bottom - top, Math.max(4, 1.5 * padding));
    context.fill();
    context.globalAlpha = 1;
  } else {
    for (const line of block.lines) {
      context.fillRect(line.left - padding, line.top - padding, line.right - line.left + 2 * padding, line.height + 2 * padding);
    }
    widths.forEach((lineWidth, index) => {
      let x = block.left;
      if (alongRight) x = block.right - lineWidth;
      else if (alignment === 'center') x = (block.left + block.right - lineWidth) / 2;
      const y = textTop + index * layout.lineHeight;
      context.fillRect(x - padding, y - padding, lineWidth + 2 * padding, layout.lineHeight + 2 * padding);
    });
  }

  context.fillStyle = css(colours.text);
  context.font = font;
  context.textBaseline = 'top';
  let x = block.left;
  context.textAlign = 'left';
  if (alongRight) {
    x = block.right;
    context.textAlign = 'right';
  } else if (alignment === 'center') {
    x = (block.left + block.right) / 2;
    context.textAlign = 'center';
  }
  const lowered = (layout.lineHeight - layout.fontSize) / 2;
  layout.lines.forEach((line, index) => context.fillText(line, x, textTop + index * layout.lineHeight + lowered));
  context.restore();
  return true;
}

function messageOf(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error?.message ?? error);
}

// The host's button translates the shown picture on the first click and then switches between the picture and the
// translation. options: invoke(command, args), t(key), getImageBase64() (the unmarked picture as Base64 PNG),
// getBaseImage() (the unmarked picture, or none while it loads), onRedraw(), onStatus(message, kind) with kind
// "progress", "notice" or "error".
export function initTranslateLayer(canvas, { invoke, t, getImageBase64, getBaseImage, onRedraw, onStatus } = {}) {
  const doc = canvas.ownerDocument;
  let phase = 'idle';
  let visible = false;
  let overlay = null;
  // Moves on with every reset, so a flight for a picture no longer shown changes nothing when it lands.
  let epoch = 0;
  let button = null;
  let buttonContent = null;

  const status = (message, kind) => onStatus?.(message, kind);
  const redraw = () => onRedraw?.();
  const log = (message) => (doc.defaultView?.lkLogger ?? globalThis.lkLogger)?.error('translate-layer', message);

  function adopt(host) {
    if (!host || button) return;
    button = host;
    buttonContent = Array.from(host.childNodes, (node) => node.cloneNode(true));
  }

  function refreshButton() {
    if (!button) return;
    button.replaceChildren(...buttonContent.map((node) => node.cloneNode(true)));
    button.classList.toggle('active', visible);
    let key = 'imageTranslate.button';
    if (phase === 'ready') key = visible ? 'imageTranslate.showOriginal' : 'imageTranslate.showTranslation';
    button.title = t(key);
  }

  function dropOverlay() {
    if (overlay) overlay.width = overlay.height = 0;
    overlay = null;
  }

  function newCanvas(width, height) {
    const made = doc.createElement('canvas');
    made.width = width;
    made.height = height;
    return made;
  }

  async function buildOverlay() {
    const base = getBaseImage?.();
    const data = base ? await getImageBase64?.() : null;
    if (!base || !data) throw new Error('no image data');
    const regions = await invoke('recognize_text', { data });
    const kept = (Array.isArray(regions) ? regions : []).filter((region) => Number(region?.confidence) >= MIN_CONFIDENCE);
    const { width, height } = canvas;
    const blocks = groupRegionsIntoBlocks(kept, width, height).filter((block) => !shouldSkipTranslation(block.text));
    if (blocks.length === 0) return { notice: 'imageTranslate.noText' };
    const answer = await invoke('translate_image_blocks', { texts: blocks.map((block) => block.text) });
    const translations = blocks.map((block, index) => (typeof answer?.[index] === 'string' ? answer[index] : block.text));

    const sampling = newCanvas(width, height);
    const result = newCanvas(width, height);
    try {
      const samplingContext = sampling.getContext('2d', { willReadFrequently: true });
      samplingContext.drawImage(base, 0, 0, width, height);
      const context = result.getContext('2d');
      let painted = 0;
      blocks.forEach((block, index) => {
        const translation = translations[index].trim();
        if (!translation || translation === block.text.trim()) return;
        if (renderBlock(context, samplingContext, block, translations[index], width, height)) painted += 1;
      });
      if (painted === 0) {
        result.width = result.height = 0;
        return { notice: 'imageTranslate.alreadyTarget' };
      }
      return { overlay: result };
    } finally {
      sampling.width = sampling.height = 0;
    }
  }

  async function translate() {
    const flight = epoch;
    phase = 'loading';
    if (button) {
      button.textContent = '…';
      button.classList.add('active');
    }
    status(t('imageTranslate.translating'), 'progress');
    try {
      let signedIn = false;
      try {
        signedIn = (await invoke('get_auth_status'))?.is_logged_in === true;
      } catch {
        signedIn = false;
      }
      if (!signedIn) {
        if (flight !== epoch) return;
        phase = 'idle';
        visible = false;
        status(t('imageTranslate.loginRequired'), 'error');
        return;
      }
      const built = await buildOverlay();
      if (flight !== epoch) {
        if (built.overlay) built.overlay.width = built.overlay.height = 0;
        return;
      }
      if (built.overlay) {
        overlay = built.overlay;
        phase = 'ready';
        visible = true;
        status('', 'notice');
      } else {
        phase = 'idle';
        visible = false;
        status(t(built.notice), 'notice');
      }
    } catch (error) {
      const message = messageOf(error);
      log(`translate failed: ${message}`);
      if (flight !== epoch) return;
      phase = 'idle';
      visible = false;
      status(t(/not logged in/i.test(message) ? 'imageTranslate.loginRequired' : 'imageTranslate.failed'), 'error');
    } finally {
      if (flight === epoch) {
        refreshButton();
        redraw();
      }
    }
  }

  async function toggle(host) {
    adopt(host);
    if (phase === 'loading') return;
    if (phase === 'ready') {
      visible = !visible;
      refreshButton();
      redraw();
      return;
    }
    if (!getBaseImage?.() || !canvas.width || !canvas.height) return;
    await translate();
  }

  function reset() {
    epoch += 1;
    phase = 'idle';
    visible = false;
    dropOverlay();
    refreshButton();
  }

  return {
    get active() {
      return phase === 'ready' && visible;
    },
    get loading() {
      return phase === 'loading';
    },
    drawInto(context) {
      if (visible && overlay) context.drawImage(overlay, 0, 0);
    },
    reset,
    toggle,
  };
}
