// Light or dark for every window: the choice the settings window stores ("system", "light" or "dark") and, for
// "system", the desktop's preference. The theme sheet (theme.css) picks its palette by the root's data-theme.
export const THEME_KEY = 'larkspurnote-theme';
export const THEME_CHOICES = ['system', 'light', 'dark'];
const PREFERS_DARK = '(prefers-color-scheme: dark)';

// "system" for anything that is not one of the three choices.
export function themeChoice(value) {
  return THEME_CHOICES.includes(value) ? value : 'system';
}

export function themeFor(choice, prefersDark) {
  const chosen = themeChoice(choice);
  return chosen === 'dark' || (chosen === 'system' && prefersDark) ? 'dark' : 'light';
}

export function storedTheme() {
  try {
    return themeChoice(globalThis.localStorage?.getItem(THEME_KEY) ?? null);
  } catch {
    return 'system';
  }
}

function desktopQuery() {
  return typeof globalThis.matchMedia === 'function' ? globalThis.matchMedia(PREFERS_DARK) : null;
}

// Sets the root's data-theme for a choice ("system" asks the desktop) and answers "light" or "dark".
export function applyTheme(choice = storedTheme(), doc = globalThis.document) {
  const theme = themeFor(choice, desktopQuery()?.matches === true);
  doc.documentElement.setAttribute('data-theme', theme);
  return theme;
}

// Applies the stored choice now and again whenever the desktop's preference or the stored choice changes;
// `onChange(choice)` hears of choices stored by other windows. Answers the means to stop.
export function watchTheme({ target = globalThis, onChange = () => {} } = {}) {
  let choice = storedTheme();
  applyTheme(choice);
  const query = desktopQuery();
  const onDesktopChange = () => {
    if (choice === 'system') applyTheme(choice);
  };
  const onStorage = (event) => {
    if (event.key !== THEME_KEY) return;
    choice = themeChoice(event.newValue);
    applyTheme(choice);
    onChange(choice);
  };
  query?.addEventListener?.('change', onDesktopChange);
  target.addEventListener('storage', onStorage);
  return {
    // This window's own choice: applied and stored for the other windows.
    choose(next) {
      choice = themeChoice(next);
      applyTheme(choice);
      try {
        globalThis.localStorage?.setItem(THEME_KEY, choice);
      } catch (error) {
        console.error('Failed to store the theme:', error instanceof Error ? error.message : String(error));
      }
    },
    get choice() {
      return choice;
    },
    stop() {
      query?.removeEventListener?.('change', onDesktopChange);
      target.removeEventListener('storage', onStorage);
    },
  };
}
