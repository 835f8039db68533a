// The General tab: theme, interface language, the three behaviour switches, the history limit and the clip text
// size.
import { errorText } from '../bridge.js';
import { STORAGE_KEY, t } from '../i18n.js';
import { watchTheme } from '../theme.js';
import { DEFAULT_MAX_CLIPS } from './form.js';
import { fillLanguageOptions } from './languages.js';
import { byId, setSwitch } from './shared.js';

// The theme buttons: applied at once, and marked when another window stores a choice. Not a setting: the choice
// lives in local storage only.
export function setupThemeSwitcher() {
  const buttons = Array.from(document.querySelectorAll('[data-theme-choice]'));
  const mark = (choice) => {
    for (const button of buttons) {
      const chosen = button.dataset.themeChoice === choice;
      button.classList.toggle('active', chosen);
      button.setAttribute('aria-pressed', String(chosen));
    }
  };
  const theme = watchTheme({ onChange: mark });
  mark(theme.choice);
  for (const button of buttons) {
    button.addEventListener('click', () => {
      theme.choose(button.dataset.themeChoice);
      mark(theme.choice);
    });
  }
}

// The language list with the stored language ("system" or a code) selected.
export function showLanguageList(stored) {
  const list = byId('languageSelect');
  fillLanguageOptions(list, { value: 'system', label: t('settingsWindow.languageSystem') });
  list.value = stored;
}

export function showFontSizeLabel() {
  byId('fontSizeLabel').textContent = t('settingsWindow.clipTextSize', { size: byId('fontSize').value });
}

// The values of a settings answer that this tab shows.
export function showGeneral(form, settings) {
  const maxClips = Number.parseInt(settings.max_clips, 10);
  form.state.prevMaxClips = Number.isNaN(maxClips) ? DEFAULT_MAX_CLIPS : maxClips;
  byId('maxClips').value = String(form.state.prevMaxClips);
  if (settings.font_size) {
    byId('fontSize').value = String(settings.font_size);
    showFontSizeLabel();
  }
  form.state.trayOnly = settings.tray_only === true;
  form.state.showOnCopy = settings.show_on_copy === true;
  setSwitch('trayOnly', form.state.trayOnly);
  setSwitch('showOnCopy', form.state.showOnCopy);
}

// A lower limit deletes clips, so it is confirmed first; a failed save puts the old limit back.
async function onMaxClipsChange(form, confirm) {
  const field = byId('maxClips');
  const typed = Number.parseInt(field.value, 10);
  const next = Number.isNaN(typed) || typed === 0 ? DEFAULT_MAX_CLIPS : typed;
  const previous = form.state.prevMaxClips;
  if (next === previous) return;
  if (next < previous) {
    const confirmed = await confirm.ask({
      title: t('settingsWindow.confirmReduceMaxClipsTitle'),
      message: t('settingsWindow.confirmReduceMaxClips'),
      confirmText: t('common.confirm'),
    });
    if (!confirmed) {
      field.value = String(previous);
      return;
    }
  }
  form.state.prevMaxClips = next;
  if (!(await form.save())) {
    form.state.prevMaxClips = previous;
    field.value = String(previous);
  }
}

// The saved language is mirrored for the other windows, then the page starts over in it.
async function onLanguageChange(form, restarter) {
  const language = byId('languageSelect').value;
  restarter.ownSwitchStarted();
  try {
    await form.saveWithAutostart({ language });
    try {
      localStorage.setItem(STORAGE_KEY, language);
    } catch (error) {
      console.error('Failed to store the interface language:', errorText(error));
    }
  } catch (error) {
    console.error('save_settings (language switch) failed:', errorText(error));
  }
  restarter.restart();
}

function attachSwitch(id, flip) {
  byId(id).addEventListener('click', flip);
}

// Handlers that save; attached once the form is ready.
export function attachGeneral(form, { confirm, restarter }) {
  byId('maxClips').addEventListener('change', () => onMaxClipsChange(form, confirm));
  byId('languageSelect').addEventListener('change', () => onLanguageChange(form, restarter));
  attachSwitch('launchAtLogin', () => {
    form.state.launchAtLogin = !form.state.launchAtLogin;
    setSwitch('launchAtLogin', form.state.launchAtLogin);
    form.save();
  });
  attachSwitch('trayOnly', () => {
    form.state.trayOnly = !form.state.trayOnly;
    setSwitch('trayOnly', form.state.trayOnly);
    form.saveSettingsOnly('Background Mode');
  });
  attachSwitch('showOnCopy', () => {
    form.state.showOnCopy = !form.state.showOnCopy;
    setSwitch('showOnCopy', form.state.showOnCopy);
    form.saveSettingsOnly('Show on Copy');
  });
}
