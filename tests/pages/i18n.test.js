// The page-side text helper, with fetch, storage and the browser language faked.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'vitest';

import {
  applyDom, followLanguage, getLocale, initI18n, languageSetting, localeForSetting, normalizeLocale, resolveLocale,
  STORAGE_KEY, t,
} from '../../frontend/public/i18n.js';

const fixture = (path) => JSON.parse(readFileSync(new URL(path, import.meta.url), 'utf8'));

const bundles = {
  'en-US': {
    panel: { footer: { clipCount_one: '{{count}} clip', clipCount_other: '{{count}} clips' } },
    tray: { version: 'Larkspurnote v{{version}}', quit: 'Quit Larkspurnote' },
  },
  'ja-JP': { tray: { quit: 'Larkspurnoteを終了' } },
  'he-IL': { tray: { quit: 'סגור את Larkspurnote' } },
};

const warnings = [];
console.warn = (...args) => warnings.push(args.map(String).join(' '));

async function start({ stored = null, browser = 'en-US', missing = [] } = {}) {
  const fetched = [];
  globalThis.localStorage = { getItem: (key) => (key === STORAGE_KEY ? stored : null) };
  Object.defineProperty(globalThis, 'navigator', { value: { language: browser }, configurable: true });
  globalThis.fetch = async (url) => {
    fetched.push(url);
    const code = /^locales\/(.+)\.json$/.exec(url)?.[1];
    const ok = code in bundles && !missing.includes(code);
    return { ok, status: ok ? 200 : 404, json: async () => structuredClone(bundles[code]) };
  };
  warnings.length = 0;
  await initI18n();
  return fetched;
}

test('normalizeLocale agrees with the shared case table', () => {
  for (const [tag, expected] of fixture('../fixtures/normalize_locale_cases.json')) {
    assert.equal(normalizeLocale(tag), expected, `tag ${JSON.stringify(tag)}`);
  }
});

test('resolveLocale treats empty as en-US and system as detect', () => {
  assert.equal(resolveLocale(''), 'en-US');
  assert.equal(resolveLocale(undefined), 'en-US');
  assert.equal(resolveLocale('system'), null);
  assert.equal(resolveLocale('ja'), 'ja-JP');
});

test('the stored language wins, system follows the browser', async () => {
  assert.deepEqual(await start({ stored: 'ja', browser: 'de-DE' }), ['locales/ja-JP.json', 'locales/en-US.json']);
  assert.equal(getLocale(), 'ja-JP');
  await start({ stored: 'system', browser: 'he' });
  assert.equal(getLocale(), 'he-IL');
  assert.deepEqual(await start({ stored: null, browser: 'en-GB' }), ['locales/en-US.json']);
  globalThis.localStorage = { getItem: () => { throw new Error('storage disabled'); } };
  await initI18n();
  assert.equal(getLocale(), 'en-US');
});

test('t falls back to en-US, then to the key with a warning', async () => {
  await start({ stored: 'ja-JP' });
  assert.equal(t('tray.quit'), 'Larkspurnoteを終了');
  assert.equal(t('tray.version', { version: '1.2.3' }), 'Larkspurnote v1.2.3');
  assert.equal(t('tray'), 'tray');
  assert.equal(t('nope.missing'), 'nope.missing');
  assert.ok(warnings.some((w) => w.includes('[i18n] missing key: nope.missing')));
});

test('t picks the plural variant and leaves unmatched placeholders', async () => {
  await start();
  assert.equal(t('panel.footer.clipCount', { count: 1 }), '1 clip');
  assert.equal(t('panel.footer.clipCount', { count: 2 }), '2 clips');
  assert.equal(t('panel.footer.clipCount', { count: 0 }), '0 clips');
  assert.equal(t('tray.version'), 'Larkspurnote v{{version}}');
  assert.equal(t('tray.version', { version: null }), 'Larkspurnote v{{version}}');
  assert.equal(t('tray.version', { ver: '1' }), 'Larkspurnote v{{version}}');
});

test('a locale file that cannot be fetched falls back to en-US, then to keys', async () => {
  await start({ stored: 'fr-FR' });
  assert.equal(getLocale(), 'en-US');
  assert.ok(warnings.some((w) => w.startsWith('[i18n] failed to load bundle, falling back to en-US:')));
  assert.equal(t('tray.quit'), 'Quit Larkspurnote');
  await start({ stored: 'ja-JP', missing: ['ja-JP', 'en-US'] });
  assert.equal(t('tray.quit'), 'tray.quit');
});

test('applyDom fills text, markup and attributes, sets lang and dir on the document and shows it', async () => {
  await start({ stored: 'he-IL' });
  const element = (attributes) => ({
    attributes: { ...attributes },
    getAttribute(name) { return this.attributes[name]; },
    setAttribute(name, value) { this.attributes[name] = value; },
  });
  const text = element({ 'data-i18n': 'tray.quit' });
  const markup = element({ 'data-i18n-html': 'tray.version' });
  const attrs = element({ 'data-i18n-attr': ' title : tray.quit ,:tray.quit, broken, aria-label:tray.version' });
  const nodes = { '[data-i18n]': [text], '[data-i18n-html]': [markup], '[data-i18n-attr]': [attrs] };
  const documentElement = { pending: true, removeAttribute(name) { if (name === 'data-texts-pending') delete this.pending; } };
  globalThis.document = { documentElement, querySelectorAll: (selector) => nodes[selector] };

  applyDom();

  assert.equal(text.textContent, 'סגור את Larkspurnote');
  assert.equal(markup.innerHTML, 'Larkspurnote v{{version}}');
  assert.deepEqual(attrs.attributes, {
    'data-i18n-attr': ' title : tray.quit ,:tray.quit, broken, aria-label:tray.version',
    title: 'סגור את Larkspurnote',
    'aria-label': 'Larkspurnote v{{version}}',
  });
  assert.deepEqual([documentElement.lang, documentElement.dir, 'pending' in documentElement], ['he-IL', 'rtl', false]);
});

test('a language setting names a locale; empty or system follow the webview', () => {
  Object.defineProperty(globalThis, 'navigator', { value: { language: 'ar' }, configurable: true });
  for (const [value, expected] of [['de_DE', 'de-DE'], ['ja', 'ja-JP'], ['system', 'ar-EG'], ['', 'ar-EG'], [undefined, 'ar-EG'],
    [null, 'ar-EG'], ['auto', 'en-US']]) {
    assert.equal(localeForSetting(value), expected, String(value));
  }
});

test('the settings name the language; without them the stored choice does', async () => {
  await start({ stored: 'ja-JP', browser: 'en-US' });
  await initI18n({ language: 'he-IL' });
  assert.equal(getLocale(), 'he-IL');
  await initI18n({ language: 'system' });
  assert.equal(getLocale(), 'en-US');
  await initI18n({ language: undefined });
  assert.equal(getLocale(), 'ja-JP');
});

test('languageSetting answers the settings language, or nothing when they fail or take too long', async () => {
  const answering = (answer) => async () => answer;
  assert.equal(await languageSetting({ invoke: answering({ language: 'de-DE' }) }), 'de-DE');
  assert.equal(await languageSetting({ invoke: answering({ language: '' }) }), '');
  assert.equal(await languageSetting({ invoke: answering({}) }), undefined);
  assert.equal(await languageSetting({ invoke: async () => { throw 'no bridge'; } }), undefined);
  assert.equal(await languageSetting({ invoke: () => { throw new Error('thrown at once'); } }), undefined);
  const started = Date.now();
  assert.equal(await languageSetting({ invoke: () => new Promise(() => {}), waitMs: 20 }), undefined);
  assert.ok(Date.now() - started < 1000);
});

test('followLanguage reports another locale from the application and from other windows, until stopped', async () => {
  await start({ stored: null, browser: 'en-US' });
  const target = new EventTarget();
  const handlers = [];
  const listen = async (event, handler) => {
    handlers.push([event, handler]);
    return () => handlers.splice(0);
  };
  const heard = [];
  const stop = followLanguage((code) => heard.push(code), { listen, target });
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(handlers.map(([event]) => event), ['language-changed']);
  const [[, onChange]] = handlers;
  const stored = (newValue) => Object.assign(new Event('storage'), { key: STORAGE_KEY, newValue });
  onChange('en-US');
  onChange('system');
  onChange('ja');
  target.dispatchEvent(stored('he-IL'));
  target.dispatchEvent(Object.assign(new Event('storage'), { key: 'larkspurnote-theme', newValue: 'de-DE' }));
  assert.deepEqual(heard, ['ja-JP', 'he-IL']);
  stop();
  target.dispatchEvent(stored('de-DE'));
  assert.deepEqual(heard, ['ja-JP', 'he-IL']);
  assert.equal(handlers.length, 0);

  const quiet = followLanguage((code) => heard.push(code), { events: false, listen, target });
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.equal(handlers.length, 0);
  target.dispatchEvent(stored('de-DE'));
  assert.deepEqual(heard.at(-1), 'de-DE');
  quiet();
});
