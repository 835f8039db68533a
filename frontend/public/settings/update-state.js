// What the update card shows, from the updater's status snapshot: its state and the texts built from the numbers.
import { t } from '../i18n.js';

// Per state: icon, text keys under settingsWindow.updates, version pills, the action button (text key, look,
// action; no action means disabled with a spinner), the progress row and whether notes may show.
export const UPDATE_VIEWS = {
  idle: { icon: 'package', text: 'stateIdle', pills: null, button: ['actionCheck', 'primary', 'check'] },
  checking: { icon: 'refresh', text: 'stateChecking', pills: null, button: ['actionChecking', 'primary', null], progress: 'querying' },
  'up-to-date': { icon: 'check', text: 'stateUpToDate', pills: null, button: ['actionCheckAgain', 'ghost', 'check'] },
  available: { icon: 'sparkle', text: 'stateAvailable', pills: 'forward', button: ['actionDownload', 'primary', 'download'], notes: true },
  downloading: { icon: 'arrow', text: 'stateDownloading', pills: 'forward', button: ['actionDownloading', 'primary', null], progress: 'bytes', notes: true },
  downloaded: { icon: 'restart', text: 'stateDownloaded', pills: 'forward', button: ['actionRestart', 'blue', 'install'], notes: true },
  error: { icon: 'alert', text: 'stateError', pills: null, button: ['actionRetry', 'primary', 'check'], errorDetail: true },
  'downgrade-blocked': { icon: 'alert', text: 'stateDowngradeBlocked', pills: 'reversed', button: ['actionCheckAgain', 'ghost', 'check'] },
};

export const present = (value) => value !== undefined && value !== null;

function versionPart(part) {
  const digits = /^\d+/.exec(part ?? '');
  return digits ? Number(digits[0]) : 0;
}

// -1, 0 or 1 by the first three dot-separated parts, each counted by its leading digits.
export function cmpSemver(a, b) {
  const left = String(a).split('.');
  const right = String(b).split('.');
  for (let i = 0; i < 3; i += 1) {
    const difference = versionPart(left[i]) - versionPart(right[i]);
    if (difference !== 0) return Math.sign(difference);
  }
  return 0;
}

// The first rule that holds names the state; an offered version below the running one is never installed.
export function updateState(status, runningVersion) {
  if (!status) return 'idle';
  if (status.checking) return 'checking';
  if (status.available && present(status.version) && runningVersion && cmpSemver(status.version, runningVersion) < 0) {
    return 'downgrade-blocked';
  }
  if (status.downloaded) return 'downloaded';
  if (status.downloading) return 'downloading';
  if (present(status.error) && status.error !== '') return 'error';
  if (status.available) return 'available';
  if (present(status.last_check_at)) return 'up-to-date';
  return 'idle';
}

export function formatBytes(count) {
  if (!present(count) || !Number.isFinite(count)) return '—';
  if (count < 1024) return `${count} B`;
  if (count < 1024 * 1024) return `${(count / 1024).toFixed(1)} KB`;
  if (count < 1024 * 1024 * 1024) return `${(count / 1048576).toFixed(1)} MB`;
  return `${(count / 1073741824).toFixed(2)} GB`;
}

// `lastCheckAt` in seconds since the epoch.
export function lastCheckedText(lastCheckAt, now = Date.now()) {
  const key = (name) => `settingsWindow.updates.${name}`;
  if (!present(lastCheckAt) || !Number.isFinite(lastCheckAt)) return t(key('metaLastCheckedNever'));
  const seconds = Math.max(0, Math.floor(now / 1000 - lastCheckAt));
  if (seconds < 5) return t(key('metaLastCheckedJustNow'));
  if (seconds < 60) return t(key('metaLastCheckedSecs'), { n: seconds });
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return t(key('metaLastCheckedMins'), { n: minutes });
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return t(key('metaLastCheckedHours'), { n: hours });
  return t(key('metaLastCheckedDays'), { n: Math.floor(hours / 24) });
}
