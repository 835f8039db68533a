// The settings form: what the page has loaded, and the one save payload built whole from the controls. There is no
// Save button: every change is written at once.
import { errorText, invoke } from '../bridge.js';
import { byId } from './shared.js';

export const DEFAULT_MAX_CLIPS = 500;
const DEFAULT_FONT_SIZE = 12;

function ignoredAppsList() {
  return byId('ignoredApps').value.split(',').map((name) => name.trim()).filter((name) => name !== '');
}

function fontSizeValue() {
  const size = Number.parseInt(byId('fontSize').value, 10);
  return Number.isNaN(size) ? DEFAULT_FONT_SIZE : size;
}

// `hotkeys`: the page's hotkey fields.
export function createSettingsForm(hotkeys) {
  const state = {
    // False until the load sequence has filled every control; nothing is saved before.
    ready: false,
    // The last confirmed history limit: this, not the field's text, is what is saved.
    prevMaxClips: DEFAULT_MAX_CLIPS,
    launchAtLogin: false,
    trayOnly: false,
    showOnCopy: false,
    // Which load steps delivered their values. A save leaves out what was never loaded, so a failed read can
    // never overwrite the stored settings with what the page first drew.
    loaded: { settings: false, models: false, translation: false },
  };

  function payload() {
    if (!state.loaded.settings) {
      throw new Error('the stored settings could not be read; saving now would replace them with the defaults');
    }
    const values = {
      hotkey: hotkeys.value('panel'),
      maxClips: state.prevMaxClips,
      ignoredApps: ignoredAppsList(),
      fontSize: fontSizeValue(),
      screenshotHotkey: hotkeys.value('screenshot'),
      recordingHotkey: hotkeys.value('recording'),
      scrollCaptureHotkey: hotkeys.value('scrollCapture'),
      trayOnly: state.trayOnly,
      showOnCopy: state.showOnCopy,
    };
    if (state.loaded.translation) {
      if (state.loaded.models) values.translateModel = byId('translateModel').value;
      values.translatePrompt = byId('translatePrompt').value;
      values.translateFirstLanguage = byId('firstLanguage').value;
      values.translateSecondLanguage = byId('secondLanguage').value;
      values.translateSelectionHotkey = hotkeys.value('translateSelection');
      values.translateSilentHotkey = hotkeys.value('translateSilent');
    }
    return values;
  }

  // The whole payload (with `extra`), then launch at login as the switch says.
  async function saveWithAutostart(extra = {}) {
    await invoke('save_settings', { ...payload(), ...extra });
    await invoke(state.launchAtLogin ? 'plugin:autostart|enable' : 'plugin:autostart|disable').catch(() => {});
  }

  return {
    state,
    saveWithAutostart,
    // A full save; resolves true when the settings were written.
    async save() {
      try {
        await saveWithAutostart();
        return true;
      } catch (error) {
        console.error('Failed to persist settings:', errorText(error));
        return false;
      }
    },
    // The settings alone, for the switches that have nothing to do with autostart.
    async saveSettingsOnly(label) {
      try {
        await invoke('save_settings', payload());
      } catch (error) {
        console.error(`Failed to persist ${label}:`, errorText(error));
      }
    },
  };
}
