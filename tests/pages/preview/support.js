// The preview page loaded whole into a fresh document with one clip, answered by the kit's bridge double, and
// helpers that act on it as the user does (for a picture: in picture pixels, wherever the view has put it).
import { fileURLToPath } from 'node:url';

import { fail, loadPage } from '../kit/page-loader.js';
import { layOutCanvas } from '../kit/stand-ins.js';

export const IMAGE_PATH = '/home/user/.local/share/larkspurnote/clip-images-tmp/7.png';
export const IMAGE_URL = `asset://localhost/${encodeURIComponent(IMAGE_PATH)}`;
export const NOT_BUILT = (name) => fail(`not implemented: ${name}`);
export const RECOGNITION_LAYERS = fileURLToPath(new URL('../fixtures/recognition-layers/', import.meta.url));
export const BROKEN_LAYERS = fileURLToPath(new URL('../fixtures/broken-layers/', import.meta.url));
export const TIMESTAMP = '\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d';

export function clip(fields) {
  return {
    id: 7, content_type: 'text', text_content: null, has_image: false, source_app: 'Text Editor',
    created_at: '2026-12-17T08:00:00Z', last_used_at: '2026-12-17T08:00:00Z', use_count: 1, is_pinned: false,
    ...fields,
  };
}

export async function openPreview(clipFields, { answers = {}, ...options } = {}) {
  const page = await loadPage('preview.html', {
    answers: {
      get_preview_clip: clip(clipFields),
      ocr_available: false,
      get_clip_image_path: IMAGE_PATH,
      record_frontend_log: null,
      ...answers,
    },
    ...options,
  });
  const $ = (id) => page.document.getElementById(id);
  const text = (id) => $(id).textContent;
  const click = async (element) => {
    element.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));
    await page.settle();
  };
  const key = async (target, init) => {
    const event = new page.window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    await page.settle();
    return event;
  };
  const logged = () => page.bridge.argsOf('record_frontend_log').map((args) => `${args.level} ${args.message}`);
  return { ...page, $, text, click, key, logged };
}

// An image clip whose 400 × 300 picture has loaded into an 800 × 500 picture area.
export async function openImage(options) {
  const page = await openPreview({ content_type: 'image', has_image: true }, options);
  const view = layOutCanvas(page.$('canvas'), page.$('canvasArea'), { left: 0, top: 38, width: 800, height: 500 });
  page.images.load(IMAGE_URL, { width: 400, height: 300 });
  await page.advance(20);
  const canvas = page.$('canvas');
  const mouse = async (type, x, y, button = 0, target = type === 'mouseup' ? page.document : canvas) => {
    // (x, y) in picture pixels, wherever the view has put the picture.
    const box = canvas.getBoundingClientRect();
    const scale = box.width / canvas.width;
    target.dispatchEvent(new page.window.MouseEvent(type, {
      bubbles: true, cancelable: true, button, clientX: box.left + x * scale, clientY: box.top + y * scale,
    }));
    await page.settle();
  };
  const drag = async (from, to, button = 0) => {
    await mouse('mousedown', ...from, button);
    await mouse('mousemove', ...to, button);
    await mouse('mouseup', ...to, button);
  };
  const tool = (name) => page.click(page.document.querySelector(`[data-tool="${name}"]`));
  const drawing = () => page.canvas.contextOf(canvas).log;
  return { ...page, view, mouse, drag, tool, drawing };
}
