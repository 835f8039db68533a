// The marks drawn on a picture: rectangles, ellipses, lines, arrows and text, each in picture pixels with its
// colour and width. `scale` is picture pixels per on-screen pixel at the current zoom, so a mark keeps the width
// the user saw.

export const DEFAULT_TEXT_SIZE = 24;
const ARROW_HEAD = 12;
const ARROW_HALF_ANGLE = 0.4;

function drawArrowHead(context, { x1, y1, x2, y2 }, scale) {
  const angle = Math.atan2(y2 - y1, x2 - x1);
  const head = ARROW_HEAD * scale;
  context.beginPath();
  context.moveTo(x2, y2);
  context.lineTo(x2 - head * Math.cos(angle - ARROW_HALF_ANGLE), y2 - head * Math.sin(angle - ARROW_HALF_ANGLE));
  context.lineTo(x2 - head * Math.cos(angle + ARROW_HALF_ANGLE), y2 - head * Math.sin(angle + ARROW_HALF_ANGLE));
  context.closePath();
  context.fill();
}

export function drawShape(context, shape, scale) {
  context.save();
  context.strokeStyle = shape.color;
  context.fillStyle = shape.color;
  context.lineWidth = shape.width * scale;
  context.lineCap = 'round';
  const { x1, y1, x2, y2 } = shape;
  if (shape.tool === 'rect') {
    context.strokeRect(Math.min(x1, x2), Math.min(y1, y2), Math.abs(x2 - x1), Math.abs(y2 - y1));
  } else if (shape.tool === 'circle') {
    context.beginPath();
    context.ellipse((x1 + x2) / 2, (y1 + y2) / 2, Math.abs(x2 - x1) / 2, Math.abs(y2 - y1) / 2, 0, 0, 2 * Math.PI);
    context.stroke();
  } else if (shape.tool === 'line' || shape.tool === 'arrow') {
    context.beginPath();
    context.moveTo(x1, y1);
    context.lineTo(x2, y2);
    context.stroke();
    if (shape.tool === 'arrow') drawArrowHead(context, shape, scale);
  } else if (shape.tool === 'text') {
    const size = (shape.fontSize || DEFAULT_TEXT_SIZE) * scale;
    context.font = `${size}px sans-serif`;
    context.textBaseline = 'top';
    // The text box takes several lines (Shift+Enter); the canvas draws one per call.
    shape.text.split('\n').forEach((line, index) => context.fillText(line, x1, y1 + index * size));
  }
  context.restore();
}
