import { describe, expect, it } from 'vitest';

import { fail, loadPage, ok } from './kit/page-loader.js';

const POLL_MS = 80;
const keys = (...texts) => texts.map((text) => ['key', text]);
const pills = (page) => Array.from(page.document.querySelectorAll('#pills .pill'));
const texts = (page) => pills(page).map((pill) => pill.textContent);

// `answers` are the queue's contents at each poll; after the last one the queue stays empty.
const loadOverlay = (...answers) =>
  loadPage('keystroke-overlay.html', { answers: { get_pending_input_events: [...answers, ok([])] } });

describe('keystroke overlay page', { timeout: 20000 }, () => {
  it('shows only the newest six of the events one poll brings, and asks for nothing else', async () => {
    const page = await loadOverlay(ok(keys('1', '2', '3', '4', '5', '6', '7', '8', '9', '10')));
    expect(pills(page)).toHaveLength(0);
    await page.advance(POLL_MS);
    expect(texts(page)).toEqual(['5', '6', '7', '8', '9', '10']);
    expect(new Set(page.bridge.calls.map((call) => call.command))).toEqual(new Set(['get_pending_input_events']));
    expect(page.fetched).toEqual([]);
    expect(page.errors).toEqual([]);
  });

  it('gives a click the click look and its text', async () => {
    const page = await loadOverlay(ok([['key', 'Ctrl+C'], ['click', 'Click']]));
    await page.advance(POLL_MS);
    const [key, click] = pills(page);
    expect(click.textContent).toBe('Click');
    expect(click.classList.contains('click')).toBe(true);
    expect(key.classList.contains('click')).toBe(false);
  });

  it('leaves the pills as they are on an empty answer or a failed call', async () => {
    const page = await loadOverlay(ok(keys('A')), ok([]), fail('gone'), ok(keys('B')));
    await page.advance(POLL_MS);
    const [first] = pills(page);
    await page.advance(2 * POLL_MS);
    expect(pills(page)).toEqual([first]);
    await page.advance(POLL_MS);
    expect(texts(page)).toEqual(['A', 'B']);
  });

  it('fades each pill from 700 ms and removes it at 1 s', async () => {
    const page = await loadOverlay(ok(keys('A')), ok(keys('B')));
    await page.advance(POLL_MS); // A at 80 ms
    await page.advance(POLL_MS); // B at 160 ms
    await page.advance(699 - POLL_MS);
    expect(pills(page).map((pill) => pill.classList.contains('fading'))).toEqual([false, false]);
    await page.advance(1);
    expect(pills(page).map((pill) => pill.classList.contains('fading'))).toEqual([true, false]);
    await page.advance(300);
    expect(texts(page)).toEqual(['B']);
    await page.advance(POLL_MS);
    expect(texts(page)).toEqual([]);
  });
});
