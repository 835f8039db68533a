// The settings page as a whole: its files, the load sequence with its logged steps, the language it shows from
// the first paint, and what it does when commands are missing.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

import { PUBLIC_DIR, fail, loadPage, ok, pending } from '../kit/page-loader.js';
import { answerOf, argsOf, contractCommands } from '../support/account-contracts.js';
import * as account from './account-support.js';
import { $, answers, capture, change, initDone, loadSettings, saves, STORED, STORED_PAYLOAD, TRANSLATION } from './support.js';

const GERMAN = JSON.parse(readFileSync(`${PUBLIC_DIR}/locales/de-DE.json`, 'utf8'));

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('settings page', { timeout: 20000 }, () => {
  it('is markup with the theme sheet, log.js, one classic inline script and its module, and no inline handlers', () => {
    const html = readFileSync(`${PUBLIC_DIR}/settings.html`, 'utf8');
    const scripts = Array.from(html.matchAll(/<script([^>]*)>/g), ([, attributes]) => attributes.trim());
    expect(scripts).toEqual(['src="./log.js"', '', 'type="module" src="./settings/main.js"']);
    expect(html.match(/<style[\s>]/g)).toHaveLength(1);
    expect(html).toMatch(/<link rel="stylesheet" href="\.\/theme\.css">/);
    expect(html).toMatch(/<html [^>]*data-texts-pending/);
    expect(html).not.toMatch(/\son[a-z]+\s*=/i);
    expect(readFileSync(`${PUBLIC_DIR}/settings/main.js`, 'utf8')).toMatch(/from '\.\.\/i18n\.js';/);
  });

  it('loads every control in order and logs each step', async () => {
    const page = await loadSettings({ storage: { 'larkspurnote-theme': 'dark' } });
    expect(page.errors).toEqual([]);
    expect(page.bridge.argsOf('record_frontend_log').map((args) => [args.level, args.target, args.message])).toEqual(
      ['api ready', 'get_settings:1 start', 'get_settings:1 done', 'get_settings:2 start', 'get_settings:2 done',
        'translate_get_models start', 'translate_get_models done', 'translate_get_settings start',
        'translate_get_settings done', 'autostart:is_enabled start', 'autostart:is_enabled done', 'init complete',
      ].map((message) => ['info', 'settings.init', message])
    );
    const options = (select) => Array.from($(page, select).options, (option) => [option.value, option.textContent]);
    expect(options('#languageSelect').slice(0, 3)).toEqual([['system', 'System default'], ['en-US', 'English'], ['zh-CN', '简体中文']]);
    expect(options('#languageSelect')).toHaveLength(20);
    expect($(page, '#languageSelect').value).toBe('system');
    expect(options('#translateModel')).toEqual([['half', 'Half  ·  0.5x'], ['one', 'One  ·  1x'], ['big', 'Big  ·  2x']]);
    expect($(page, '#translateModel').value).toBe('one');
    expect(options('#firstLanguage')[0]).toEqual(['auto', 'Auto']);
    expect([$(page, '#firstLanguage').value, $(page, '#secondLanguage').value]).toEqual(['de-DE', 'auto']);
    expect(page.bridge.argsOf('resolve_translate_languages')).toEqual([{ first: 'de-DE', second: 'auto' }]);
    expect([$(page, '#firstLanguageChip').textContent, $(page, '#secondLanguageChip').textContent]).toEqual(['German', 'English']);
    expect($(page, '#maxClips').value).toBe('500');
    expect($(page, '#ignoredApps').value).toBe('KeePassXC, Bitwarden');
    expect($(page, '#fontSizeLabel').textContent).toBe('Clip Text Size (14px)');
    expect(['launchAtLogin', 'trayOnly', 'showOnCopy'].map((id) => $(page, `#${id}`).getAttribute('aria-checked'))).toEqual(['false', 'true', 'false']);
    const shown = (name) => [$(page, `#hotkey-${name}`).textContent, $(page, `#hotkey-${name}`).classList.contains('disabled')];
    expect(shown('panel')).toEqual(['Shift + Ctrl + V', false]);
    expect(shown('recording')).toEqual(['Disabled', true]);
    expect(shown('translateSelection')).toEqual(['Ctrl + Alt + T', false]);
    expect(page.document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect($(page, '#appVersion').textContent).toBe('Larkspurnote');
    expect(saves(page)).toEqual([]);
  });

  it('stays hidden until the settings name its language, then shows itself in that language', async () => {
    const page = await loadPage('settings.html', { answers: answers({ get_settings: [pending(), ok(STORED)] }) });
    const root = page.document.documentElement;
    expect(root.hasAttribute('data-texts-pending')).toBe(true);
    page.bridge.pending('get_settings')[0].resolve({ ...STORED, language: 'de-DE' });
    for (let turn = 0; turn < 20 && !initDone(page); turn++) await page.settle();
    expect([root.hasAttribute('data-texts-pending'), root.lang, root.dir]).toEqual([false, 'de-DE', 'ltr']);
    expect($(page, '#tab-general').textContent).toBe(GERMAN.settingsWindow.nav.general);
    expect($(page, '#languageSelect').value).toBe('de-DE');
    expect(page.fetched.filter((path) => path.startsWith('/locales/'))).toEqual(['/locales/de-DE.json', '/locales/en-US.json']);
  });

  it.each([
    ['system', 'ar-EG', 'ar-EG', 'rtl'],
    ['', 'ja', 'ja-JP', 'ltr'],
  ])('with the language %j follows the webview language %s', async (language, webview, locale, dir) => {
    const page = await loadSettings({ answers: { get_settings: { ...STORED, language } }, language: webview, storage: { 'larkspurnote-locale': 'de-DE' } });
    expect([page.document.documentElement.lang, page.document.documentElement.dir]).toEqual([locale, dir]);
    expect($(page, '#languageSelect').value).toBe('system');
  });

  it('shows itself in the stored language when the settings do not answer in time', async () => {
    const page = await loadPage('settings.html', {
      answers: answers({ get_settings: pending() }), storage: { 'larkspurnote-locale': 'de-DE' },
    });
    await page.advance(2900);
    expect(page.document.documentElement.hasAttribute('data-texts-pending')).toBe(true);
    await page.advance(100);
    expect(page.document.documentElement.hasAttribute('data-texts-pending')).toBe(false);
    expect($(page, '#tab-general').textContent).toBe(GERMAN.settingsWindow.nav.general);
    expect($(page, '#languageSelect').value).toBe('de-DE');
  });

  it('starts over when the application switches to another language, once', async () => {
    const page = await loadSettings();
    expect(page.bridge.listening('language-changed')).toBe(true);
    page.bridge.emit('language-changed', 'en-US');
    page.bridge.emit('language-changed', 'system');
    await page.settle();
    expect(page.navigations).toBe(0);
    page.bridge.emit('language-changed', 'he-IL');
    page.bridge.emit('language-changed', 'ja-JP');
    await page.settle();
    expect(page.navigations).toBe(1);
  });

  it('saves nothing before the load sequence ends', async () => {
    const page = await loadSettings({ answers: { translate_get_settings: pending() } });
    expect(initDone(page)).toBe(false);
    await change(page, $(page, '#ignoredApps'), 'a, b');
    await change(page, $(page, '#maxClips'), '2000');
    $(page, '#trayOnly').click();
    $(page, '#launchAtLogin').click();
    await capture(page, 'panel', [{ key: 'x', ctrlKey: true }]);
    await page.settle();
    expect(saves(page)).toEqual([]);

    page.bridge.pending('translate_get_settings')[0].resolve(TRANSLATION);
    for (let turn = 0; turn < 10 && !initDone(page); turn++) await page.settle();
    expect(saves(page)).toEqual([]);
    await change(page, $(page, '#ignoredApps'), ' a , ,b ');
    expect(saves(page)).toEqual([{ ...STORED_PAYLOAD, ignoredApps: ['a', 'b'] }]);
  });

  it('takes the language from local storage when the first read fails', async () => {
    const page = await loadSettings({ answers: { get_settings: [fail('x'), ok(STORED)] }, storage: { 'larkspurnote-locale': 'fr-FR' } });
    expect($(page, '#languageSelect').value).toBe('fr-FR');
  });
});

describe('settings page with account and update commands not built', { timeout: 20000 }, () => {
  it('loads, shows each card failing in its own way and stays usable', async () => {
    const page = await account.loadSettings({ get_auth_status: answerOf('get_auth_status', 'not_built'), get_sync_status: answerOf('get_sync_status', 'not_built'), get_update_status: answerOf('get_update_status', 'not_built') });
    expect(account.translationLocked(page)).toBe(true);
    expect(account.shown(account.$(page, 'loginOptions'))).toBe(true);
    expect(account.$(page, 'updateCard').dataset.state).toBe('idle');

    await account.click(page, page.document.querySelector('#loginOptions button'));
    expect(account.text(page, 'loginStatus')).toBe('Error: not implemented: auth_login');
    await account.click(page, 'updateAction');
    await account.click(page, 'sendDiagnosticsLink');
    await account.click(page, 'diagnosticsSend');
    expect(account.text(page, 'diagnosticsStatus')).toBe('Failed');
    await page.advance(6000);
    expect(page.errors).toEqual([]);
    expect(page.bridge.argsOf('record_frontend_crash')).toEqual([]);
    // Every command the tabs called is one of the recorded contracts, called with its recorded arguments.
    const recorded = new Set(contractCommands());
    for (const call of page.bridge.calls.filter((c) => recorded.has(c.command))) {
      expect(Object.keys(call.args).sort()).toEqual(Object.keys(argsOf(call.command, 'not_built') ?? {}).sort());
    }
  });
});
