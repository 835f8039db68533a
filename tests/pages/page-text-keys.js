// The interface-text keys a page uses: data-i18n, data-i18n-html and data-i18n-attr marks in its markup, and
// literal keys passed to t() in its scripts. Keys built at run time cannot be seen here.
import { readFileSync } from 'node:fs';
import { relative } from 'node:path';

import { filesUnder } from './support/page-files.js';

const MARK = /data-i18n(?:-html)?\s*=\s*(["'])(.*?)\1/g;
const ATTRIBUTE_MARK = /data-i18n-attr\s*=\s*(["'])(.*?)\1/g;
const LITERAL_CALL = /(?<![\w$])t\(\s*(["'`])([A-Za-z0-9_.]+)\1\s*[,)]/g;

export function keysUsedIn(source) {
  const keys = [];
  for (const [, , key] of source.matchAll(MARK)) keys.push(key.trim());
  for (const [, , list] of source.matchAll(ATTRIBUTE_MARK)) {
    for (const pair of list.split(',')) {
      const colon = pair.indexOf(':');
      if (colon >= 1) keys.push(pair.slice(colon + 1).trim());
    }
  }
  for (const [, , key] of source.matchAll(LITERAL_CALL)) keys.push(key);
  return keys;
}

function textAt(bundle, key) {
  const value = key.split('.').reduce((node, name) => (node && typeof node === 'object' ? node[name] : undefined), bundle);
  return typeof value === 'string' ? value : undefined;
}

// A key names a text, or a plural pair that t() picks from by count.
export function hasText(bundle, key) {
  return textAt(bundle, key) !== undefined
    || (textAt(bundle, `${key}_one`) !== undefined && textAt(bundle, `${key}_other`) !== undefined);
}

// Page files under the given folders (recursively), skipping dependencies and the locale files themselves.
export function pageFiles(folders) {
  return filesUnder(folders, { pattern: /\.(html|js|jsx|mjs)$/, skip: ['locales'] });
}

// Every used key without an en-US text, as "file: key".
export function unknownKeys(files, bundle, root) {
  return files.flatMap((file) => keysUsedIn(readFileSync(file, 'utf8'))
    .filter((key) => !hasText(bundle, key))
    .map((key) => `${relative(root, file)}: ${key}`));
}
