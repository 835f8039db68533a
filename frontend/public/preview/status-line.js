// The preview's status line at the foot of the window, and the buttons that confirm a save for a moment.
import { t } from '../i18n.js';

export const STATUS_RESTORE_MS = 1500;

// `normal()` is what the line shows when no message is due.
export function createStatusLine(element, normal) {
  let timer = null;
  const line = {
    show(text) {
      clearTimeout(timer);
      timer = null;
      element.textContent = text;
    },
    // A message that gives way to the normal text (or what `restore()` answers then) after a while.
    showFor(text, restore = normal) {
      line.show(text);
      timer = setTimeout(() => {
        timer = null;
        element.textContent = restore();
      }, STATUS_RESTORE_MS);
    },
    // Whether a message is still due to give way.
    get holdsMessage() {
      return timer !== null;
    },
    // The normal text again, unless a message is showing.
    refresh() {
      if (timer === null) element.textContent = normal();
    },
  };
  return line;
}

// A button that reads "✓ Saved" for `ms`, then its own label (`labelKey`) again.
export function createSaveConfirmations() {
  const timers = new Map();
  return (button, labelKey, ms) => {
    clearTimeout(timers.get(button));
    button.textContent = `✓ ${t('common.saved')}`;
    button.classList.add('saved');
    timers.set(button, setTimeout(() => {
      button.textContent = t(labelKey);
      button.classList.remove('saved');
    }, ms));
  };
}
