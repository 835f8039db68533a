// No page script awaits at its module's top level. The engine can spin for good on such a module when its window
// closes before the await settles, and as all the application's pages share one web process, every other window
// then stops answering too. Pages start up in a function they call instead.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { transformSync } from 'esbuild';
import { describe, expect, it } from 'vitest';

import { filesUnder } from './support/page-files.js';

const FRONTEND = fileURLToPath(new URL('../../frontend/', import.meta.url));
const INLINE_MODULE = /<script\s+type="module"\s*>([\s\S]*?)<\/script>/g;
// Pages that still await at the top level while they start; a window of theirs closed that early can hit the spin.
const NOT_YET_MOVED = [
  'public/preview/main.js',
  'public/settings/main.js',
  'public/user-guide/main.js',
];

// esbuild cannot turn a module that awaits at its top level into CommonJS, and says so.
function awaitsAtTopLevel(code) {
  try {
    transformSync(code, { format: 'cjs', loader: 'jsx', logLevel: 'silent' });
    return false;
  } catch (error) {
    if (error.errors?.some((found) => /^Top-level await/.test(found.text))) return true;
    throw error;
  }
}

// [name, code] of every inline module script and every script file of the pages.
function pageScripts() {
  const files = filesUnder([`${FRONTEND}public`, `${FRONTEND}src`], { pattern: /\.(html|js|jsx)$/, skip: ['locales'] });
  return files.concat(`${FRONTEND}index.html`).flatMap((file) => {
    const text = readFileSync(file, 'utf8');
    const name = file.slice(FRONTEND.length);
    if (!file.endsWith('.html')) return [[name, text]];
    return Array.from(text.matchAll(INLINE_MODULE), (found, index) => [`${name} module ${index + 1}`, found[1]]);
  });
}

describe('page start-up', () => {
  it('never awaits at a module top level', () => {
    const scripts = pageScripts();
    expect(scripts.map(([name]) => name)).toContain('public/screenshot-editor.html module 1');
    const awaiting = scripts.filter(([, code]) => awaitsAtTopLevel(code)).map(([name]) => name);
    expect(awaiting.sort()).toEqual(NOT_YET_MOVED);
  });

  it.each([
    ['const ready = await start();', true],
    ['for await (const part of parts) use(part);', true],
    ['let bytes; bytes = await import("./x.js");', true],
    ['async function start() { await load(); }\nstart();', false],
    ['const load = async () => (await fetch(url)).json();', false],
    ['import { a } from "./a.js";\na(import.meta.url);', false],
  ])('tells top-level await in %s', (code, awaits) => {
    expect(awaitsAtTopLevel(code)).toBe(awaits);
  });
});
