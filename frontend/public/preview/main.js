// The clip preview: a text clip in an editor, a picture in the picture editor, a video in a player, with the
// strip's buttons above and the status line below. Escape closes the window.
import { convertFileSrc, invoke } from '../bridge.js';
import { applyDom, followLanguage, initI18n, languageSetting, t, useLocale } from '../i18n.js';
import { watchTheme } from '../theme.js';
import { fileName, formatDuration, singleVideoPath, typeTextKey } from './clip-kind.js';
import { createImageEditor } from './image-editor.js';
import { setUpRecognition } from './recognition.js';
import { createStatusLine } from './status-line.js';
import { setUpStrip } from './strip.js';

const TAG = 'preview';
const byId = (id) => document.getElementById(id);
const textEditor = byId('textEditor');
const videoPlayer = byId('videoPlayer');

const logger = window.lkLogger;
const log = {
  info: (message) => logger?.info(TAG, message),
  warn: (message) => logger?.warn(TAG, message),
  error: (message, error) => logger?.error(TAG, message, error),
};

// Every change counts, so a save only clears `edited` when nothing changed while it ran.
const edits = {
  edited: false,
  count: 0,
  mark() {
    this.edited = true;
    this.count += 1;
  },
  // After a save that started at `countAtStart`: true when it covered every change.
  saved(countAtStart) {
    if (this.count !== countAtStart) return false;
    this.edited = false;
    return true;
  },
};

let clip = null;
let mode = 'text';
let videoFile = '';
let videoStatus = '';

const characterCount = (text) => (text.length ? t('preview.status.characters', { count: text.length }) : '');
const status = createStatusLine(byId('statusLine'), () => {
  if (mode === 'image') return editor.statusText();
  if (mode === 'video') return videoStatus;
  return characterCount(textEditor.value);
});
const editor = createImageEditor({ invoke, status, onEdit: () => edits.mark(), log });

function showBadge() {
  if (!clip) return;
  const key = mode === 'video' ? 'preview.type.video' : typeTextKey(clip.content_type);
  byId('typeBadge').textContent = key ? t(key) : String(clip.content_type);
}

// The engine's media player reads only web, file, data and blob addresses, so the file comes through the asset
// protocol as a blob.
async function loadVideo(path) {
  try {
    const response = await fetch(convertFileSrc(path));
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    videoPlayer.src = URL.createObjectURL(await response.blob());
  } catch (error) {
    log.error(`video load failed for ${path}`, error);
    status.show(t('preview.status.videoLoadError'));
  }
}

function render() {
  if (!clip) return;
  byId('sourceApp').textContent = clip.source_app ?? '';
  byId('sourceApp').hidden = !clip.source_app;
  for (const area of [textEditor, videoPlayer, byId('imageEditor'), byId('saveAsBtn')]) area.hidden = true;
  const videoPath = clip.content_type === 'file_path' ? singleVideoPath(clip.text_content) : null;
  mode = videoPath ? 'video' : clip.content_type === 'image' && clip.has_image ? 'image' : 'text';
  editor.active = mode === 'image';
  showBadge();
  if (mode === 'video') {
    videoFile = videoPath;
    byId('saveAsBtn').hidden = false;
    videoPlayer.hidden = false;
    videoStatus = fileName(videoPath);
    status.show(videoStatus);
    loadVideo(videoPath);
  } else if (mode === 'image') {
    byId('imageEditor').hidden = false;
    byId('saveAsBtn').hidden = false;
    byId('saveBtn').disabled = false;
    editor.load(clip);
  } else {
    textEditor.hidden = false;
    textEditor.value = clip.text_content ?? '';
    status.show(characterCount(textEditor.value));
  }
}

videoPlayer.addEventListener('loadedmetadata', () => {
  const name = fileName(videoFile);
  if (Number.isFinite(videoPlayer.duration)) videoStatus = `${formatDuration(videoPlayer.duration)} — ${name}`;
  if (!status.holdsMessage) status.show(videoStatus);
});
videoPlayer.addEventListener('error', () => status.show(t('preview.status.videoLoadError')));
textEditor.addEventListener('input', () => {
  edits.mark();
  byId('saveBtn').disabled = false;
});
document.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') {
    invoke('close_preview_window').catch(() => {});
  } else if (mode === 'image' && (event.ctrlKey || event.metaKey) && !event.shiftKey && event.key.toLowerCase() === 'z'
             && event.target !== byId('textBox')) {
    event.preventDefault();
    editor.undo();
  }
});
setUpStrip({ clip: () => clip, mode: () => mode, videoFile: () => videoFile, edits, characterCount },
  { invoke, editor, status, log });

watchTheme();
await initI18n({ language: await languageSetting() });
applyDom();
// An open preview may hold an unsaved edit, so it switches language in place rather than starting over.
followLanguage(async (code) => {
  await useLocale(code);
  applyDom();
  showBadge();
  status.refresh();
});

await setUpRecognition(editor, { invoke, status, log, clipId: () => clip?.id });

try {
  clip = await invoke('get_preview_clip');
} catch (error) {
  log.error('get_preview_clip failed', error);
  status.show(t('preview.status.loadFailed'));
}
render();
