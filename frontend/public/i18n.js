// Interface texts for the pages. A page reads the language setting (languageSetting()), awaits initI18n() with it
// once, then calls applyDom() for its marked-up elements and t() for texts built in code; followLanguage() tells it
// when the language changes afterwards. A page's markup stays hidden (data-texts-pending on its root, see
// theme.css) until applyDom() has put in the texts of the chosen language, so it never first shows another one.
import { invoke as bridgeInvoke, listen as bridgeListen } from './bridge.js';

export const STORAGE_KEY = 'larkspurnote-locale';
export const FALLBACK = 'en-US';
export const SUPPORTED = [
  'en-US', 'zh-CN', 'zh-TW', 'ja-JP', 'ko-KR', 'es-ES', 'pt-BR', 'fr-FR', 'de-DE', 'it-IT',
  'ru-RU', 'ar-EG', 'he-IL', 'hi-IN', 'id-ID', 'ms-MY', 'nl-NL', 'pl-PL', 'th-TH',
];

const RIGHT_TO_LEFT = new Set(['ar-EG', 'he-IL']);
const LANGUAGE_LOCALES = new Map([
  ['en', 'en-US'], ['ja', 'ja-JP'], ['ko', 'ko-KR'], ['es', 'es-ES'], ['pt', 'pt-BR'], ['fr', 'fr-FR'],
  ['de', 'de-DE'], ['it', 'it-IT'], ['ru', 'ru-RU'], ['ar', 'ar-EG'], ['he', 'he-IL'], ['iw', 'he-IL'],
  ['hi', 'hi-IN'], ['id', 'id-ID'], ['ms', 'ms-MY'], ['nl', 'nl-NL'], ['pl', 'pl-PL'], ['th', 'th-TH'],
]);
const TRADITIONAL_CHINESE_MARKS = ['tw', 'hk', 'mo', 'hant'];
const PLACEHOLDER = /\{\{([A-Za-z0-9_]+)\}\}/g;
const PENDING = 'data-texts-pending';
// How long a page waits for the settings before it shows itself in the stored or the webview's language.
export const SETTINGS_WAIT_MS = 2000;

let activeLocale = FALLBACK;
let activeBundle = {};
let fallbackBundle = null;

function asciiLower(text) {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

// Maps any language tag onto a supported locale; en-US when nothing matches. The back end maps tags the same way.
export function normalizeLocale(tag) {
  const lowered = asciiLower(String(tag).replace(/_/g, '-'));
  const exact = SUPPORTED.find((code) => code.toLowerCase() === lowered);
  if (exact) return exact;
  const language = lowered.split('-')[0];
  if (language.length !== 2) return FALLBACK;
  if (language === 'zh') {
    return TRADITIONAL_CHINESE_MARKS.some((mark) => lowered.includes(mark)) ? 'zh-TW' : 'zh-CN';
  }
  return LANGUAGE_LOCALES.get(language) ?? FALLBACK;
}

// A stored or received language value: empty means en-US, "system" means "detect" (null).
export function resolveLocale(raw) {
  if (raw === undefined || raw === null || raw === '') return FALLBACK;
  if (raw === 'system') return null;
  return normalizeLocale(raw);
}

function storedLanguage() {
  try {
    return globalThis.localStorage?.getItem(STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

// "rtl" for the locales written right to left, else "ltr".
export function directionOf(code) {
  return RIGHT_TO_LEFT.has(code) ? 'rtl' : 'ltr';
}

export function webviewLocale() {
  const browser = globalThis.navigator?.language;
  return (browser && resolveLocale(browser)) || FALLBACK;
}

export function detectActiveLocale() {
  const stored = storedLanguage();
  if (stored && stored !== 'system') {
    const resolved = resolveLocale(stored);
    if (resolved) return resolved;
  }
  return webviewLocale();
}

// The locale of a language setting as the back end reads it: empty, missing or "system" follow the system, which
// a page knows as the webview's language.
export function localeForSetting(value) {
  if (typeof value !== 'string' || value === '' || value === 'system') return webviewLocale();
  return normalizeLocale(value);
}

// The `language` of the settings, or undefined when they cannot be read within `waitMs`.
export function languageSetting({ invoke = bridgeInvoke, waitMs = SETTINGS_WAIT_MS } = {}) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(undefined), waitMs);
    const settle = (value) => {
      clearTimeout(timer);
      resolve(value);
    };
    Promise.resolve()
      .then(() => invoke('get_settings'))
      .then(
        (settings) => settle(typeof settings?.language === 'string' ? settings.language : undefined),
        () => settle(undefined)
      );
  });
}

async function loadBundle(code) {
  const response = await fetch(`locales/${code}.json`);
  if (!response.ok) throw new Error(`failed to load locale ${code}: HTTP ${response.status}`);
  return response.json();
}

// `language`: the language setting the page read; without it (undefined) the language stored by another window,
// else the webview's.
export async function initI18n({ language } = {}) {
  await useLocale(language === undefined ? detectActiveLocale() : localeForSetting(language));
}

// Makes `code` the active locale with its texts loaded (en-US's when its own cannot be). The texts change all at
// once, when both tables are there.
export async function useLocale(code) {
  let locale = code;
  let bundle;
  try {
    bundle = await loadBundle(locale);
  } catch (error) {
    console.warn('[i18n] failed to load bundle, falling back to en-US:', error);
    locale = FALLBACK;
    try {
      bundle = await loadBundle(FALLBACK);
    } catch {
      bundle = {};
    }
  }
  let fallback = null;
  if (locale !== FALLBACK) {
    try {
      fallback = await loadBundle(FALLBACK);
    } catch {
      fallback = null;
    }
  }
  setBundles(locale, bundle, fallback);
}

// For a page that carries its text tables in its own script instead of fetching them: makes `code` the active
// locale with `bundle` as its table and `fallback` (en-US's table) behind it.
export function setBundles(code, bundle, fallback) {
  activeLocale = code;
  activeBundle = bundle ?? {};
  fallbackBundle = code === FALLBACK ? null : fallback ?? null;
}

// The string under a dotted key, or undefined when a member is missing or the key names a group.
function lookup(bundle, key) {
  let node = bundle;
  for (const member of key.split('.')) {
    if (node === null || typeof node !== 'object' || !Object.hasOwn(node, member)) return undefined;
    node = node[member];
  }
  return typeof node === 'string' ? node : undefined;
}

function has(key) {
  return lookup(activeBundle, key) !== undefined || lookup(fallbackBundle, key) !== undefined;
}

export function t(key, params) {
  let chosen = key;
  if (params && typeof params.count === 'number') {
    const variant = `${key}_${params.count === 1 ? 'one' : 'other'}`;
    if (has(variant)) chosen = variant;
  }
  const text = lookup(activeBundle, chosen) ?? lookup(fallbackBundle, chosen);
  if (text === undefined) {
    console.warn('[i18n] missing key:', chosen);
    return chosen;
  }
  if (!params) return text;
  return text.replace(PLACEHOLDER, (whole, name) => {
    const value = Object.hasOwn(params, name) ? params[name] : undefined;
    return value === undefined || value === null ? whole : String(value);
  });
}

// Fills data-i18n (text), data-i18n-html (markup from our own locale files) and data-i18n-attr
// ("attribute:key, attribute:key") below root; on the whole document also sets lang and dir.
export function applyDom(root = globalThis.document) {
  for (const element of root.querySelectorAll('[data-i18n]')) {
    element.textContent = t(element.getAttribute('data-i18n'));
  }
  for (const element of root.querySelectorAll('[data-i18n-html]')) {
    element.innerHTML = t(element.getAttribute('data-i18n-html'));
  }
  for (const element of root.querySelectorAll('[data-i18n-attr]')) {
    for (const part of element.getAttribute('data-i18n-attr').split(',')) {
      const colon = part.indexOf(':');
      if (colon < 1) continue;
      const attribute = part.slice(0, colon).trim();
      const key = part.slice(colon + 1).trim();
      if (attribute) element.setAttribute(attribute, t(key));
    }
  }
  if (root === globalThis.document) {
    root.documentElement.lang = activeLocale;
    root.documentElement.dir = directionOf(activeLocale);
    root.documentElement.removeAttribute(PENDING);
  }
}

// Calls `onChange(code)` whenever the interface language becomes another locale than the active one: on the
// application's `language-changed` (unless `events` is false: a window without the grant to listen) and when
// another window stores a new choice. The page then switches (useLocale, applyDom) or reloads. Returns the means
// to stop.
export function followLanguage(onChange, { events = true, listen = bridgeListen, target = globalThis } = {}) {
  let stopped = false;
  const stops = [];
  const consider = (value) => {
    const code = localeForSetting(value);
    if (!stopped && code !== activeLocale) onChange(code);
  };
  const onStorage = (event) => {
    if (event.key === STORAGE_KEY) consider(event.newValue);
  };
  target.addEventListener('storage', onStorage);
  stops.push(() => target.removeEventListener('storage', onStorage));
  if (events) {
    Promise.resolve()
      .then(() => listen('language-changed', (value) => consider(value)))
      .then(
        (unlisten) => (stopped ? unlisten() : stops.push(unlisten)),
        (error) => console.warn('[i18n] cannot follow language changes:', error)
      );
  }
  return () => {
    stopped = true;
    for (const stop of stops.splice(0)) stop?.();
  };
}

export function getLocale() {
  return activeLocale;
}
