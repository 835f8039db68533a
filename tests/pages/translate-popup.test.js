// The translation popup page in a fresh document: its start-up, a request through the stream to its end, the views
// a request can end in, the model picker, the keyboard and the sizes it reports.
import { describe, expect, it } from 'vitest';

import { fail, loadPage, ok, pending } from './kit/page-loader.js';

const MODELS = [
  { id: 'swift', name: 'Swift', provider: 'anthropic', cost_multiplier: 0.2 },
  { id: 'deep', name: 'Deep', provider: 'openai', cost_multiplier: 5 },
  { id: 'plain', name: 'Plain', provider: 'elsewhere', cost_multiplier: 1.4 },
];
const LISTENED = [
  'translate:request', 'translate:chunk', 'translate:done', 'translate:error', 'translate:abort', 'translate:no_selection',
];

async function openPopup({ answers = {}, ...options } = {}) {
  const page = await loadPage('translate-popup.html', {
    answers: {
      get_settings: { language: 'en-US' },
      translate_get_models: ok(MODELS),
      translate_get_settings: { model: 'deep', first_language: 'zh-CN' },
      get_auth_status: { is_logged_in: true },
      translate_start: pending(),
      translate_resize: null,
      translate_popup_ready: null,
      translate_hide_popup: null,
      translate_set_pinned: null,
      translate_save_model: null,
      translate_copy: null,
      translate_replace: null,
      ...answers,
    },
    ...options,
  });
  const $ = (id) => page.document.getElementById(id);
  const commands = () => page.bridge.calls.map((call) => call.command).filter((name) => !name.startsWith('plugin:'));
  const request = async (text) => {
    page.bridge.emit('translate:request', { text });
    await page.settle();
  };
  const emit = async (event, payload) => {
    page.bridge.emit(event, payload);
    await page.settle();
  };
  const click = async (node) => {
    node.dispatchEvent(new page.window.MouseEvent('click', { bubbles: true }));
    await page.settle();
  };
  const key = async (init) => {
    const event = new page.window.KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    page.document.dispatchEvent(event);
    await page.settle();
    return event;
  };
  const disabled = () => ['speakBtn', 'copyBtn', 'replaceBtn'].map((id) => $(id).disabled);
  const hides = () => page.bridge.argsOf('translate_hide_popup').length;
  return { ...page, $, commands, request, emit, click, key, disabled, hides };
}

// A request answered by chunks and a done.
async function translated(page, pieces, text = 'Guten Morgen') {
  await page.request(text);
  for (const piece of pieces) await page.emit('translate:chunk', { text: piece });
  await page.emit('translate:done', { text: pieces.join('') });
}

describe('translation popup page', { timeout: 20000 }, () => {
  it('starts up listening, with its models and login state, and says it is ready last', async () => {
    const page = await openPopup();
    expect(page.commands()).toEqual([
      'get_settings', 'translate_get_models', 'translate_get_settings', 'get_auth_status', 'translate_resize',
      'translate_popup_ready',
    ]);
    const listens = page.bridge.calls.filter((call) => call.command === 'plugin:event|listen').map((call) => call.args.event);
    expect(listens).toEqual(LISTENED);
    const lastListen = page.bridge.calls.findLastIndex((call) => call.command === 'plugin:event|listen');
    expect(lastListen).toBeLessThan(page.bridge.calls.findIndex((call) => call.command === 'translate_get_models'));

    expect([page.$('modelName').textContent, page.$('modelCost').textContent]).toEqual(['Deep', '5x']);
    expect(page.$('providerIcon').querySelector('svg').dataset.provider).toBe('openai');
    const entries = Array.from(page.$('modelMenu').querySelectorAll('[role="option"]'));
    expect(entries.map((entry) => [entry.dataset.model, entry.querySelector('.cost').textContent, entry.getAttribute('aria-selected')]))
      .toEqual([['swift', '0.2x', 'false'], ['deep', '5x', 'true'], ['plain', '1x', 'false']]);
    expect(entries[2].querySelector('svg')).toBeNull();
    expect(page.$('replaceBtn').title).toBe('Replace selection (Ctrl+Enter)');
    expect(page.$('closeBtn').title).toBe('Close (Esc)');
    expect(page.document.documentElement.hasAttribute('data-texts-pending')).toBe(false);
    expect(page.errors).toEqual([]);
  });

  it.each([
    ['a saved model not in the list', { translate_get_settings: { model: 'gone' } }, 'Swift', false],
    ['no readable settings', { translate_get_settings: fail('locked') }, 'Swift', false],
    ['no model list', { translate_get_models: fail('offline') }, 'No models available', true],
  ])('falls back with %s', async (_, answers, shown, pickerOff) => {
    const page = await openPopup({ answers });
    expect(page.$('modelName').textContent).toBe(shown);
    expect(page.$('modelTrigger').disabled).toBe(pickerOff);
    expect(page.commands().at(-1)).toBe('translate_popup_ready');
  });

  it('asks a signed-out user to sign in instead of translating, and translates once signed in', async () => {
    const page = await openPopup({ answers: { get_auth_status: [{ is_logged_in: false }, fail('offline'), { is_logged_in: true }] } });
    await page.request('Hello there');
    expect(page.$('loginView').textContent).toContain('Sign in to translate');
    expect(page.$('originalText').textContent).toBe('Hello there');
    await page.click(page.$('openSettingsBtn'));
    expect(page.commands()).toContain('open_settings_window');
    expect(page.bridge.argsOf('translate_start')).toEqual([]);

    await page.request('Hello there');
    expect(page.$('translationBody').textContent).toBe('Translating...');
    expect(page.bridge.argsOf('translate_start')).toEqual([{ text: 'Hello there', model: 'deep', prompt: null }]);
    expect(page.bridge.argsOf('get_auth_status')).toHaveLength(3);
  });

  it('grows the translation with a caret as chunks come and enables its buttons when done', async () => {
    const page = await openPopup();
    await page.request('你好，世界');
    expect(page.$('detectedLanguage').textContent).toBe('中文');
    expect(page.$('targetLanguage').textContent).toBe('English');
    expect(page.disabled()).toEqual([true, true, true]);
    await page.emit('translate:chunk', { text: 'Hello, ' });
    await page.emit('translate:chunk', { text: '<img src=x onerror=alert(1)>' });
    const body = page.$('translationBody');
    expect(body.textContent).toBe('Hello, <img src=x onerror=alert(1)>');
    expect(body.querySelector('.caret')).not.toBeNull();
    expect(body.querySelector('img')).toBeNull();
    expect(page.disabled()).toEqual([true, true, true]);

    await page.emit('translate:done', { text: 'Hello, <img src=x onerror=alert(1)>' });
    expect(body.querySelector('.caret')).toBeNull();
    expect(page.disabled()).toEqual([false, false, false]);
    // The stream is over: a late chunk of it changes nothing.
    await page.emit('translate:chunk', { text: 'late' });
    expect(body.textContent).toBe('Hello, <img src=x onerror=alert(1)>');

    await page.click(page.$('copyBtn'));
    expect(page.bridge.argsOf('translate_copy')).toEqual([{ text: 'Hello, <img src=x onerror=alert(1)>' }]);
    expect(page.$('copyBtn').classList.contains('copied')).toBe(true);
    await page.advance(1200);
    expect(page.$('copyBtn').classList.contains('copied')).toBe(false);
  });

  it('shows an empty translation as an error with a retry that translates the text again', async () => {
    const page = await openPopup();
    await translated(page, []);
    expect(page.$('translationBody').querySelector('.error').textContent).toBe('The translation came back empty.');
    expect(page.disabled()).toEqual([true, true, true]);
    await page.click(page.$('retryBtn'));
    expect(page.bridge.argsOf('translate_start').map((args) => args.text)).toEqual(['Guten Morgen', 'Guten Morgen']);
    expect(page.$('translationBody').textContent).toBe('Translating...');
  });

  it.each([
    ['an error event', (page) => page.emit('translate:error', { message: 'HTTP 502: <b>bad gateway</b>' }), 'HTTP 502: <b>bad gateway</b>'],
    ['an error event without a message', (page) => page.emit('translate:error', {}), 'Unknown error'],
    ['a rejected start', (page) => page.bridge.pending('translate_start')[0].reject('Not logged in'), 'Translation failed: Not logged in'],
    ['a rejected start that says so', (page) => page.bridge.pending('translate_start')[0].reject('Translation failed (HTTP 429)'),
      'Translation failed (HTTP 429)'],
  ])('shows %s as text', async (_, happen, shown) => {
    const page = await openPopup();
    await page.request('Guten Morgen');
    await happen(page);
    await page.settle();
    const body = page.$('translationBody');
    expect(body.querySelector('.error').textContent).toBe(shown);
    expect(body.querySelector('b')).toBeNull();
    expect(page.$('retryBtn')).not.toBeNull();
  });

  it('starts again with a model picked mid-stream and shows nothing of the superseded one', async () => {
    const page = await openPopup();
    await page.request('Guten Morgen');
    await page.emit('translate:chunk', { text: 'Good' });
    await page.click(page.$('modelTrigger'));
    expect(page.$('modelMenu').hidden).toBe(false);
    await page.click(page.$('modelMenu').querySelector('[data-model="swift"]'));
    expect(page.$('modelMenu').hidden).toBe(true);
    expect(page.bridge.argsOf('translate_save_model')).toEqual([{ model: 'swift' }]);
    expect(page.bridge.argsOf('translate_start')).toEqual([
      { text: 'Guten Morgen', model: 'deep', prompt: null },
      { text: 'Guten Morgen', model: 'swift', prompt: null },
    ]);
    expect(page.$('modelName').textContent).toBe('Swift');

    page.bridge.pending('translate_start')[0].reject('Stream superseded by a newer request');
    await page.settle();
    expect(page.$('translationBody').textContent).toBe('Translating...');
    await page.emit('translate:chunk', { text: 'Good morning' });
    expect(page.$('translationBody').textContent).toBe('Good morning');

    // The same model again changes nothing.
    await page.click(page.$('modelTrigger'));
    await page.click(page.$('modelMenu').querySelector('[data-model="swift"]'));
    expect(page.bridge.argsOf('translate_start')).toHaveLength(2);
  });

  it('empties the translation on an abort and stays open for the next request', async () => {
    const page = await openPopup();
    await page.request('Guten Morgen');
    await page.emit('translate:chunk', { text: 'Good' });
    await page.emit('translate:abort', {});
    expect(page.$('translationBody').textContent).toBe('');
    expect(page.disabled()).toEqual([true, true, true]);
    await page.emit('translate:done', {});
    expect(page.$('translationBody').textContent).toBe('');
    expect(page.hides()).toBe(0);
  });

  it('closes 2.5 s after the no-selection notice unless a request comes first', async () => {
    const page = await openPopup();
    await translated(page, ['Good morning']);
    await page.emit('translate:no_selection', {});
    expect(page.$('translationBody').textContent).toBe('No text selected');
    expect(page.$('originalText').textContent).toBe('');
    expect(page.disabled()).toEqual([true, true, true]);
    expect(page.$('copyOriginalBtn').disabled).toBe(true);
    await page.advance(2499);
    expect(page.hides()).toBe(0);
    await page.advance(1);
    expect(page.hides()).toBe(1);

    await page.emit('translate:no_selection', {});
    await page.advance(2000);
    await page.request('Guten Abend');
    await page.advance(5000);
    expect(page.hides()).toBe(1);
    expect(page.$('translationBody').textContent).toBe('Translating...');
  });

  it('closes on Escape unless pinned', async () => {
    const page = await openPopup();
    await page.key({ key: 'Escape' });
    expect(page.hides()).toBe(1);
    await page.click(page.$('pinBtn'));
    expect(page.$('pinBtn').getAttribute('aria-pressed')).toBe('true');
    await page.key({ key: 'Escape' });
    expect(page.hides()).toBe(1);
    await page.click(page.$('pinBtn'));
    expect(page.bridge.argsOf('translate_set_pinned')).toEqual([{ pinned: true }, { pinned: false }]);
    await page.click(page.$('closeBtn'));
    expect(page.hides()).toBe(2);
  });

  it('replaces with Ctrl+Enter only once there is a translation, and closes after it', async () => {
    const page = await openPopup();
    await page.request('Guten Morgen');
    expect((await page.key({ key: 'Enter', ctrlKey: true })).defaultPrevented).toBe(false);
    expect(page.bridge.argsOf('translate_replace')).toEqual([]);
    await page.emit('translate:chunk', { text: 'Good morning' });
    await page.emit('translate:done', {});
    expect((await page.key({ key: 'Enter', ctrlKey: true })).defaultPrevented).toBe(true);
    expect(page.bridge.argsOf('translate_replace')).toEqual([{ text: 'Good morning' }]);
    expect(page.hides()).toBe(1);
  });

  it('shows a failed replace as the error it gave', async () => {
    const page = await openPopup({ answers: { translate_replace: fail('Paste failed: no window') } });
    await translated(page, ['Good morning']);
    await page.click(page.$('replaceBtn'));
    expect(page.$('translationBody').querySelector('.error').textContent).toBe('Paste failed: no window');
    expect(page.hides()).toBe(0);
  });

  it('copies the translation on Ctrl+C but leaves a selection in the page to the webview', async () => {
    const page = await openPopup();
    await translated(page, ['Good morning']);
    expect((await page.key({ key: 'c', ctrlKey: true })).defaultPrevented).toBe(true);
    expect(page.bridge.argsOf('translate_copy')).toEqual([{ text: 'Good morning' }]);

    const range = page.document.createRange();
    range.setStart(page.$('translationBody').firstChild, 0);
    range.setEnd(page.$('translationBody').firstChild, 4);
    page.window.getSelection().addRange(range);
    expect((await page.key({ key: 'c', ctrlKey: true })).defaultPrevented).toBe(false);
    expect(page.bridge.argsOf('translate_copy')).toHaveLength(1);
  });

  it.each([
    // [window height, trigger top, trigger bottom, natural height] → side, top, maximum height
    ['more room below', 600, 60, 84, 200, 'below', 88, 200],
    ['more room above', 600, 500, 524, 200, 'above', 296, 200],
    ['a tie goes above', 600, 288, 312, 100, 'above', 184, 100],
    ['a long list scrolls in the room below', 300, 100, 124, 400, 'below', 128, 164],
    ['little room anywhere still leaves 120 px', 200, 90, 110, 300, 'above', 8, 120],
  ])('places the drop-down: %s', async (_, windowHeight, top, bottom, natural, side, menuTop, maxHeight) => {
    const page = await openPopup();
    Object.defineProperty(page.window, 'innerHeight', { value: windowHeight, configurable: true });
    page.$('modelTrigger').getBoundingClientRect = () => ({ top, bottom, left: 20, right: 180, width: 160, height: bottom - top });
    Object.defineProperty(page.$('modelMenu'), 'scrollHeight', { value: natural, configurable: true });
    await page.click(page.$('modelTrigger'));
    const menu = page.$('modelMenu');
    expect([menu.dataset.side, menu.style.top, menu.style.maxHeight]).toEqual([side, `${menuTop}px`, `${maxHeight}px`]);

    page.document.body.dispatchEvent(new page.window.MouseEvent('mousedown', { bubbles: true }));
    expect(menu.hidden).toBe(true);
  });

  it('reports the card size once a frame, skipping changes under 2 px', async () => {
    const page = await openPopup();
    const card = page.$('card');
    let size = { width: 400.2, height: 300 };
    card.getBoundingClientRect = () => ({ width: size.width, height: size.height });
    Object.defineProperty(card, 'scrollHeight', { get: () => size.height, configurable: true });
    expect(page.bridge.argsOf('translate_resize')).toEqual([{ width: 0, height: 0 }]);

    const resized = async (next) => {
      size = next;
      page.resize(card);
      page.resize(page.$('translationBody'));
      await page.advance(16);
    };
    await resized({ width: 400.2, height: 300 });
    await resized({ width: 402, height: 301 });
    await resized({ width: 402, height: 340.5 });
    expect(page.bridge.argsOf('translate_resize')).toEqual([
      { width: 0, height: 0 }, { width: 401, height: 300 }, { width: 402, height: 341 },
    ]);
  });

  it.each([
    ['今日は良い天気', 'zh-CN', '中文'],
    ['こんにちは', 'ja-JP', '日本語'],
    ['안녕하세요', 'ko-KR', '한국어'],
    ['Bonjour', 'en-US', 'English'],
  ])('speaks %s in %s', async (text, language, pill) => {
    const page = await openPopup();
    const spoken = [];
    page.window.SpeechSynthesisUtterance = class {
      constructor(words) {
        this.text = words;
      }
    };
    page.window.speechSynthesis = {
      cancel: () => spoken.push('cancel'),
      getVoices: () => [{ lang: 'en-US', name: 'english' }, { lang: 'ja_JP', name: 'japanese' }],
      speak: (utterance) => spoken.push([utterance.text, utterance.lang, utterance.voice?.name ?? null]),
    };
    await page.request(text);
    expect(page.$('detectedLanguage').textContent).toBe(pill);
    await page.click(page.$('speakOriginalBtn'));
    const voice = { 'en-US': 'english', 'ja-JP': 'japanese' }[language] ?? null;
    expect(spoken).toEqual(['cancel', [text, language, voice]]);
  });

  it('follows the stored theme and its changes', async () => {
    const page = await openPopup({ storage: { 'larkspurnote-theme': 'dark' } });
    expect(page.document.documentElement.dataset.theme).toBe('dark');
    await page.storageFromOtherWindow('larkspurnote-theme', 'light');
    expect(page.document.documentElement.dataset.theme).toBe('light');
  });
});
