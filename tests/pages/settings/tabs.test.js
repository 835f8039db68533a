// The sidebar's tabs and their keys.
import { describe, expect, it } from 'vitest';
import { $, fire, loadSettings } from './support.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('settings page, tabs', { timeout: 20000 }, () => {
  it('moves focus and panel together with the arrow keys, Home and End', async () => {
    const page = await loadSettings();
    const visible = () => Array.from(page.document.querySelectorAll('.panel')).filter((p) => !p.hidden).map((p) => p.dataset.panel);
    const tab = (name) => $(page, `[role="tab"][data-panel="${name}"]`);
    expect(visible()).toEqual(['general']);
    for (const [from, key, to] of [
      ['general', 'ArrowUp', 'about'], ['about', 'ArrowDown', 'general'], ['general', 'ArrowDown', 'account'],
      ['account', 'End', 'about'], ['about', 'Home', 'general'],
    ]) {
      tab(from).focus();
      const event = fire(page, tab(from), 'keydown', { key });
      expect([page.document.activeElement.dataset.panel, visible(), event.defaultPrevented], `${from} ${key}`).toEqual([to, [to], true]);
    }
    tab('data').click();
    expect(visible()).toEqual(['data']);
    expect(page.scrolls.at(-1)).toMatchObject({ target: $(page, '#panelArea'), method: 'scrollTo', args: [{ top: 0 }] });
  });
});
