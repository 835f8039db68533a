import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { PUBLIC_DIR, loadPage, pending } from './kit/page-loader.js';

const FIXTURE_LOCALES = fileURLToPath(new URL('./fixtures/guide-locales/', import.meta.url));
const loadGuide = (options = {}) => loadPage('user-guide.html', { locales: FIXTURE_LOCALES, ...options });
const byKey = (page, key) => page.document.querySelector(`[data-i18n="${key}"], [data-i18n-html="${key}"]`);
const shown = (page, element) => page.window.getComputedStyle(element).display !== 'none';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('user guide page', { timeout: 20000 }, () => {
  it.each([
    { platform: 'Linux x86_64', mac: false },
    { platform: 'MacIntel', mac: true },
    { platform: '', userAgent: 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', mac: true },
    { platform: '', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', mac: false },
  ])('shows the key variants of its platform: $platform $userAgent', async ({ mac, ...navigator }) => {
    const page = await loadGuide(navigator);
    const macTexts = Array.from(page.document.querySelectorAll('.mac-only'));
    const otherTexts = Array.from(page.document.querySelectorAll('.non-mac-only'));
    expect(macTexts.length).toBeGreaterThan(2);
    expect(otherTexts.length).toBe(macTexts.length);
    expect(macTexts.every((element) => shown(page, element))).toBe(mac);
    expect(otherTexts.every((element) => !shown(page, element))).toBe(mac);
    const firstLast = byKey(page, 'userGuide.shortcuts.labelFirstLast').nextElementSibling;
    const visibleKeys = Array.from(firstLast.children).filter((element) => shown(page, element));
    expect(visibleKeys.map((element) => element.textContent)).toEqual([mac ? 'fn + ← / fn + →' : 'Home / End']);
  });

  it('puts rich texts in as markup and the others as text, falling back to English, then to the key', async () => {
    const page = await loadGuide({ storage: { 'larkspurnote-locale': 'de-DE' } });
    const openBody = byKey(page, 'userGuide.gettingStarted.openBody');
    expect(Array.from(openBody.querySelectorAll('kbd'), (key) => key.textContent)).toEqual(['Shift', 'Ctrl', 'V']);
    const intro = byKey(page, 'userGuide.gettingStarted.intro');
    expect(intro.textContent).toBe('Texts without markup are shown as written: <b>not bold</b>.');
    expect(intro.children).toHaveLength(0);

    expect(byKey(page, 'userGuide.gettingStarted.heading').textContent).toBe('Erste Schritte');
    expect(byKey(page, 'userGuide.nav.scrollCapture').textContent).toBe('Scroll Capture');
    expect(byKey(page, 'userGuide.previewEdit.heading').textContent).toBe('userGuide.previewEdit.heading');
    expect(page.console.map((line) => line.text)).toContain('[i18n] missing key: userGuide.previewEdit.heading');
    expect(page.document.documentElement.lang).toBe('de-DE');
  });

  it('follows the theme and the language that other windows store', async () => {
    const page = await loadGuide({ storage: { 'larkspurnote-theme': 'dark' } });
    const theme = () => page.document.documentElement.getAttribute('data-theme');
    expect(theme()).toBe('dark');
    // "system", an empty or a removed choice follow the desktop, which prefers light here.
    for (const [value, expected] of [['light', 'light'], ['system', 'light'], ['dark', 'dark'], ['', 'light'], [null, 'light']]) {
      await page.storageFromOtherWindow('larkspurnote-theme', value);
      expect(theme(), String(value)).toBe(expected);
    }
    await page.storageFromOtherWindow('some-other-key', 'x');
    expect(page.navigations).toBe(0);
    await page.storageFromOtherWindow('larkspurnote-locale', 'ja-JP');
    expect(page.navigations).toBe(1);
  });

  it('marks the link of the section being read and scrolls to a clicked topic', async () => {
    const page = await loadGuide();
    const links = Array.from(page.document.querySelectorAll('#sidebar a'));
    const active = () => links.filter((link) => link.classList.contains('active')).map((link) => link.dataset.section);
    expect(links).toHaveLength(10);
    expect(active()).toEqual(['getting-started']);

    const [observer] = page.observers;
    expect(observer.root).toBe(page.document.getElementById('guideContent'));
    expect(observer.thresholds).toEqual([0, 0.15]);
    expect(observer.rootMargin).toBe('-10% 0px -70% 0px');
    expect(Array.from(observer.targets, (section) => section.id)).toEqual(links.map((link) => link.dataset.section));

    page.intersect(page.document.getElementById('scroll-capture'));
    expect(active()).toEqual(['scroll-capture']);
    page.intersect(page.document.getElementById('screenshot'), { isIntersecting: false });
    expect(active()).toEqual(['scroll-capture']);

    const last = links.at(-1);
    const click = new page.window.MouseEvent('click', { bubbles: true, cancelable: true });
    last.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(page.scrolls.map(({ target, method, args }) => [target.id, method, args])).toEqual([
      ['settings', 'scrollIntoView', [{ behavior: 'smooth', block: 'start' }]],
    ]);
    // The guide only reads the settings for its language; its window may not listen to events.
    expect(page.bridge.calls.map((call) => call.command)).toEqual(['get_settings']);
    expect(page.errors).toEqual([]);
  });

  const english = JSON.parse(readFileSync(`${PUBLIC_DIR}/locales/en-US.json`, 'utf8'));
  it.skipIf(!english.userGuide)('names exactly the guide texts that the English locale holds', async () => {
    const page = await loadGuide({ locales: `${PUBLIC_DIR}/locales` });
    const leaves = (node, prefix) =>
      Object.entries(node).flatMap(([key, value]) =>
        typeof value === 'string' ? [prefix + key] : leaves(value, `${prefix}${key}.`)
      );
    const used = new Set(
      Array.from(page.document.querySelectorAll('[data-i18n], [data-i18n-html]'), (element) =>
        element.getAttribute('data-i18n') ?? element.getAttribute('data-i18n-html')
      )
    );
    // The window title comes from the back end, not from the page.
    const expected = leaves(english.userGuide, 'userGuide.').filter((key) => key !== 'userGuide.title');
    expect([...used].sort()).toEqual(expected.sort());
    expect(page.console.filter((line) => line.text.includes('missing key'))).toEqual([]);
  });

  it('stays hidden until the settings name its language, then shows itself in it', async () => {
    const page = await loadGuide({ answers: { get_settings: pending() }, storage: { 'larkspurnote-locale': 'ja-JP' } });
    const root = page.document.documentElement;
    expect(root.hasAttribute('data-texts-pending')).toBe(true);
    page.bridge.pending('get_settings')[0].resolve({ language: 'de-DE' });
    await page.settle();
    expect([root.hasAttribute('data-texts-pending'), root.lang]).toEqual([false, 'de-DE']);
    expect(byKey(page, 'userGuide.gettingStarted.heading').textContent).toBe('Erste Schritte');
  });

  it('shows itself after 2 s in the stored language when the settings do not answer', async () => {
    const page = await loadGuide({ answers: { get_settings: pending() }, storage: { 'larkspurnote-locale': 'de-DE' } });
    await page.advance(2000);
    expect(page.document.documentElement.hasAttribute('data-texts-pending')).toBe(false);
    expect(byKey(page, 'userGuide.gettingStarted.heading').textContent).toBe('Erste Schritte');
  });

  it('keeps key caps left to right in a right-to-left guide', async () => {
    const page = await loadGuide({ answers: { get_settings: { language: 'he-IL' } }, locales: `${PUBLIC_DIR}/locales` });
    expect(page.document.documentElement.dir).toBe('rtl');
    const grids = Array.from(page.document.querySelectorAll('.shortcut-grid .keys'));
    expect(grids).toHaveLength(14);
    expect(grids.every((keys) => keys.dir === 'ltr' && keys.querySelector('kbd'))).toBe(true);
    expect(Array.from(page.document.querySelectorAll('.default-note[data-i18n]'), (note) => note.closest('.keys'))).toEqual([null, null, null, null]);
  });
});
