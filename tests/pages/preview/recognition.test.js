// Text recognition and translation over the picture, where the engine has them, and their absence on Linux.
import { describe, expect, it } from 'vitest';
import { PUBLIC_DIR, fail } from '../kit/page-loader.js';
import { BROKEN_LAYERS, IMAGE_PATH, IMAGE_URL, RECOGNITION_LAYERS, openImage, openPreview } from './support.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('preview page, text recognition', { timeout: 20000 }, () => {
  it('reports a picture that does not load, and a failed recognition check', async () => {
    const page = await openPreview({ content_type: 'image', has_image: true }, { answers: { ocr_available: fail('gone') } });
    page.images.fail(IMAGE_URL);
    await page.settle();
    expect(page.text('statusLine')).toBe('Failed to load preview');
    expect(page.logged()).toEqual(expect.arrayContaining([
      expect.stringMatching(/^error ocr_available invoke failed/),
      `error image load failed for clip 7 url=${IMAGE_URL} event=error`,
    ]));
    expect(page.$('ocrBtn')).toBeNull();
  });

  it('offers text recognition where the engine has it, fetching the picture once for both layers', async () => {
    const page = await openPreview({ content_type: 'image', has_image: true }, {
      roots: [RECOGNITION_LAYERS, PUBLIC_DIR], answers: { ocr_available: true }, assetFiles: { [IMAGE_PATH]: 'PNG bytes' },
    });
    page.images.load(IMAGE_URL, { width: 40, height: 30 });
    await page.advance(20);
    const calls = (name) => page.window.__recognitionCalls.filter((call) => call[0] === name);
    expect(calls('initOcrLayer')).toEqual([['initOcrLayer', 'ocrLayer', 'canvas', 'canvasArea', 'function', 'function']]);
    expect(calls('initTranslateLayer')).toEqual([
      ['initTranslateLayer', 'canvas', ['getBaseImage', 'getImageBase64', 'invoke', 'onRedraw', 'onStatus', 't']],
    ]);

    const ocr = page.$('ocrBtn');
    ocr.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));
    await page.click(ocr); // while the bytes are still on their way
    const bytes = Buffer.from('PNG bytes').toString('base64');
    expect(calls('ocr toggle')).toEqual([['ocr toggle', 'ocrBtn', bytes]]);
    expect(page.text('statusLine')).toBe('1 text region detected');
    expect(page.$('canvas').style.cursor).toBe('text');
    await page.click(page.$('translateBtn'));
    expect(calls('translate toggle')).toEqual([['translate toggle', 'translateBtn', bytes]]);
    expect(page.fetched.filter((address) => address === IMAGE_URL)).toHaveLength(1);
  });

  it('drops the recognition buttons when its layers do not load', async () => {
    const page = await openImage({ roots: [BROKEN_LAYERS, PUBLIC_DIR], answers: { ocr_available: true } });
    expect([page.$('ocrBtn'), page.$('translateBtn')]).toEqual([null, null]);
    expect(page.logged()).toContainEqual(expect.stringMatching(/^error text recognition layers failed to load/));
  });
});
