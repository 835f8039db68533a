// The Translation tab: prompt, language chips and the sign-in lock.
import { describe, expect, it } from 'vitest';
import { $, answers, change, cppDefaultPrompt, loadSettings, saves, TRANSLATION } from './support.js';
import { fail } from '../kit/page-loader.js';

// Each test loads a whole page into a fresh document, which takes a while on a busy machine.
describe('settings page, Translation tab', { timeout: 20000 }, () => {
  it('restores the built-in prompt with its reset button', async () => {
    const page = await loadSettings();
    $(page, '#resetPrompt').click();
    await page.settle();
    expect(saves(page).at(-1).translatePrompt).toBe(cppDefaultPrompt());
  });

  it('shows the built-in prompt, the same text the back end holds, when none is stored', async () => {
    const page = await loadSettings({ answers: { translate_get_settings: { ...TRANSLATION, prompt: '' } } });
    expect($(page, '#translatePrompt').value).toBe(cppDefaultPrompt());
  });

  it('refreshes the language chips on a change and keeps them when that fails', async () => {
    const page = await loadSettings({
      answers: { resolve_translate_languages: [{ first_name: 'German', second_name: 'English' }, { first_name: 'Thai', second_name: 'English' }, fail('x')] },
    });
    await change(page, $(page, '#firstLanguage'), 'th-TH');
    expect(page.bridge.argsOf('resolve_translate_languages').at(-1)).toEqual({ first: 'th-TH', second: 'auto' });
    expect($(page, '#firstLanguageChip').textContent).toBe('Thai');
    await change(page, $(page, '#secondLanguage'), 'ko-KR');
    expect([$(page, '#firstLanguageChip').textContent, $(page, '#secondLanguageChip').textContent]).toEqual(['Thai', 'English']);
    expect(saves(page).map((args) => [args.translateFirstLanguage, args.translateSecondLanguage])).toEqual([['th-TH', 'auto'], ['th-TH', 'ko-KR']]);
  });

  it('locks the translation area until the sign-in state unlocks it', async () => {
    const page = await loadSettings();
    const banner = $(page, '#translationLoginBanner');
    const area = $(page, '#translationArea');
    const locked = () => [banner.hidden, area.classList.contains('locked'), area.hasAttribute('inert')];
    // Nothing has reported a sign-in in this test.
    expect(locked()).toEqual([false, true, true]);
    expect(banner.textContent.replace(/\s+/g, ' ').trim()).toBe('Login required. Sign in above to enable translation.');
  });
});
