import { describe, expect, it } from 'vitest';

import { loadPage, pending } from './kit/page-loader.js';

const english = {
  translating: 'Translating…',
  done: 'Translated',
  no_selection: 'No text selected',
  too_long: 'The selection is too long to translate',
  login_required: 'Sign in to translate',
  failed: 'Translation failed',
  paste_failed: "Couldn't paste the translation",
};
const icons = {
  translating: 'spinner',
  done: 'check',
  no_selection: 'warning',
  too_long: 'warning',
  login_required: 'warning',
  failed: 'warning',
  paste_failed: 'warning',
};

const loadHud = (options) => loadPage('translate-hud.html', { answers: { get_settings: { language: 'en-US' } }, ...options });
const element = (page, id) => page.document.getElementById(id);
const look = (page) => ({
  shown: !element(page, 'pill').hidden,
  text: element(page, 'message').textContent,
  icon: element(page, 'icon').hidden ? null : element(page, 'icon').dataset.icon,
});

describe('translate HUD page', { timeout: 20000 }, () => {
  it.each(Object.keys(english))('shows the %s state with its text and icon', async (state) => {
    const page = await loadHud();
    expect(look(page)).toEqual({ shown: false, text: '', icon: null });
    page.bridge.emit('translate-hud-state', { state });
    await page.settle();
    expect(look(page)).toEqual({ shown: true, text: english[state], icon: icons[state] });
    expect(element(page, 'pill').classList.contains('fade-in')).toBe(true);
    expect(page.errors).toEqual([]);
  });

  it('shows a state it does not know as the failed text without an icon, and ignores an empty one', async () => {
    const page = await loadHud();
    page.bridge.emit('translate-hud-state', { state: '' });
    page.bridge.emit('translate-hud-state', null);
    await page.settle();
    expect(look(page).shown).toBe(false);
    page.bridge.emit('translate-hud-state', { state: 'exploded' });
    await page.settle();
    expect(look(page)).toEqual({ shown: true, text: english.failed, icon: null });
  });

  it('shows nothing after a clear, not even a state still waiting for its texts', async () => {
    const page = await loadHud();
    page.bridge.emit('translate-hud-state', { state: 'done' });
    await page.settle();
    page.bridge.emit('translate-hud-clear');
    await page.settle();
    expect(look(page)).toEqual({ shown: false, text: '', icon: null });

    const slow = await loadHud({ answers: { get_settings: pending() } });
    slow.bridge.emit('translate-hud-state', { state: 'translating' });
    slow.bridge.emit('translate-hud-clear');
    await slow.advance(3000);
    await slow.settle();
    expect(look(slow)).toEqual({ shown: false, text: '', icon: null });
  });

  it('reads the texts in the language setting', async () => {
    const page = await loadHud({ answers: { get_settings: { language: 'de-DE' } } });
    page.bridge.emit('translate-hud-state', { state: 'done' });
    await page.settle();
    expect(look(page).text).toBe('Übersetzt');
  });
});
