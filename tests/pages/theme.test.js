// Light or dark: the stored choice and the desktop's preference, followed in every window.
import { afterEach, describe, expect, it } from 'vitest';
import { THEME_KEY, applyTheme, storedTheme, themeFor, watchTheme } from '../../frontend/public/theme.js';

function fakeDesktop(prefersDark) {
  const query = new EventTarget();
  Object.defineProperty(query, 'matches', { get: () => prefersDark, configurable: true });
  globalThis.matchMedia = () => query;
  return {
    set(dark) {
      prefersDark = dark;
      query.dispatchEvent(new Event('change'));
    },
  };
}

function fakeWindow(stored) {
  const values = new Map(stored === undefined ? [] : [[THEME_KEY, stored]]);
  globalThis.localStorage = { getItem: (key) => values.get(key) ?? null, setItem: (key, value) => values.set(key, value) };
  const root = { attributes: {}, setAttribute(name, value) { this.attributes[name] = value; } };
  globalThis.document = { documentElement: root };
  return { root, values, theme: () => root.attributes['data-theme'] };
}

afterEach(() => {
  delete globalThis.matchMedia;
  delete globalThis.localStorage;
  delete globalThis.document;
});

describe('theme', () => {
  it.each([
    ['dark', false, 'dark'], ['light', true, 'light'], ['system', true, 'dark'], ['system', false, 'light'],
    [null, true, 'dark'], ['sepia', false, 'light'],
  ])('%j with a desktop preferring dark %s is %s', (choice, prefersDark, theme) => {
    expect(themeFor(choice, prefersDark)).toBe(theme);
  });

  it('reads an unknown or unreadable choice as system', () => {
    fakeWindow('sepia');
    expect(storedTheme()).toBe('system');
    globalThis.localStorage = { getItem: () => { throw new Error('storage disabled'); } };
    expect(storedTheme()).toBe('system');
  });

  it('follows the desktop while the choice is system, and the choices other windows store', () => {
    const desktop = fakeDesktop(false);
    const page = fakeWindow();
    const target = new EventTarget();
    const heard = [];
    const theme = watchTheme({ target, onChange: (choice) => heard.push(choice) });
    expect(page.theme()).toBe('light');
    desktop.set(true);
    expect(page.theme()).toBe('dark');
    const stored = (key, newValue) => target.dispatchEvent(Object.assign(new Event('storage'), { key, newValue }));
    stored(THEME_KEY, 'light');
    desktop.set(true);
    expect([page.theme(), theme.choice]).toEqual(['light', 'light']);
    stored('larkspurnote-locale', 'dark');
    stored(THEME_KEY, null);
    expect([page.theme(), heard]).toEqual(['dark', ['light', 'system']]);

    theme.choose('light');
    expect([page.theme(), page.values.get(THEME_KEY), theme.choice]).toEqual(['light', 'light', 'light']);
    theme.stop();
    stored(THEME_KEY, 'dark');
    expect(page.theme()).toBe('light');
  });

  it('applies a choice without storing it', () => {
    fakeDesktop(true);
    const page = fakeWindow('light');
    expect(applyTheme('system')).toBe('dark');
    expect([page.theme(), page.values.get(THEME_KEY)]).toEqual(['dark', 'light']);
  });
});
