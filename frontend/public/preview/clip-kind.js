// How the preview reads a clip: its badge, and whether a file-path clip names one video it can play.

const VIDEO_EXTENSIONS = ['.mp4', '.mov', '.webm', '.avi', '.mkv', '.m4v'];
const TYPE_TEXT_KEYS = {
  text: 'preview.type.text',
  html: 'preview.type.rich',
  image: 'preview.type.image',
  file_path: 'preview.type.file',
};

// The text key of a clip kind's badge, or null for a kind without one (its name is shown instead).
export function typeTextKey(contentType) {
  return TYPE_TEXT_KEYS[contentType] ?? null;
}

export function fileName(path) {
  return path.split(/[\\/]/).pop();
}

// The lower-case extension without its dot, or '' when the name has none.
export function extensionOf(path) {
  const name = fileName(path);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

// The one video file a file-path clip names, or null.
export function singleVideoPath(text) {
  const path = (text ?? '').trim();
  if (!path || /[\r\n]/.test(path)) return null;
  const lower = path.toLowerCase();
  return VIDEO_EXTENSIONS.some((extension) => lower.endsWith(extension)) ? path : null;
}

// "1:05" for 65.4 seconds.
export function formatDuration(seconds) {
  const minutes = Math.floor(seconds / 60);
  return `${minutes}:${String(Math.floor(seconds % 60)).padStart(2, '0')}`;
}
