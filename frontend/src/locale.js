// The panel's interface language. Unlike the other pages it carries all text tables in its own script and switches
// language at once, on a settings answer, a language change of the application or another window's choice.
import {
  FALLBACK, SUPPORTED, STORAGE_KEY, directionOf, getLocale, localeForSetting, setBundles, t, webviewLocale,
} from '../public/i18n.js';

export { getLocale, t };

const tables = import.meta.glob('../public/locales/*.json', { eager: true, import: 'default' });
const subscribers = new Set();

function table(code) {
  return tables[`../public/locales/${code}.json`] ?? {};
}

// English until the shell has chosen the starting language, so the first render already shows texts.
setBundles(FALLBACK, table(FALLBACK), null);

function readStored() {
  try {
    return globalThis.localStorage?.getItem(STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

function store(value) {
  try {
    globalThis.localStorage?.setItem(STORAGE_KEY, value);
  } catch {
    // Without storage the choice lasts until the page reloads.
  }
}

// A stored code is taken only when it is exactly one of the supported codes; anything else defers to the webview.
export function startingLocale() {
  const stored = readStored();
  return stored && stored !== 'system' && SUPPORTED.includes(stored) ? stored : webviewLocale();
}

export function switchLocale(code) {
  setBundles(code, table(code), table(FALLBACK));
  const root = globalThis.document?.documentElement;
  if (root) {
    root.lang = code;
    root.dir = directionOf(code);
  }
  for (const notify of [...subscribers]) notify();
}

export function subscribeLocale(notify) {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

// The application's language setting changed ("system" or a language tag).
export function followLanguageSetting(value) {
  const code = localeForSetting(value);
  store(!value || value === 'system' ? 'system' : code);
  switchLocale(code);
}

// The language of a settings answer; "system" keeps the language the page started with.
export function takeSettingsLanguage(value) {
  if (typeof value !== 'string' || value === '' || value === 'system') return;
  followLanguageSetting(value);
}

// Another window stored a language choice.
export function watchStoredLocale(target = globalThis) {
  const onStorage = (event) => {
    if (event.key !== STORAGE_KEY) return;
    switchLocale(localeForSetting(event.newValue));
  };
  target.addEventListener('storage', onStorage);
  return () => target.removeEventListener('storage', onStorage);
}
