// The whole panel page against the mock bridge: cards, search, filters, footer, keys, the context-menu exchange,
// window events, language and theme.
import './support/dom.js';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../frontend/src/App.jsx';
import { createClipStore } from '../../frontend/src/clipStore.js';
import zhTW from '../../frontend/public/locales/zh-TW.json';
import { clip } from './support/clips.js';
import { installMockBridge } from './support/mock-bridge.js';

let native;

const answersNull = ['track_event', 'record_frontend_log', 'record_frontend_crash', 'do_hide_window', 'set_blur_paused',
  'show_clip_context_menu', 'copy_clip', 'paste_clip', 'paste_clip_plain', 'open_preview_window', 'delete_clip',
  'clear_history', 'open_settings_window'];

async function renderPanel(clips, { settings = { language: 'system', font_size: 12 }, handlers = {} } = {}) {
  native = installMockBridge({
    ...Object.fromEntries(answersNull.map((name) => [name, () => null])),
    get_clips: () => clips,
    search_clips: ({ query }) => clips.filter((c) => (c.text_content ?? '').includes(query)),
    get_settings: () => settings,
    get_clip_thumbnail_path: ({ id }) => `/data/clip-images-tmp/clip-${id}.thumb.png`,
    toggle_pin: ({ id }) => !clips.find((c) => c.id === id).is_pinned,
    ...handlers,
  });
  const view = render(<App store={createClipStore()} />);
  if (clips.length > 0) await waitFor(() => expect(cards()).toHaveLength(Math.min(clips.length, 9)));
  return view;
}

const cards = () => [...document.querySelectorAll('.clip-card')];
const selectedId = () => Number(document.querySelector('.clip-card.selected')?.dataset.clipId ?? NaN);
const key = (k, options = {}) => fireEvent.keyDown(document.activeElement ?? window, { key: k, ...options });
const lastCall = (command) => native.callsOf(command).at(-1);

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.style.removeProperty('--clip-font-size');
});
afterEach(() => {
  cleanup();
  native?.uninstall();
  vi.useRealTimers();
});

describe('cards', () => {
  it('shows every kind, with badges, numbers and thumbnails, and clip text never as markup', async () => {
    const clips = [
      clip({ id: 1, text_content: '<b>bold</b><img src=x onerror="alert(1)">', source_app: 'Terminal', use_count: 3 }),
      clip({ id: 2, content_type: 'html', text_content: 'Formatted words', is_pinned: true }),
      clip({ id: 3, content_type: 'image', text_content: null, has_image: true }),
      clip({ id: 4, content_type: 'file_path', text_content: '/home/u/report.pdf\n/home/u/notes.txt' }),
      clip({ id: 5, text_content: ' https://example.org/page ' }),
      clip({ id: 6, text_content: '[1, 2]' }),
    ];
    await renderPanel(clips);
    const [markup, html, image, files, link, json] = cards();

    expect(markup.querySelector('.clip-text').textContent).toBe(clips[0].text_content);
    expect(markup.querySelector('b, .clip-text img')).toBeNull();
    expect(markup.querySelector('.card-meta').textContent).toMatch(/^Terminal·just now· 3x$/);
    expect(cards().map((card) => card.querySelector('.number-badge').textContent)).toEqual(['1', '2', '3', '4', '5', '6']);
    expect(cards().map((card) => card.querySelector('.type-badge').textContent))
      .toEqual(['Text', 'Rich Text', 'Image', 'File', 'Text', 'JSON']);
    expect(html.textContent).toContain('📌');
    expect(html.querySelector('.clip-text').classList.contains('mono')).toBe(false);
    expect(markup.querySelector('.clip-text').classList.contains('mono')).toBe(true);
    await waitFor(() => expect(image.querySelector('img.thumb')).not.toBeNull());
    expect(image.querySelector('img.thumb').getAttribute('src'))
      .toBe('asset://localhost/%2Fdata%2Fclip-images-tmp%2Fclip-3.thumb.png');
    expect(image.querySelector('img.thumb').getAttribute('alt')).toBe('Clipboard image');
    expect([...files.querySelectorAll('.file-list li')].map((li) => li.textContent)).toEqual(['report.pdf', 'notes.txt']);
    expect(link.querySelector('.clip-text.link').textContent).toBe('example.org/page');
    expect(json.querySelector('.clip-text').textContent).toBe('[1, 2]');
    expect(screen.getByText('6 clips · 1 pinned')).toBeTruthy();
  });

  it('reloads a thumbnail after an image edit and keeps the placeholder when the path fails', async () => {
    await renderPanel([clip({ id: 7, content_type: 'image', has_image: true, text_content: null })], {
      handlers: { get_clip_thumbnail_path: () => '/data/clip-7.thumb.png' },
    });
    await waitFor(() => expect(document.querySelector('img.thumb')).not.toBeNull());
    act(() => native.emit('clip-image-updated', 8));
    act(() => native.emit('clip-image-updated', 7));
    await waitFor(() => expect(document.querySelector('img.thumb').getAttribute('src')).toMatch(/clip-7\.thumb\.png\?v=1$/));
    expect(native.callsOf('get_clip_thumbnail_path')).toHaveLength(2);

    native.on('get_clip_thumbnail_path', () => {
      throw 'Clip has no image';
    });
    act(() => native.emit('clip-image-updated', 7));
    await waitFor(() => expect(document.querySelector('.thumb-placeholder')).not.toBeNull());
    expect(native.callsOf('record_frontend_log').map((args) => args.message))
      .toContain('get_clip_thumbnail_path failed for clip 7 {"err":"Clip has no image"}');
  });

  it('a click selects, a double click pastes, the delete button deletes without selecting', async () => {
    await renderPanel([clip({ id: 1 }), clip({ id: 2 }), clip({ id: 3 })]);
    fireEvent.click(cards()[2]);
    expect(selectedId()).toBe(3);
    fireEvent.click(cards()[1], { ctrlKey: true });
    expect(selectedId()).toBe(3);
    fireEvent.doubleClick(cards()[1]);
    expect(lastCall('paste_clip')).toEqual({ id: 2 });
    fireEvent.click(within(cards()[0]).getByRole('button', { name: 'Delete clip' }));
    await waitFor(() => expect(cards()).toHaveLength(2));
    expect(lastCall('delete_clip')).toEqual({ id: 1 });
  });
});

describe('search bar, filters and footer', () => {
  it('searches 200 ms after the last change and counts the matches in the field', async () => {
    await renderPanel([clip({ id: 1, text_content: 'alpha' }), clip({ id: 2, text_content: 'beta' })]);
    vi.useFakeTimers();
    const field = screen.getByRole('textbox', { name: 'Search clipboard history' });
    expect(field.getAttribute('placeholder')).toBe('Search...');
    fireEvent.change(field, { target: { value: 'al' } });
    act(() => vi.advanceTimersByTime(150));
    fireEvent.change(field, { target: { value: 'alp' } });
    act(() => vi.advanceTimersByTime(199));
    expect(native.callsOf('search_clips')).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(native.callsOf('search_clips')).toEqual([{ query: 'alp', limit: 1000 }]);
    vi.useRealTimers();
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(document.querySelector('.search-count').textContent).toBe('1');
  });

  it('filters on the page; the pinned filter hides the pinned count and the clear button', async () => {
    await renderPanel([
      clip({ id: 1, content_type: 'image', has_image: true, text_content: null }),
      clip({ id: 2, is_pinned: true }),
      clip({ id: 3, is_pinned: true }),
    ]);
    expect(screen.getByText('3 clips · 2 pinned')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Image' }));
    expect(cards()).toHaveLength(1);
    expect(screen.getByText('1 clip')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Clear All' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Pinned' }));
    expect(cards()).toHaveLength(2);
    expect(screen.getByText('2 clips')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Pinned' }));
    expect(cards()).toHaveLength(3);
    fireEvent.click(screen.getByRole('button', { name: 'File' }));
    expect(screen.getByText('No matching clips')).toBeTruthy();
    expect(document.querySelector('.footer')).toBeNull();
    expect(native.callsOf('track_event').map((args) => args.properties.filter)).toEqual(['image', 'pinned', 'all', 'file_path']);
  });

  it('an empty history invites to copy', async () => {
    await renderPanel([]);
    await waitFor(() => expect(screen.getByText('No clips yet — copy something!')).toBeTruthy());
    // The keys of a Linux keyboard, kept left to right inside the sentence.
    expect(screen.getByText('Press \u2066Ctrl+Shift+V\u2069 to open after copying')).toBeTruthy();
  });

  it('clears in two steps, and the first step lapses after 3 s', async () => {
    await renderPanel([clip({ id: 1 }), clip({ id: 2, is_pinned: true })]);
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole('button', { name: 'Clear All' }));
    fireEvent.click(screen.getByRole('button', { name: 'Click again to confirm' }));
    expect(native.callsOf('clear_history')).toHaveLength(1);
    await act(async () => {});
    expect(cards().map((card) => card.dataset.clipId)).toEqual(['2']);

    fireEvent.click(screen.getByRole('button', { name: 'Clear All' }));
    act(() => vi.advanceTimersByTime(3000));
    fireEvent.click(screen.getByRole('button', { name: 'Clear All' }));
    expect(native.callsOf('clear_history')).toHaveLength(1);
  });

  it('the settings button opens the settings window', async () => {
    await renderPanel([clip()]);
    fireEvent.click(screen.getByRole('button', { name: 'Open settings' }));
    expect(native.callsOf('open_settings_window')).toEqual([{}]);
  });
});

describe('keys', () => {
  const five = () => [1, 2, 3, 4, 5].map((id) => clip({ id }));

  it('moves the selection, pastes, copies and deletes the selected clip', async () => {
    await renderPanel(five());
    expect(selectedId()).toBe(1);
    key('ArrowRight');
    key('ArrowRight');
    expect(selectedId()).toBe(3);
    key('End');
    key('ArrowRight');
    expect(selectedId()).toBe(5);
    key('Home');
    key('Enter');
    expect(lastCall('paste_clip')).toEqual({ id: 1 });
    key('7');
    key('4');
    expect(native.callsOf('paste_clip')).toEqual([{ id: 1 }, { id: 4 }]);
    key('c', { ctrlKey: true });
    await waitFor(() => expect(screen.getByText('Copied to clipboard')).toBeTruthy());
    expect(lastCall('copy_clip')).toEqual({ id: 1 });
    key('End');
    key('Delete');
    await waitFor(() => expect(cards()).toHaveLength(4));
    expect(selectedId()).toBe(4);
  });

  it('a typed letter goes to the search field; Escape leaves it and hides the panel', async () => {
    await renderPanel(five());
    const field = screen.getByRole('textbox');
    key('q');
    expect(document.activeElement).toBe(field);
    key('c', { ctrlKey: true });
    expect(native.callsOf('copy_clip')).toEqual([]);
    key('Enter');
    expect(lastCall('paste_clip')).toEqual({ id: 1 });
    key('Escape');
    expect(document.activeElement).not.toBe(field);
    expect(native.callsOf('do_hide_window')).toHaveLength(1);
  });

  it('a failed paste shows its toast', async () => {
    await renderPanel(five(), { handlers: { paste_clip: () => { throw 'not implemented: paste_clip'; } } });
    key('Enter');
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('Paste failed: not implemented: paste_clip'));
  });
});

describe('context menu', () => {
  it('pauses the blur hide, then asks for the menu over the pointer', async () => {
    await renderPanel([clip({ id: 1 }), clip({ id: 2, is_pinned: true })]);
    fireEvent.contextMenu(cards()[1], { clientX: 300, clientY: 120 });
    await waitFor(() => expect(native.callsOf('show_clip_context_menu')).toHaveLength(1));
    expect(native.calls.filter(([name]) => ['set_blur_paused', 'show_clip_context_menu'].includes(name))).toEqual([
      ['set_blur_paused', { paused: true }],
      ['show_clip_context_menu', { clipId: 2, isPinned: true, x: 300, y: 120 }],
    ]);
  });

  it('lifts the pause again when the menu cannot be shown', async () => {
    await renderPanel([clip({ id: 1 })], { handlers: { show_clip_context_menu: () => { throw 'no window'; } } });
    fireEvent.contextMenu(cards()[0], { clientX: 1, clientY: 2 });
    await waitFor(() => expect(native.callsOf('set_blur_paused')).toEqual([{ paused: true }, { paused: false }]));
  });

  it('acts on the clip the menu was opened for, and on nothing before', async () => {
    await renderPanel([clip({ id: 1 }), clip({ id: 2 })]);
    act(() => native.emit('context-menu-action', 'paste'));
    expect(native.callsOf('paste_clip')).toEqual([]);

    fireEvent.contextMenu(cards()[1]);
    const cases = [
      ['paste', 'paste_clip'],
      ['paste_plain', 'paste_clip_plain'],
      ['preview', 'open_preview_window'],
      ['pin', 'toggle_pin'],
      ['copy', 'copy_clip'],
    ];
    for (const [action, command] of cases) {
      await act(async () => native.emit('context-menu-action', action));
      await waitFor(() => expect(native.callsOf(command)).toEqual([{ id: 2 }]));
    }
    // Only the copy hides the panel itself; a paste leaves that to the paste command.
    await waitFor(() => expect(native.callsOf('do_hide_window')).toHaveLength(1));
    expect(native.calls.map(([name]) => name).slice(-2)).toEqual(['copy_clip', 'do_hide_window']);
    act(() => native.emit('context-menu-action', 'unknown'));
    await act(async () => native.emit('context-menu-action', 'delete'));
    await waitFor(() => expect(cards()).toHaveLength(1));
  });
});

describe('window events', () => {
  it('a show re-reads the list and the font size, selects the first card and leaves the search field', async () => {
    const clips = [clip({ id: 1 }), clip({ id: 2 })];
    const view = await renderPanel(clips, { settings: { language: 'system', font_size: 12 } });
    fireEvent.click(cards()[1]);
    screen.getByRole('textbox').focus();
    native.on('get_settings', () => ({ language: 'de-DE', font_size: 16 }));
    act(() => native.emit('window-will-show'));
    await waitFor(() => expect(document.activeElement).not.toBe(screen.getByRole('textbox')));
    expect(selectedId()).toBe(1);
    expect(native.callsOf('get_clips')).toHaveLength(2);
    await waitFor(() => expect(document.documentElement.style.getPropertyValue('--clip-font-size')).toBe('16px'));
    expect(document.documentElement.lang).toBe('en-US'); // a show takes only the font size
    expect(lastCall('track_event')).toEqual({ eventName: 'panel_shown' });
    view.unmount();
  });

  it('a hide request hides the panel; a sync re-reads the list', async () => {
    await renderPanel([clip()]);
    act(() => native.emit('window-will-hide'));
    expect(native.callsOf('do_hide_window')).toHaveLength(1);
    expect(lastCall('track_event')).toEqual({ eventName: 'panel_hidden' });
    key('Escape'); // already hidden
    expect(native.callsOf('do_hide_window')).toHaveLength(1);
    act(() => native.emit('clips-synced', { pushed: 1, pulled: 0, merged: 0 }));
    expect(native.callsOf('get_clips')).toHaveLength(2);
  });

  it('listening stops when the page is torn down', async () => {
    const view = await renderPanel([clip()]);
    view.unmount();
    await waitFor(() => expect(native.listenerCount('clipboard-changed')).toBe(0));
    expect(native.listenerCount('window-will-show')).toBe(0);
  });
});

describe('language and theme', () => {
  const languageOf = () => document.documentElement.lang;

  // A locale without the key shows the en-US text in its place.
  const zhTwClearAll = zhTW.panel?.footer?.clearAll ?? 'Clear All';

  it.each([
    ['pt_br', 'pt-BR', 'pt-BR', 'Limpar Tudo'],
    ['zh-Hant-HK', 'zh-TW', 'zh-TW', zhTwClearAll],
    ['sv', 'en-US', 'en-US', 'Clear All'],
    ['system', 'en-US', 'system', 'Clear All'],
    ['', 'en-US', 'system', 'Clear All'],
  ])('language-changed %j switches to %s and stores %s', async (payload, locale, stored, clearAll) => {
    await renderPanel([clip()]);
    act(() => native.emit('language-changed', payload));
    expect(languageOf()).toBe(locale);
    expect(localStorage.getItem('larkspurnote-locale')).toBe(stored);
    expect(screen.getByRole('button', { name: clearAll })).toBeTruthy();
  });

  it.each([
    ['ja-JP', 'ja-JP'],
    ['de-de', 'en-US'],
    ['system', 'en-US'],
  ])('a stored locale %s starts the page in %s', async (storedLocale, locale) => {
    localStorage.setItem('larkspurnote-locale', storedLocale);
    await renderPanel([clip()], { handlers: { get_settings: () => { throw 'not implemented: get_settings'; } } });
    expect(languageOf()).toBe(locale);
  });

  it('the settings language at start is stored and taken; other windows switch it too', async () => {
    await renderPanel([clip()], { settings: { language: 'fr', font_size: 14 } });
    await waitFor(() => expect(languageOf()).toBe('fr-FR'));
    expect(localStorage.getItem('larkspurnote-locale')).toBe('fr-FR');
    expect(document.documentElement.style.getPropertyValue('--clip-font-size')).toBe('14px');
    act(() => window.dispatchEvent(new StorageEvent('storage', { key: 'larkspurnote-locale', newValue: 'ar' })));
    expect(languageOf()).toBe('ar-EG');
    expect(document.documentElement.dir).toBe('rtl');
  });

  it('a stored dark theme wins over a light desktop, and a change in another window re-themes at once', async () => {
    localStorage.setItem('larkspurnote-theme', 'dark');
    await renderPanel([clip()]);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    localStorage.setItem('larkspurnote-theme', 'light');
    act(() => window.dispatchEvent(new StorageEvent('storage', { key: 'larkspurnote-theme', newValue: 'light' })));
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });
});

describe('right to left', () => {
  const ARABIC = { language: 'ar-EG', font_size: 12 };

  it('lays the cards out from the right, and user text keeps its own direction', async () => {
    await renderPanel([clip({ id: 1, text_content: 'SELECT 1;', source_app: 'psql' }), clip({ id: 2 }),
      clip({ id: 3, content_type: 'file_path', text_content: '/home/u/تقرير.pdf' })], { settings: ARABIC });
    await waitFor(() => expect(document.documentElement.dir).toBe('rtl'));
    expect(cards().map((card) => card.style.insetInlineStart)).toEqual(['12px', '264px', '516px']);
    expect(cards().every((card) => card.style.left === '')).toBe(true);
    expect(cards()[0].querySelector('.clip-text').getAttribute('dir')).toBe('auto');
    expect(cards()[0].querySelector('.source').getAttribute('dir')).toBe('auto');
    expect(cards()[2].querySelector('.file-list span').getAttribute('dir')).toBe('auto');
    expect(screen.getByRole('textbox').getAttribute('dir')).toBe('auto');
  });

  it('scrolls towards the older clips with ← and the wheel, to the left', async () => {
    const clips = Array.from({ length: 5 }, (_, index) => clip({ id: index + 1 }));
    await renderPanel(clips, { settings: ARABIC });
    await waitFor(() => expect(document.documentElement.dir).toBe('rtl'));
    const row = document.querySelector('.clip-list');
    Object.defineProperty(row, 'clientWidth', { configurable: true, value: 500 });
    const scrolls = [];
    row.scrollTo = (options) => scrolls.push(options.left);
    fireEvent.click(cards()[0]);
    key('ArrowLeft');
    key('ArrowLeft');
    expect(selectedId()).toBe(3);
    expect(scrolls.at(-1)).toBe(-(12 + 2 * 252 + 240 + 12 - 500));
    key('ArrowRight');
    expect(selectedId()).toBe(2);
    row.scrollLeft = 0;
    fireEvent.wheel(row, { deltaY: 120, deltaX: 0 });
    expect(row.scrollLeft).toBe(-120);
  });
});
