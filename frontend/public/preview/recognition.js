// Text recognition and image translation over the picture, on engines that have them: their layers are loaded on
// demand, and their buttons go where recognition is unavailable (as on Linux).
import { t } from '../i18n.js';

// The picture's bytes as Base64, fetched once for both layers; null when they cannot be read.
function pictureBytes(editor, clipId, log) {
  let bytes = null;
  return () => {
    const address = editor.pictureAddress();
    if (!address) {
      log.error('image bytes requested but no asset URL pinned');
      return Promise.resolve(null);
    }
    if (!bytes) {
      const id = clipId();
      bytes = fetch(address)
        .then((response) => {
          if (!response.ok) throw new Error(`HTTP ${response.status}`);
          return response.blob();
        })
        .then((blob) => new Promise((resolve, reject) => {
          const reader = new FileReader();
          reader.onload = () => resolve(String(reader.result));
          reader.onerror = () => reject(reader.error);
          reader.readAsDataURL(blob);
        }))
        .then((dataAddress) => dataAddress.slice(dataAddress.indexOf(',') + 1))
        .catch((error) => {
          log.error(`failed to load image bytes for clip ${id}`, error);
          bytes = null;
          return null;
        });
    }
    return bytes;
  };
}

async function loadLayers(editor, { invoke, status, imageBase64 }) {
  const [{ initOcrLayer }, { initTranslateLayer }] = await Promise.all([
    import('../ocr-layer.js'),
    import('../translate-layer.js'),
  ]);
  const onStatus = (text) => status.showFor(text);
  const byId = (id) => document.getElementById(id);
  return {
    ocr: initOcrLayer(byId('ocrLayer'), byId('canvas'), byId('canvasArea'), { invoke, onStatus }),
    translate: initTranslateLayer(byId('canvas'), {
      invoke, t, getImageBase64: imageBase64, getBaseImage: editor.picture, onRedraw: editor.redraw, onStatus,
    }),
  };
}

// clipId(): the shown clip's id.
export async function setUpRecognition(editor, { invoke, status, log, clipId }) {
  const ocrButton = document.getElementById('ocrBtn');
  const translateButton = document.getElementById('translateBtn');
  let available = false;
  try {
    available = (await invoke('ocr_available')) === true;
  } catch (error) {
    log.error('ocr_available invoke failed', error);
  }
  const imageBase64 = pictureBytes(editor, clipId, log);
  if (available) {
    try {
      editor.useLayers(await loadLayers(editor, { invoke, status, imageBase64 }));
    } catch (error) {
      log.error('text recognition layers failed to load', error);
      available = false;
    }
  }
  if (!available) {
    ocrButton.remove();
    translateButton.remove();
    return;
  }
  let fetchingBytes = false;
  ocrButton.addEventListener('click', async () => {
    const ocr = editor.ocrLayer();
    if (ocr.active) {
      ocr.deactivate(ocrButton);
    } else if (!fetchingBytes) {
      fetchingBytes = true;
      const data = await imageBase64();
      fetchingBytes = false;
      if (data !== null) await ocr.toggle(ocrButton, data);
    }
    editor.setCursor();
  });
  translateButton.addEventListener('click', () => editor.translateLayer().toggle(translateButton));
}
