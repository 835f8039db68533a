// The About tab's links: the user guide, and diagnostics sent with an optional message from the user. Also the
// version label at the foot of the sidebar, which opens the hidden sync card on the eighth click in a row.
import { invoke, listen } from '../bridge.js';
import { t } from '../i18n.js';
import { byId, showLine } from './shared.js';

const DIALOG_FADE_MS = 200;
const DIALOG_FOCUS_DELAY_MS = 50;
const VERSION_CLICKS_TO_TOGGLE = 8;
const VERSION_CLICK_WINDOW_MS = 3000;
const DIAGNOSTICS_STAGES = {
  preparing: 'settingsWindow.diagnosticsPreparing',
  compressing: 'settingsWindow.diagnosticsCompressing',
  uploading: 'settingsWindow.diagnosticsUploading',
  submitting: 'settingsWindow.diagnosticsSubmitting',
};

// Clicks on the label count while each follows the last within 3 s.
export function setupVersionCounter(onEighthClick) {
  let clicks = 0;
  let lastClick = -Infinity;
  byId('appVersion').addEventListener('click', () => {
    const now = Date.now();
    if (now - lastClick > VERSION_CLICK_WINDOW_MS) clicks = 0;
    lastClick = now;
    clicks += 1;
    if (clicks < VERSION_CLICKS_TO_TOGGLE) return;
    clicks = 0;
    onEighthClick();
  });
}

// The label keeps the product name when the version cannot be read.
export async function setupVersionLabel(updateCard) {
  try {
    const version = await invoke('plugin:app|version');
    if (typeof version !== 'string' || version === '') return;
    byId('appVersion').textContent = t('settingsWindow.version', { version });
    updateCard.setRunningVersion(version);
  } catch (error) {
    console.warn('app version unavailable:', error);
  }
}

function setupUserGuideLink() {
  byId('userGuideLink').addEventListener('click', (event) => {
    event.preventDefault();
    invoke('open_user_guide_window').catch(() => {});
  });
}

// The dialog fades in and out; one upload runs at a time, its stages shown on the status line.
function setupDiagnostics() {
  const dialog = byId('diagnosticsDialog');
  const message = byId('diagnosticsMessage');
  let busy = false;
  let hideTimer = null;

  function open() {
    if (busy) return;
    clearTimeout(hideTimer);
    hideTimer = null;
    message.value = '';
    dialog.hidden = false;
    dialog.getBoundingClientRect(); // lays the dialog out first, so that it fades in
    dialog.classList.add('open');
    setTimeout(() => message.focus(), DIALOG_FOCUS_DELAY_MS);
  }

  function close() {
    dialog.classList.remove('open');
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => {
      dialog.hidden = true;
      hideTimer = null;
    }, DIALOG_FADE_MS);
  }

  async function send() {
    if (busy) return;
    const text = message.value.trim();
    close();
    busy = true;
    const link = byId('sendDiagnosticsLink');
    const status = byId('diagnosticsStatus');
    link.setAttribute('aria-disabled', 'true');
    showLine(status, t('settingsWindow.diagnosticsPreparing'));
    let running = true;
    let stopListening = null;
    try {
      stopListening = await listen('diagnostics-upload-progress', (progress) => {
        const key = DIAGNOSTICS_STAGES[progress?.stage];
        if (running && key) showLine(status, t(key));
      });
    } catch (error) {
      console.warn('diagnostics progress unavailable:', error);
    }
    try {
      const result = await invoke('upload_diagnostics', { message: text === '' ? null : text });
      const feedbackId = result?.feedback_id ?? null;
      const suffix = feedbackId ? ` (#${feedbackId})` : '';
      showLine(status, t('settingsWindow.diagnosticsSuccess') + suffix, 'success');
      window.lkLogger?.info('settings', 'diagnostics upload ok', {
        feedback_id: feedbackId,
        crash_count: result?.crash_count,
        log_file_count: result?.log_file_count,
        bytes_uploaded: result?.bytes_uploaded,
        has_user_message: text !== '',
      });
    } catch (error) {
      showLine(status, t('settingsWindow.diagnosticsFailed'), 'error');
      window.lkLogger?.error('settings', 'diagnostics upload failed', error);
    } finally {
      running = false;
      busy = false;
      link.removeAttribute('aria-disabled');
      if (stopListening) Promise.resolve().then(stopListening).catch(() => {});
    }
  }

  byId('sendDiagnosticsLink').addEventListener('click', (event) => {
    event.preventDefault();
    open();
  });
  byId('diagnosticsCancel').addEventListener('click', close);
  byId('diagnosticsSend').addEventListener('click', send);
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) close();
  });
  dialog.addEventListener('keydown', (event) => {
    if (!dialog.classList.contains('open')) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      send();
    }
  });
}

export function setupAboutTab() {
  setupUserGuideLink();
  setupDiagnostics();
}
