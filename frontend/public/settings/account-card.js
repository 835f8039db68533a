// The account card of the Account & Sync tab: sign-in through the browser, the signed-in user, sign-out. The
// sign-in state also locks or unlocks the Translation tab.
import { errorText, invoke, listen } from '../bridge.js';
import { t } from '../i18n.js';
import { byId, newestOnly, showLine } from './shared.js';
import { setTranslationLocked } from './translation-tab.js';

const ACCOUNT_REFRESH_MS = 3000;

const loginButtons = () => Array.from(document.querySelectorAll('#loginOptions button[data-provider]'));
const setLoginButtonsEnabled = (enabled) => loginButtons().forEach((button) => { button.disabled = !enabled; });

export const refreshAuthUI = newestOnly(async (current) => {
  let status;
  try {
    status = await invoke('get_auth_status');
  } catch (error) {
    if (!current()) return;
    console.error('Auth status error:', error);
    setTranslationLocked(true);
    return;
  }
  if (!current()) return;
  const signedIn = status?.is_logged_in === true;
  const email = signedIn ? String(status.email ?? '') : '';
  byId('loginOptions').hidden = signedIn;
  byId('userRow').hidden = !signedIn;
  byId('userName').textContent = signedIn ? String(status.user_name || email) : '';
  byId('userEmail').textContent = email;
  // A waiting or failed sign-in keeps its line until the sign-in is done.
  if (signedIn) showLine(byId('loginStatus'), '');
  setTranslationLocked(!signedIn);
});

async function signIn(provider) {
  const status = byId('loginStatus');
  showLine(status, t('settingsWindow.loginOpeningBrowser'), 'info');
  setLoginButtonsEnabled(false);
  try {
    await invoke('auth_login', { provider });
    showLine(status, t('settingsWindow.loginWaiting'), 'ok');
  } catch (error) {
    showLine(status, t('settingsWindow.loginError', { error: errorText(error) }), 'error');
    setLoginButtonsEnabled(true);
  }
}

// `refreshAll` redraws the account and the sync card.
export function setupAccountCard(refreshAll) {
  for (const button of loginButtons()) button.addEventListener('click', () => signIn(button.dataset.provider));
  byId('signOutButton').addEventListener('click', async () => {
    try {
      await invoke('auth_logout');
    } catch (error) {
      console.error('Logout error:', error);
    }
    await refreshAll();
  });
  listen('auth-changed', () => {
    refreshAll();
    setLoginButtonsEnabled(true);
  }).catch((error) => console.error('auth-changed listener:', error));
  setInterval(refreshAuthUI, ACCOUNT_REFRESH_MS);
}
