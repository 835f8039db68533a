// The About tab's update card: draws each updater status as it arrives and runs the action its button offers. It
// never starts a check of its own accord.
import { invoke, listen } from '../bridge.js';
import { t } from '../i18n.js';
import { byId, showLine } from './shared.js';
import { UPDATE_VIEWS, formatBytes, lastCheckedText, present, updateState } from './update-state.js';

const LAST_CHECKED_REFRESH_MS = 30000;
const UPDATE_COMMANDS = { check: 'check_update', download: 'download_update', install: 'install_update' };
const UPDATE_ICONS = { package: '▣', refresh: '↻', check: '✓', sparkle: '✦', arrow: '↓', restart: '⟳', alert: '!' };
const IDLE_SNAPSHOT = {
  checking: false, available: false, downloading: false, downloaded: false, version: null, progress: 0,
  error: null, last_check_at: null, release_notes: null, downloaded_bytes: 0, total_bytes: null,
};

function drawVersionPills(kind, offered, running) {
  const pills = byId('updatePills');
  pills.hidden = kind === null;
  if (kind === null) return;
  const [first, second] = [byId('updatePillFrom'), byId('updatePillTo')];
  first.textContent = kind === 'reversed' ? `Server: v${offered}` : `v${running}`;
  second.textContent = kind === 'reversed' ? `You: v${running}` : `v${offered}`;
  second.classList.toggle('new', kind === 'forward');
  byId('updatePillArrow').hidden = kind === 'reversed';
}

function drawProgress(kind, status) {
  const row = byId('updateProgress');
  row.hidden = !kind;
  row.classList.toggle('indeterminate', kind === 'querying');
  const bar = byId('updateProgressBar');
  if (kind === 'querying') {
    byId('updateProgressLabel').textContent = t('settingsWindow.updates.progressQuerying');
    byId('updateProgressValue').textContent = '';
    bar.style.width = '';
  } else if (kind === 'bytes') {
    const raw = Number(status.progress);
    const percent = Number.isFinite(raw) ? Math.min(100, Math.max(0, raw)) : 0;
    const downloaded = formatBytes(status.downloaded_bytes);
    byId('updateProgressLabel').textContent = present(status.total_bytes)
      ? t('settingsWindow.updates.progressBytes', { downloaded, total: formatBytes(status.total_bytes) })
      : t('settingsWindow.updates.progressBytesUnknown', { downloaded });
    byId('updateProgressValue').textContent = t('settingsWindow.updates.progressPct', { pct: Math.round(percent) });
    bar.style.width = `${percent}%`;
  }
}

export function createUpdateCard() {
  let snapshot = IDLE_SNAPSHOT;
  let runningVersion = '';

  const drawLastChecked = () => {
    byId('updateLastChecked').textContent = lastCheckedText(snapshot?.last_check_at);
  };

  function draw() {
    const status = snapshot;
    const state = updateState(status, runningVersion);
    const view = UPDATE_VIEWS[state];
    const offered = present(status?.version) && status.version !== '' ? String(status.version) : '?';
    byId('updateCard').dataset.state = state;
    byId('updateIcon').textContent = UPDATE_ICONS[view.icon];
    byId('updateIcon').dataset.icon = view.icon;
    byId('updateHeadline').textContent = t(`settingsWindow.updates.${view.text}`, { version: offered });
    byId('updateSubline').textContent = t(`settingsWindow.updates.${view.text}Subline`);
    drawVersionPills(view.pills, offered, runningVersion || '?');

    const [label, look, action] = view.button;
    const button = byId('updateAction');
    button.dataset.look = look;
    button.dataset.action = action ?? '';
    button.disabled = action === null;
    button.classList.toggle('busy', action === null);
    byId('updateActionLabel').textContent = t(`settingsWindow.updates.${label}`);

    drawProgress(view.progress, status);
    showLine(byId('updateError'), view.errorDetail ? String(status.error) : '');
    const notes = view.notes && present(status.release_notes) ? String(status.release_notes) : '';
    byId('updateNotes').hidden = notes === '';
    byId('updateNotesToggle').textContent = t('settingsWindow.updates.releaseNotesToggle', { version: offered });
    byId('updateNotesText').textContent = notes;
    drawLastChecked();
  }

  const run = (action) => {
    invoke(UPDATE_COMMANDS[action]).catch((error) => console.warn(`[updates] ${action} failed`, error));
  };

  return {
    // The running version takes part in the downgrade rule and the pills.
    setRunningVersion(version) {
      runningVersion = version;
      draw();
    },
    setup() {
      byId('updateAction').addEventListener('click', (event) => {
        const action = event.currentTarget.dataset.action;
        if (action) run(action);
      });
      byId('updateCheckLink').addEventListener('click', (event) => {
        event.preventDefault();
        run('check');
      });
      draw();
      listen('update-status', (status) => {
        snapshot = status && typeof status === 'object' ? status : null;
        draw();
      }).catch((error) => console.error('update-status listener:', error));
      invoke('get_update_status').then(
        (status) => {
          if (status && typeof status === 'object') snapshot = status;
          draw();
        },
        (error) => console.warn('[updates] status unavailable', error)
      );
      setInterval(drawLastChecked, LAST_CHECKED_REFRESH_MS);
    },
  };
}
