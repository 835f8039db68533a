// Annotation shapes shared by every surface that draws them, so a shape list renders the same in a live view, in a
// flattened result and in the editor. Coordinates are backing-store pixels; widths and font sizes are CSS-pixel
// intent, multiplied by the caller's `scale` when drawn.

export const EDITOR_FONT_SIZES = [16, 20, 24, 32, 40, 56, 72];
export const DEFAULT_FONT_SIZE = 24;
export const DEFAULT_DRAW_COLOR = '#ff0000';
export const DEFAULT_DRAW_WIDTH = 3;
export const DRAW_WIDTH_MIN = 1;
export const DRAW_WIDTH_MAX = 10;
export const EDITOR_FONT_FAMILY = '-apple-system, sans-serif';
// Border plus padding of the text-entry box, so the first glyph lands where the committed text is drawn.
export const TEXT_OVERLAY_OFFSET_X = 5;
export const TEXT_OVERLAY_OFFSET_Y = 3;
export const DRAG_COMMIT_MIN_PX = 3;
export const MOSAIC_BLOCK_CSS_PX = 12;
export const MOSAIC_WIDTH_FACTOR = 6;

export function isCommittableDrag(x1, y1, x2, y2) {
  return Math.hypot(x2 - x1, y2 - y1) > DRAG_COMMIT_MIN_PX;
}

// The length is cumulative, so a scribble whose ends meet again still counts as a gesture.
export function isCommittablePath(points, scale) {
  if (!Array.isArray(points) || points.length < 2) return false;
  const divisor = scale || 1;
  let length = 0;
  for (let i = 1; i < points.length; i++) {
    length += Math.hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    if (length / divisor > DRAG_COMMIT_MIN_PX) return true;
  }
  return false;
}

export function mosaicBlockPx(scale) {
  return Math.max(1, Math.floor(MOSAIC_BLOCK_CSS_PX * scale + 0.5));
}

// Pixelates on the same grid the stamps use: the small copy is scaled up by exactly blockPx, not stretched to the
// full size, so a partial last column or row still lines up with the stamped cells.
export function buildMosaicSource(image, width, height, blockPx) {
  const document = globalThis.document;
  const smallWidth = Math.max(1, Math.ceil(width / blockPx));
  const smallHeight = Math.max(1, Math.ceil(height / blockPx));
  const small = document.createElement('canvas');
  small.width = smallWidth;
  small.height = smallHeight;
  small.getContext('2d').drawImage(image, 0, 0, smallWidth, smallHeight);
  const full = document.createElement('canvas');
  full.width = width;
  full.height = height;
  const context = full.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.drawImage(small, 0, 0, smallWidth * blockPx, smallHeight * blockPx);
  return full;
}

export function mosaicStampRects(points, brushPx, blockPx, imageWidth, imageHeight) {
  if (!Array.isArray(points) || points.length === 0) return [];
  const half = Math.max(brushPx, blockPx) / 2;
  const cells = new Map();
  const stamp = (px, py) => {
    const gx0 = Math.floor((px - half) / blockPx);
    const gx1 = Math.floor((px + half) / blockPx);
    const gy0 = Math.floor((py - half) / blockPx);
    const gy1 = Math.floor((py + half) / blockPx);
    for (let gy = gy0; gy <= gy1; gy++) {
      for (let gx = gx0; gx <= gx1; gx++) {
        const key = `${gx},${gy}`;
        if (!cells.has(key)) cells.set(key, [gx, gy]);
      }
    }
  };
  stamp(points[0].x, points[0].y);
  // Interpolated stamps at most half a cell apart, so a fast drag leaves no gaps.
  const step = Math.max(1, blockPx / 2);
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1];
    const b = points[i];
    const n = Math.ceil(Math.hypot(b.x - a.x, b.y - a.y) / step);
    for (let k = 1; k <= n; k++) stamp(a.x + ((b.x - a.x) * k) / n, a.y + ((b.y - a.y) * k) / n);
  }
  const rects = [];
  for (const [gx, gy] of cells.values()) {
    const x = gx * blockPx;
    const y = gy * blockPx;
    if (x >= imageWidth || y >= imageHeight || x + blockPx <= 0 || y + blockPx <= 0) continue;
    const cx = Math.max(0, x);
    const cy = Math.max(0, y);
    rects.push({
      x: cx,
      y: cy,
      w: Math.min(blockPx - (cx - x), imageWidth - cx),
      h: Math.min(blockPx - (cy - y), imageHeight - cy),
    });
  }
  return rects;
}

// fontSize is stored at zoom 1, so drawing back at the typing zoom shows the text at the CSS size it was typed in.
export function buildTextShape({ pendingPos, text, color, width, cssFontSize, zoom } = {}) {
  if (!pendingPos || typeof text !== 'string' || text.trim() === '') return null;
  return {
    tool: 'text',
    color,
    width,
    x1: pendingPos.x,
    y1: pendingPos.y,
    x2: pendingPos.x,
    y2: pendingPos.y,
    text,
    fontSize: cssFontSize / (zoom || 1),
  };
}

export function popUndo(shapes) {
  if (!Array.isArray(shapes) || shapes.length === 0) return null;
  return shapes.slice(0, -1);
}

export function drawShape(context, shape, scale, options = {}) {
  context.save();
  try {
    context.strokeStyle = shape.color;
    context.fillStyle = shape.color;
    context.lineWidth = shape.width * scale;
    context.lineCap = 'round';
    context.lineJoin = 'round';
    const x = Math.min(shape.x1, shape.x2);
    const y = Math.min(shape.y1, shape.y2);
    const w = Math.abs(shape.x2 - shape.x1);
    const h = Math.abs(shape.y2 - shape.y1);
    switch (shape.tool) {
      case 'text':
        drawText(context, shape, scale);
        break;
      case 'brush':
        drawBrush(context, shape, scale);
        break;
      case 'mosaic':
        drawMosaic(context, shape, scale, options.mosaicSource);
        break;
      case 'rect':
        context.strokeRect(x, y, w, h);
        break;
      case 'circle':
        context.beginPath();
        context.ellipse(x + w / 2, y + h / 2, w / 2, h / 2, 0, 0, 2 * Math.PI);
        context.stroke();
        break;
      case 'line':
        strokeSegments(context, [[shape.x1, shape.y1, shape.x2, shape.y2]]);
        break;
      case 'arrow':
        drawArrow(context, shape, scale);
        break;
      default:
        break;
    }
  } finally {
    context.restore();
  }
}

function strokeSegments(context, segments) {
  context.beginPath();
  for (const [ax, ay, bx, by] of segments) {
    context.moveTo(ax, ay);
    context.lineTo(bx, by);
  }
  context.stroke();
}

function drawText(context, shape, scale) {
  const size = (shape.fontSize || DEFAULT_FONT_SIZE) * scale;
  context.font = `${size}px ${EDITOR_FONT_FAMILY}`;
  context.textBaseline = 'top';
  String(shape.text ?? '')
    .split('\n')
    .forEach((line, i) => context.fillText(line, shape.x1, shape.y1 + i * size));
}

function drawBrush(context, shape, scale) {
  const points = shape.points ?? [];
  if (points.length === 0) return;
  if (points.length === 1) {
    context.beginPath();
    context.arc(points[0].x, points[0].y, (shape.width * scale) / 2, 0, 2 * Math.PI);
    context.fill();
    return;
  }
  context.beginPath();
  context.moveTo(points[0].x, points[0].y);
  for (const point of points.slice(1)) context.lineTo(point.x, point.y);
  context.stroke();
}

function drawMosaic(context, shape, scale, source) {
  if (!source || !shape.points?.length) return;
  const block = mosaicBlockPx(scale);
  const brush = shape.width * MOSAIC_WIDTH_FACTOR * scale;
  for (const { x, y, w, h } of mosaicStampRects(shape.points, brush, block, source.width, source.height)) {
    context.drawImage(source, x, y, w, h, x, y, w, h);
  }
}

function drawArrow(context, shape, scale) {
  const { x1, y1, x2, y2 } = shape;
  const angle = Math.atan2(y2 - y1, x2 - x1);
  const head = (12 + 2 * shape.width) * scale;
  const barb = (turn) => [x2, y2, x2 - head * Math.cos(angle + turn), y2 - head * Math.sin(angle + turn)];
  strokeSegments(context, [[x1, y1, x2, y2], barb(-Math.PI / 6), barb(Math.PI / 6)]);
}
