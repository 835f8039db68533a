// Interface texts for the pages. A page awaits initI18n() once, then calls applyDom() for its marked-up elements
// and t() for texts built in code. The locale is chosen when the page loads and kept until it reloads.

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

export function detectActiveLocale() {
  const stored = storedLanguage();
  if (stored && stored !== 'system') {
    const resolved = resolveLocale(stored);
    if (resolved) return resolved;
  }
  const browser = globalThis.navigator?.language;
  return (browser && resolveLocale(browser)) || FALLBACK;
}

async function loadBundle(code) {
  const response = await fetch(`locales/${code}.json`);
  if (!response.ok) throw new Error(`failed to load locale ${code}: HTTP ${response.status}`);
  return response.json();
}

export async function initI18n() {
  activeLocale = detectActiveLocale();
  try {
    activeBundle = await loadBundle(activeLocale);
  } catch (error) {
    console.warn('[i18n] failed to load bundle, falling back to en-US:', error);
    activeLocale = FALLBACK;
    try {
      activeBundle = await loadBundle(FALLBACK);
    } catch {
      activeBundle = {};
    }
  }
  fallbackBundle = null;
  if (activeLocale !== FALLBACK) {
    try {
      fallbackBundle = await loadBundle(FALLBACK);
    } catch {
      fallbackBundle = null;
    }
  }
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
    root.documentElement.dir = RIGHT_TO_LEFT.has(activeLocale) ? 'rtl' : 'ltr';
  }
}

export function getLocale() {
  return activeLocale;
}
