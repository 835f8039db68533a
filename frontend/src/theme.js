// Light or dark: the choice stored by the settings window ("system", "light", "dark"), and for "system" the
// desktop's preference. The style sheet picks its palette by the document's data-theme attribute.
export const THEME_KEY = 'larkspurnote-theme';
const PREFERS_DARK = '(prefers-color-scheme: dark)';

export function themeFor(stored, prefersDark) {
  const choice = stored || 'system';
  return choice === 'dark' || (choice === 'system' && prefersDark) ? 'dark' : 'light';
}

function storedTheme() {
  try {
    return globalThis.localStorage?.getItem(THEME_KEY) ?? null;
  } catch {
    return null;
  }
}

function desktopQuery() {
  return typeof globalThis.matchMedia === 'function' ? globalThis.matchMedia(PREFERS_DARK) : null;
}

export function applyTheme(doc = globalThis.document) {
  const theme = themeFor(storedTheme(), desktopQuery()?.matches === true);
  doc.documentElement.setAttribute('data-theme', theme);
  return theme;
}

// Applies the theme now and again whenever the desktop preference or the stored choice changes.
export function watchTheme(target = globalThis) {
  applyTheme();
  const query = desktopQuery();
  const onDesktopChange = () => {
    if ((storedTheme() || 'system') === 'system') applyTheme();
  };
  const onStorage = (event) => {
    if (event.key === THEME_KEY && event.newValue) applyTheme();
  };
  query?.addEventListener?.('change', onDesktopChange);
  target.addEventListener('storage', onStorage);
  return () => {
    query?.removeEventListener?.('change', onDesktopChange);
    target.removeEventListener('storage', onStorage);
  };
}
