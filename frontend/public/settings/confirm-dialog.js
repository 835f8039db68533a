// The page's one confirm dialog: a question with Confirm and Cancel over the dimmed page.
import { t } from '../i18n.js';
import { byId } from './shared.js';

// Answers `ask({ title, message, confirmText, cancelText })`: a promise of true for Confirm; Cancel, Escape and a
// click beside the dialog answer false. A question while the dialog is open is answered false at once and leaves
// the open one in place. Tab keeps the focus on the dialog's two buttons.
export function createConfirmDialog() {
  const dialog = byId('confirmDialog');
  const accept = byId('confirmAccept');
  const cancel = byId('confirmCancel');
  let open = null;

  function answer(value) {
    if (!open) return;
    const { resolve, returnFocus } = open;
    open = null;
    dialog.hidden = true;
    byId('layout').toggleAttribute('inert', false);
    if (returnFocus instanceof HTMLElement) returnFocus.focus();
    resolve(value);
  }

  accept.addEventListener('click', () => answer(true));
  cancel.addEventListener('click', () => answer(false));
  dialog.addEventListener('click', (event) => {
    if (event.target === dialog) answer(false);
  });
  document.addEventListener('keydown', (event) => {
    if (!open) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      answer(false);
    } else if (event.key === 'Tab') {
      event.preventDefault();
      (document.activeElement === accept ? cancel : accept).focus();
    }
  }, true);

  return {
    ask({ title, message, confirmText, cancelText }) {
      if (open) return Promise.resolve(false);
      byId('confirmTitle').textContent = title;
      byId('confirmMessage').textContent = message;
      accept.textContent = confirmText ?? t('common.confirm');
      cancel.textContent = cancelText ?? t('common.cancel');
      return new Promise((resolve) => {
        open = { resolve, returnFocus: document.activeElement };
        dialog.hidden = false;
        byId('layout').toggleAttribute('inert', true);
        accept.focus();
      });
    },
  };
}
