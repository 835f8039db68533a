// The preview's picture editor: the clip's picture on a canvas that zooms and pans, marks drawn over it with the
// tool bar, a text box for text marks, undo, and the marked-up picture exported for saving or copying.
import { convertFileSrc } from '../bridge.js';
import { t } from '../i18n.js';
import { initZoomPan } from '../zoom-pan.js';
import { drawShape } from './shapes.js';
import { createTextBox } from './text-box.js';

const TEXT_BOX_FONT_PX = 16;
const MIN_STROKE = 3; // canvas pixels in x or y; anything shorter was a click

// invoke: the command invoker; status: the status line; onEdit(): a mark was added or taken back; log: the page log.
export function createImageEditor({ invoke, status, onEdit, log }) {
  const byId = (id) => document.getElementById(id);
  const area = byId('canvasArea');
  const canvas = byId('canvas');
  const textBox = byId('textBox');
  const toolButtons = Array.from(document.querySelectorAll('[data-tool]'));
  const zoomLabel = byId('zoomLabel');

  let active = false;
  let picture = null;
  let pictureAddress = null;
  let shapes = [];
  let tool = null;
  let color = byId('colorPicker').value;
  let width = Math.round(Number(byId('widthSlider').value));
  let drawing = false;
  let strokeStart = null;
  // The text recognition and translation layers, on engines that have them.
  const layers = { ocr: null, translate: null };

  const sizeText = () => t('preview.status.imageDimensions', { width: canvas.width, height: canvas.height });

  function restingCursor() {
    if (layers.ocr?.active) return 'text';
    return tool ? 'crosshair' : 'default';
  }

  // A text mark keeps the size its letters had on screen.
  const textMarks = createTextBox(textBox, area, {
    onCommit({ text, at }) {
      shapes.push({ tool: 'text', color, width, x1: at.x, y1: at.y, text, fontSize: TEXT_BOX_FONT_PX / zoomPan.zoom });
      onEdit();
      redraw();
    },
  });
  const commitText = () => textMarks.commit();

  const zoomPan = initZoomPan(canvas, area, { commitText, getDefaultCursor: restingCursor, invoke });
  zoomPan.isTextInputActive = () => {
    const focused = document.activeElement;
    const typing = focused?.tagName === 'TEXTAREA' || (focused?.tagName === 'INPUT' && /^(text|search)$/.test(focused.type));
    return !active || textMarks.isOpen() || typing;
  };
  zoomPan.isDrawing = () => drawing;
  zoomPan.freePan = true;
  zoomPan.onTransform = updateZoomLabel;

  function updateZoomLabel() {
    if (!picture || !canvas.width) return;
    zoomLabel.textContent = `${Math.round((canvas.getBoundingClientRect().width / canvas.width) * 100)}%`;
    if (layers.ocr?.active) layers.ocr.syncTransform();
  }

  // Picture pixels per CSS pixel of the unzoomed view.
  function drawScale() {
    const shown = canvas.getBoundingClientRect().width;
    return shown ? (canvas.width / shown) * zoomPan.zoom : 1;
  }

  function redraw() {
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    if (picture) context.drawImage(picture, 0, 0);
    if (layers.translate?.active) layers.translate.drawInto(context);
    const scale = drawScale();
    for (const shape of shapes) drawShape(context, shape, scale);
  }

  function canvasPoint(event) {
    const box = canvas.getBoundingClientRect();
    const perPixel = box.width ? canvas.width / box.width : 1;
    return { x: (event.clientX - box.left) * perPixel, y: (event.clientY - box.top) * perPixel };
  }

  const strokeTo = (point) => ({ tool, color, width, x1: strokeStart.x, y1: strokeStart.y, x2: point.x, y2: point.y });

  function undo() {
    if (shapes.length === 0) return;
    shapes.pop();
    onEdit();
    redraw();
  }

  canvas.addEventListener('mousedown', (event) => {
    if (zoomPan.handleMouseDown(event)) return;
    // Only the main button draws; the others open menus or pan.
    if (!tool || event.button !== 0) return;
    const point = canvasPoint(event);
    if (tool === 'text') {
      // Kept from taking the focus, which goes to the new text box.
      event.preventDefault();
      commitText();
      textMarks.open(event, point, color);
      return;
    }
    strokeStart = point;
    drawing = true;
  });
  canvas.addEventListener('mousemove', (event) => {
    if (zoomPan.handleMouseMove(event) || !drawing) return;
    redraw();
    drawShape(canvas.getContext('2d'), strokeTo(canvasPoint(event)), drawScale());
  });
  // On the document, so that a stroke released outside the canvas ends too.
  document.addEventListener('mouseup', (event) => {
    if (zoomPan.handleMouseUp() || !drawing) return;
    drawing = false;
    const end = canvasPoint(event);
    if (Math.abs(end.x - strokeStart.x) > MIN_STROKE || Math.abs(end.y - strokeStart.y) > MIN_STROKE) {
      shapes.push(strokeTo(end));
      onEdit();
    }
    redraw();
  });
  for (const button of toolButtons) {
    button.addEventListener('click', () => {
      commitText();
      if (layers.ocr?.active) layers.ocr.deactivate(byId('ocrBtn'));
      tool = tool === button.dataset.tool ? null : button.dataset.tool;
      for (const other of toolButtons) other.classList.toggle('active', other.dataset.tool === tool);
      canvas.style.cursor = restingCursor();
      zoomPan.freePan = tool === null;
    });
  }
  byId('colorPicker').addEventListener('input', (event) => {
    color = event.target.value;
  });
  byId('widthSlider').addEventListener('input', (event) => {
    width = Math.round(Number(event.target.value));
  });
  byId('undoBtn').addEventListener('click', undo);
  byId('fitBtn').addEventListener('click', () => {
    commitText();
    zoomPan.resetView();
  });

  function resetLayers() {
    layers.ocr?.reset();
    layers.translate?.reset();
    for (const id of ['ocrBtn', 'translateBtn']) byId(id)?.classList.remove('active');
  }

  // Shows the picture of an image clip, fitted, read through the asset protocol with CORS so that the marked-up
  // canvas can still be exported.
  async function load(clip) {
    resetLayers();
    let path;
    try {
      path = await invoke('get_clip_image_path', { id: clip.id });
    } catch (error) {
      log.error(`get_clip_image_path failed for clip ${clip.id}`, error);
      status.show(t('preview.status.loadFailed'));
      return;
    }
    const url = convertFileSrc(path);
    pictureAddress = url;
    const image = new Image();
    image.crossOrigin = 'anonymous';
    image.addEventListener('load', () => {
      picture = image;
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      zoomPan.resetView();
      redraw();
      status.show(sizeText());
      requestAnimationFrame(updateZoomLabel);
    });
    image.addEventListener('error', (event) => {
      log.error(`image load failed for clip ${clip.id} url=${url} event=${event.type}`);
      status.show(t('preview.status.loadFailed'));
    });
    image.src = url;
  }

  return {
    load,
    undo,
    commitText,
    redraw,
    restingCursor,
    // Whether the editor is the view the clip is shown in.
    get active() {
      return active;
    },
    set active(value) {
      active = value;
    },
    // The status line's text for the picture: its size once it has loaded.
    statusText: () => (picture ? sizeText() : ''),
    picture: () => picture,
    pictureAddress: () => pictureAddress,
    isTranslating: () => layers.translate?.active === true,
    useLayers({ ocr, translate }) {
      layers.ocr = ocr;
      layers.translate = translate;
    },
    ocrLayer: () => layers.ocr,
    translateLayer: () => layers.translate,
    setCursor: () => {
      canvas.style.cursor = restingCursor();
    },
    // The picture with its marks as Base64 PNG, without the data-address prefix; an open text mark is kept first.
    exportPicture() {
      commitText();
      const address = canvas.toDataURL('image/png');
      return address.slice(address.indexOf(',') + 1);
    },
  };
}
