// Every interface-text key the pages use has an en-US text.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { test } from 'vitest';

import { keysUsedIn, pageFiles, unknownKeys } from './page-text-keys.js';

const root = fileURLToPath(new URL('../../', import.meta.url));
const english = JSON.parse(readFileSync(new URL('../../frontend/public/locales/en-US.json', import.meta.url), 'utf8'));

test('every key the pages use has an en-US text', () => {
  const files = [`${root}frontend/index.html`, ...pageFiles([`${root}frontend/public`, `${root}frontend/src`])];
  assert.ok(files.some((file) => file.endsWith('i18n.js')), 'the page folders were not scanned');
  assert.deepEqual(unknownKeys(files, english, root), []);
});

test('a page using keys without a text fails the scan', () => {
  const fixture = fileURLToPath(new URL('./fixtures/unknown-text-keys.html', import.meta.url));
  assert.deepEqual(keysUsedIn(readFileSync(fixture, 'utf8')).sort(), [
    'common.close', 'common.noSuchLabel', 'panel.footer.clipCount', 'panel.footer.lostCount',
    'settingsWindow.noSuchText', 'settingsWindow.title', 'tray.quit',
    'userGuide.gettingStarted.lostBody', 'userGuide.gettingStarted.openBody',
  ]);
  assert.deepEqual(unknownKeys([fixture], english, root).map((line) => line.split(': ')[1]).sort(), [
    'common.noSuchLabel', 'panel.footer.lostCount', 'settingsWindow.noSuchText', 'userGuide.gettingStarted.lostBody',
  ]);
});
