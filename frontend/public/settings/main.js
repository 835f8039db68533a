// The settings page: loads every tab in order, then lets changes save. Each load step is logged, so a page that
// hangs shows in the application's log where it stopped.
import { errorText, invoke } from '../bridge.js';
import { STORAGE_KEY, applyDom, followLanguage, initI18n, languageSetting } from '../i18n.js';
import { setupAboutTab, setupVersionCounter, setupVersionLabel } from './about-tab.js';
import { refreshAuthUI, setupAccountCard } from './account-card.js';
import { createConfirmDialog } from './confirm-dialog.js';
import { attachData, showData } from './data-tab.js';
import { createSettingsForm } from './form.js';
import {
  attachGeneral, setupThemeSwitcher, showFontSizeLabel, showGeneral, showLanguageList,
} from './general-tab.js';
import { createHotkeyFields } from './hotkey-field.js';
import { byId, setSwitch } from './shared.js';
import { HOTKEY_FIELDS, showKeyCaps, showShortcuts } from './shortcuts-tab.js';
import { refreshSyncUI, setupSyncCard, toggleSyncCard } from './sync-card.js';
import { setupTabs } from './tabs.js';
import { attachTranslation, followLanguageLists, loadModels, loadTranslation } from './translation-tab.js';
import { createUpdateCard } from './update-card.js';

const API_WAIT_MS = 3000;
const API_POLL_MS = 50;

function logStep(message) {
  invoke('record_frontend_log', { level: 'info', target: 'settings.init', message }).catch(() => {});
}

async function step(name, action) {
  logStep(`${name} start`);
  try {
    return await action();
  } finally {
    logStep(`${name} done`);
  }
}

async function waitForApi() {
  const start = Date.now();
  while (!window.fw && Date.now() - start < API_WAIT_MS) {
    await new Promise((resolve) => setTimeout(resolve, API_POLL_MS));
  }
}

// The language setting for the page's texts and its list: when it cannot be read, the value another window stored.
async function readLanguage() {
  const setting = await languageSetting({ waitMs: API_WAIT_MS });
  if (setting !== undefined) return { setting, listed: setting || 'system' };
  let stored = null;
  try {
    stored = localStorage.getItem(STORAGE_KEY);
  } catch {
    stored = null;
  }
  return { setting: undefined, listed: stored || 'system' };
}

// Starts the page over, once, in whatever language the settings then hold. While the page saves a language of
// its own choosing, the change the application announces meanwhile waits for that save to finish.
function createRestarter() {
  let restarting = false;
  let ownSwitch = false;
  const restart = () => {
    if (restarting) return;
    restarting = true;
    window.location.reload();
  };
  return {
    restart,
    ownSwitchStarted() {
      ownSwitch = true;
    },
    languageChanged() {
      if (!ownSwitch) restart();
    },
  };
}

async function loadSettings(form, hotkeys) {
  try {
    const settings = await invoke('get_settings');
    showShortcuts(hotkeys, settings);
    showGeneral(form, settings);
    showData(settings);
    form.state.loaded.settings = true;
  } catch (error) {
    console.error('Failed to load settings:', errorText(error));
  }
}

// The account and about tabs hold no settings of their own; their fields never trigger a settings save.
function attachFormSaving(form) {
  byId('panelArea').addEventListener('change', (event) => {
    if (!form.state.ready || event.target === byId('maxClips')) return;
    if (event.target.closest('#panel-account, #panel-about')) return;
    form.save();
  });
}

function setupAccountAndAbout() {
  const refreshAll = async () => {
    await refreshAuthUI();
    await refreshSyncUI();
  };
  const updateCard = createUpdateCard();
  setupAboutTab();
  setupAccountCard(refreshAll);
  setupVersionLabel(updateCard);
  updateCard.setup();
  setupSyncCard();
  refreshSyncUI();
  refreshAll();
}

async function load() {
  setupThemeSwitcher();
  await waitForApi();
  logStep('api ready');
  const language = await step('get_settings:1', readLanguage);
  await initI18n({ language: language.setting });
  showKeyCaps();
  applyDom();
  const restarter = createRestarter();
  followLanguage(() => restarter.languageChanged());

  const confirm = createConfirmDialog();
  let form = null;
  const hotkeys = createHotkeyFields(HOTKEY_FIELDS, {
    onChange: () => {
      if (form?.state.ready) form.save();
    },
  });
  form = createSettingsForm(hotkeys);
  showFontSizeLabel();
  showLanguageList(language.listed);
  byId('fontSize').addEventListener('input', showFontSizeLabel);
  setupTabs();
  setupVersionCounter(toggleSyncCard);
  byId('syncSection').hidden = true;

  await step('get_settings:2', () => loadSettings(form, hotkeys));
  await step('translate_get_models', () => loadModels(form));
  await step('translate_get_settings', () => loadTranslation(form, hotkeys));
  followLanguageLists();
  await step('autostart:is_enabled', async () => {
    try {
      form.state.launchAtLogin = (await invoke('plugin:autostart|is_enabled')) === true;
      setSwitch('launchAtLogin', form.state.launchAtLogin);
    } catch {
      // The switch stays off.
    }
  });
  logStep('init complete');

  form.state.ready = true;
  hotkeys.attach();
  attachGeneral(form, { confirm, restarter });
  attachFormSaving(form);
  attachTranslation(form);
  attachData({ confirm });
  setupAccountAndAbout();
}

await load();
