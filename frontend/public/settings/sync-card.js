// The cloud sync card of the Account & Sync tab: one of six panels by the sync state, the switch, and setting up,
// unlocking and resetting the end-to-end encryption password. Passwords go to the back end as typed and are kept
// nowhere on the page.
import { errorText, invoke } from '../bridge.js';
import { t } from '../i18n.js';
import { byId, newestOnly, setSwitch, showLine } from './shared.js';

const SYNC_PANELS = ['syncNotSignedIn', 'syncOff', 'syncSetup', 'syncActive', 'syncUnlock', 'syncReset'];

function showSyncPanel(id) {
  for (const panel of SYNC_PANELS) byId(panel).hidden = panel !== id;
}

export const refreshSyncUI = newestOnly(async (current) => {
  let status;
  try {
    status = await invoke('get_sync_status');
  } catch (error) {
    if (current()) console.error('refreshSyncUI:', error);
    return;
  }
  if (!current()) return;
  const signedIn = status?.is_logged_in === true;
  const enabled = signedIn && status.sync_enabled === true;
  byId('syncToggle').disabled = !signedIn;
  setSwitch('syncToggle', enabled);
  if (!signedIn) showSyncPanel('syncNotSignedIn');
  else if (!enabled) showSyncPanel('syncOff');
  else showSyncPanel(status.has_crypto === true ? 'syncActive' : 'syncUnlock');
});

// The card is hidden until the version label asks for it.
export function toggleSyncCard() {
  const card = byId('syncSection');
  card.hidden = !card.hidden;
}

const syncError = (panel, text = '') => showLine(byId(`${panel}Error`), text);
const clearFields = (...ids) => ids.forEach((id) => { byId(id).value = ''; });

async function onSyncToggle() {
  const on = byId('syncToggle').getAttribute('aria-checked') !== 'true';
  setSwitch('syncToggle', on);
  if (on) {
    showSyncPanel('syncSetup');
    return;
  }
  try {
    await invoke('disable_sync');
  } catch (error) {
    console.error('Disable sync error:', error);
  }
  await refreshSyncUI();
}

// Set-up and reset both choose a new password: checked here, then sent with the button disabled; the fields are
// emptied once it is accepted.
async function submitNewPassword({ panel, emptyKey, command, argument, failureKey }) {
  const password = byId(`${panel}Password`).value;
  syncError(panel);
  if (password === '') return syncError(panel, t(`settingsWindow.cloudSync.${emptyKey}`));
  if (byId(`${panel}Confirm`).value !== password) {
    return syncError(panel, t('settingsWindow.cloudSync.passwordsDoNotMatch'));
  }
  const button = byId(`${panel}Button`);
  button.disabled = true;
  try {
    await invoke(command, { [argument]: password });
    clearFields(`${panel}Password`, `${panel}Confirm`);
    await refreshSyncUI();
  } catch (error) {
    syncError(panel, t(`settingsWindow.cloudSync.${failureKey}`, { error: errorText(error) }));
  } finally {
    button.disabled = false;
  }
}

async function unlockSync() {
  const password = byId('syncUnlockPassword').value;
  syncError('syncUnlock');
  if (password === '') return syncError('syncUnlock', t('settingsWindow.cloudSync.passwordRequired'));
  try {
    if (await invoke('unlock_sync', { password })) {
      clearFields('syncUnlockPassword');
      await refreshSyncUI();
    } else {
      syncError('syncUnlock', t('settingsWindow.cloudSync.incorrectPassword'));
    }
  } catch (error) {
    syncError('syncUnlock', t('settingsWindow.cloudSync.errorPrefix', { error: errorText(error) }));
  }
}

export function setupSyncCard() {
  byId('syncToggle').addEventListener('click', onSyncToggle);
  byId('syncSetupButton').addEventListener('click', () =>
    submitNewPassword({
      panel: 'syncSetup',
      emptyKey: 'passwordRequired',
      command: 'setup_sync_encryption',
      argument: 'password',
      failureKey: 'setupFailed',
    })
  );
  byId('syncUnlockButton').addEventListener('click', unlockSync);
  byId('syncForgotLink').addEventListener('click', (event) => {
    event.preventDefault();
    showSyncPanel('syncReset');
  });
  byId('syncResetCancel').addEventListener('click', () => {
    clearFields('syncResetPassword', 'syncResetConfirm');
    syncError('syncReset');
    refreshSyncUI();
  });
  byId('syncResetButton').addEventListener('click', () =>
    submitNewPassword({
      panel: 'syncReset',
      emptyKey: 'newPasswordRequired',
      command: 'reset_sync_encryption',
      argument: 'newPassword',
      failureKey: 'resetFailed',
    })
  );
  // A failure here is left to the page's handler of unhandled failures.
  byId('syncDisableButton').addEventListener('click', () => invoke('disable_sync').then(() => refreshSyncUI()));
}
