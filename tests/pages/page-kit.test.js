import { describe, expect, it } from 'vitest';
import { fileURLToPath } from 'node:url';

import { PUBLIC_DIR, fail, loadPage, ok, pending } from './kit/page-loader.js';

const FIXTURE = fileURLToPath(new URL('./fixtures/kit/', import.meta.url));
const loadProbe = (options = {}) => loadPage('probe.html', { roots: [FIXTURE, PUBLIC_DIR], ...options });

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('page loader', { timeout: 20000 }, () => {
  it('runs classic scripts, then modules whose imports reach the real shared files, then announces the load', async () => {
    const page = await loadProbe({ storage: { 'larkspurnote-locale': 'de' } });
    expect(page.window.order).toEqual(['classic-file', 'classic-inline', 'module', 'DOMContentLoaded']);
    expect(page.window.probe.locale).toBe('de-DE');
    expect(page.fetched).toEqual(['/locales/de-DE.json', '/locales/en-US.json']);
    expect(page.errors).toEqual([]);
  });

  it('answers commands as scripted and records the arguments that cross the bridge', async () => {
    const page = await loadProbe({
      answers: { get_clip: ok({ id: 7 }), save_settings: fail('disk full'), next: [1, 2], slow: pending() },
    });
    const { probe } = page.window;
    const bytes = new page.window.Uint8Array([1, 2, 255]);
    const results = await Promise.all([
      probe.call('get_clip', { id: 7, missing: undefined, nested: { list: [1, 'two', null] } }),
      probe.call('save_settings', { settings: { max_clips: 5 } }),
      probe.call('next'),
      probe.call('next'),
      probe.call('next'),
      probe.call('no_such_command', bytes),
    ]);
    expect(results).toEqual([
      { value: { id: 7 } },
      { error: 'disk full' },
      { value: 1 },
      { value: 2 },
      { value: 2 },
      { error: 'Command no_such_command not found' },
    ]);
    const recorded = page.bridge.calls.filter(({ command }) => !command.startsWith('plugin:'));
    expect(recorded.map(({ command, args }) => [command, args])).toEqual([
      ['get_clip', { id: 7, nested: { list: [1, 'two', null] } }],
      ['save_settings', { settings: { max_clips: 5 } }],
      ['next', {}],
      ['next', {}],
      ['next', {}],
      ['no_such_command', new Uint8Array([1, 2, 255])],
    ]);

    const slow = probe.call('slow', { n: 1 });
    await page.settle();
    const [open] = page.bridge.pending('slow');
    expect(open.args).toEqual({ n: 1 });
    open.reject('timed out');
    expect(await slow).toEqual({ error: 'timed out' });
    expect(page.bridge.pending()).toEqual([]);
  });

  it('delivers test-sent events and storage changes, and runs page timers on the fake clock', async () => {
    const page = await loadProbe();
    expect(page.bridge.argsOf('plugin:event|listen')).toEqual([{ event: 'clipboard-changed', handler: 1 }]);
    page.bridge.emit('clipboard-changed', { id: 3 });
    page.bridge.emit('window-will-show');
    await page.storageFromOtherWindow('larkspurnote-theme', 'dark');
    expect(page.window.probe.heard).toEqual([{ id: 3 }, 'storage larkspurnote-theme=dark']);

    let woke = null;
    page.window.probe.wait(5000).then((value) => (woke = value));
    await page.advance(4999);
    expect(woke).toBe(null);
    await page.advance(1);
    expect(woke).toBe('woke');
  });

  it('lets the test drive what jsdom lacks', async () => {
    const page = await loadProbe();
    const { window, document } = page;
    const seen = [];

    const target = document.getElementById('late');
    new window.IntersectionObserver((entries) => seen.push(['observed', entries[0].target.id, entries[0].isIntersecting]), {
      threshold: 0.15,
    }).observe(target);
    page.intersect(target, { isIntersecting: true });

    const dark = window.matchMedia('(prefers-color-scheme: dark)');
    dark.addEventListener('change', (event) => seen.push(['dark', event.matches]));
    page.media.set('(prefers-color-scheme: dark)', true);

    target.scrollIntoView({ behavior: 'smooth', block: 'start' });
    const image = new window.Image();
    image.addEventListener('load', () => seen.push(['image', image.naturalWidth, image.naturalHeight]));
    image.src = 'guide/search.png';
    expect(image.complete).toBe(false);
    page.images.load('guide/search.png', { width: 1922, height: 270 });

    const context = document.createElement('canvas').getContext('2d');
    context.fillStyle = '#0F7FFF';
    context.fillRect(0, 0, 4, 4);

    page.run('location.reload()');
    expect(seen).toEqual([['observed', 'late', true], ['dark', true], ['image', 1922, 270]]);
    expect(dark.matches).toBe(true);
    expect(page.scrolls.map(({ target: t, method, args }) => [t.id, method, args])).toEqual([
      ['late', 'scrollIntoView', [{ behavior: 'smooth', block: 'start' }]],
    ]);
    expect(context.log).toEqual([['set', 'fillStyle', '#0F7FFF'], ['fillRect', 0, 0, 4, 4]]);
    expect(page.navigations).toBe(1);
  });
});
