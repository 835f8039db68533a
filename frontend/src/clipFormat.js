// How a card shows its clip: the kind badge, the age, and which body it gets.

const MINUTE = 60;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

// "just now", "5m ago", "3h ago", "12d ago", "1mo ago" — a creation time in the future counts as just now.
export function ageText(createdAt, now = Date.now()) {
  const seconds = Math.floor((now - Date.parse(createdAt)) / 1000);
  if (!(seconds >= MINUTE)) return 'just now';
  if (seconds < HOUR) return `${Math.floor(seconds / MINUTE)}m ago`;
  if (seconds < DAY) return `${Math.floor(seconds / HOUR)}h ago`;
  const days = Math.floor(seconds / DAY);
  if (days < 30) return `${days}d ago`;
  return `${Math.floor(days / 30)}mo ago`;
}

// The badge kind: text, rich, image, file, or json for a text clip that looks like a JSON object or array.
export function badgeKind(clip) {
  switch (clip.content_type) {
    case 'html':
      return 'rich';
    case 'image':
      return 'image';
    case 'file_path':
      return 'file';
    default: {
      const text = (clip.text_content ?? '').trim();
      return (text.startsWith('{') || text.startsWith('[')) && text.length > 2 ? 'json' : 'text';
    }
  }
}

const LINK = /^https?:\/\/\S+$/;

// The text without its scheme when the clip is one link and nothing else, else null.
export function linkText(text) {
  const trimmed = (text ?? '').trim();
  return LINK.test(trimmed) ? trimmed.replace(/^https?:\/\//, '') : null;
}

// One entry per listed path: the name after the last "/".
export function fileNames(text) {
  return (text ?? '')
    .split('\n')
    .filter((line) => line.trim() !== '')
    .map((line) => line.slice(line.lastIndexOf('/') + 1));
}

// Which body a card shows: image (thumbnail), files, link or text.
export function bodyKind(clip) {
  if (clip.content_type === 'image' && clip.has_image) return 'image';
  if (clip.content_type === 'file_path') return 'files';
  if (linkText(clip.text_content) !== null) return 'link';
  return 'text';
}
