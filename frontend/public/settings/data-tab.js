// The Data tab: ignored applications, export and import of the history, clearing the cache and all clips.
import { errorText, invoke } from '../bridge.js';
import { t } from '../i18n.js';
import { byId } from './shared.js';

const RESULT_HIDE_MS = 3000;

export function showData(settings) {
  byId('ignoredApps').value = Array.isArray(settings.ignored_apps) ? settings.ignored_apps.join(', ') : '';
}

// The result line under the buttons; each new result makes the older ones' timers harmless.
function createResultLine() {
  const line = byId('dataResult');
  let token = 0;
  return {
    show(kind, content) {
      token += 1;
      line.className = kind;
      line.replaceChildren(content);
      return token;
    },
    // Empties the line `ms` later unless another result came meanwhile.
    clearLater(shown, ms) {
      setTimeout(() => {
        if (shown === token) this.show('', '');
      }, ms);
    },
  };
}

function exportedPathLink(path) {
  const link = document.createElement('button');
  link.type = 'button';
  link.className = 'path-link';
  link.dir = 'auto';
  link.textContent = path;
  link.addEventListener('click', () => {
    invoke('reveal_in_finder', { path }).catch((error) => console.error('Failed to reveal the exported file:', errorText(error)));
  });
  return link;
}

// Runs one action with its button showing the busy text, and puts the button back afterwards.
async function withBusyButton(button, busyKey, idleKey, action) {
  button.disabled = true;
  button.textContent = t(busyKey);
  try {
    await action();
  } finally {
    button.disabled = false;
    button.textContent = t(idleKey);
  }
}

export function attachData({ confirm }) {
  const result = createResultLine();

  const exportHistory = () =>
    withBusyButton(byId('exportButton'), 'settingsWindow.exporting', 'settingsDialog.exportJson', async () => {
      try {
        result.show('success', exportedPathLink(String(await invoke('export_history_to_file'))));
      } catch (error) {
        result.show('error', t('settingsWindow.exportFailed', { error: errorText(error) }));
      }
    });

  const importHistory = (file) =>
    withBusyButton(byId('importButton'), 'settingsWindow.importing', 'settingsDialog.importJson', async () => {
      try {
        const count = await invoke('import_history', { json: await file.text() });
        result.show('success', t('settingsDialog.importedClips', { count }));
      } catch (error) {
        result.show('error', t('settingsWindow.importFailed', { error: errorText(error) }));
      }
    });

  const confirmedClear = async ({ button, labelKey, messageKey, command }) => {
    const confirmed = await confirm.ask({ title: t(labelKey), message: t(messageKey), confirmText: t(labelKey) });
    if (!confirmed) return;
    await withBusyButton(button, 'settingsWindow.clearing', labelKey, async () => {
      try {
        result.clearLater(result.show('success', String(await invoke(command))), RESULT_HIDE_MS);
      } catch (error) {
        result.show('error', t('settingsWindow.genericFailed', { error: errorText(error) }));
      }
    });
  };

  byId('exportButton').addEventListener('click', exportHistory);
  const chooser = byId('importFile');
  byId('importButton').addEventListener('click', () => chooser.click());
  chooser.addEventListener('change', () => {
    const [file] = chooser.files ?? [];
    // Cleared so that choosing the same file again is a change too.
    chooser.value = '';
    if (file) importHistory(file);
  });
  for (const [id, labelKey, messageKey, command] of [
    ['clearCacheButton', 'settingsWindow.clearCache', 'settingsWindow.confirmClearCache', 'clear_recordings_cache'],
    ['clearAllButton', 'settingsWindow.clearAllData', 'settingsWindow.confirmClearAll', 'clear_all_clips'],
  ]) {
    byId(id).addEventListener('click', () => confirmedClear({ button: byId(id), labelKey, messageKey, command }));
  }
}
