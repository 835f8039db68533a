#!/usr/bin/env node
// Packs a built front-end folder into the program: every file brotli-compressed into one blob that the generated
// C++ source links in with .incbin, plus the SHA-256 script hashes the content security policy admits.
// Plain Node, no npm packages, so it runs before (and without) anything else in frontend/ is installed.
//
// Usage: embed-assets.mjs --input DIR --cpp OUT.cpp --blob OUT.bin --function [NAMESPACE::]NAME
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';
import { brotliCompressSync, constants as zlib } from 'node:zlib';

// Replaced by a fresh random value in every page response; must match the run-time side.
export const STYLE_NONCE_PLACEHOLDER = '__LK_STYLE_NONCE__';

// The policy source for one piece of script text: "'sha256-" + standard Base64 of the digest + "'".
export function scriptHash(bytes) {
  return `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
}

// Parses the attributes of an opening tag from `from` (just after its name); returns the lower-cased attribute
// names and the index just past the closing '>' (or the end of the text when the tag never closes).
function parseTagAttributes(html, from) {
  const names = [];
  let i = from;
  while (i < html.length) {
    const c = html[i];
    if (c === '>') return { names, end: i + 1 };
    if (/[\s/]/.test(c)) { i++; continue; }
    const name = /^[^\s/>=]+/.exec(html.slice(i, i + 256))[0];
    names.push(name.toLowerCase());
    i += name.length;
    while (/\s/.test(html[i] ?? '')) i++;
    if (html[i] !== '=') continue;
    i++;
    while (/\s/.test(html[i] ?? '')) i++;
    const quote = html[i];
    if (quote === '"' || quote === "'") {
      const close = html.indexOf(quote, i + 1);
      i = close < 0 ? html.length : close + 1;
    } else {
      while (i < html.length && !/[\s>]/.test(html[i])) i++;
    }
  }
  return { names, end: html.length };
}

// Index of the closing tag `</name` (any case) at or after `from`, or the end of the text.
function closingTagIndex(html, name, from) {
  const pattern = new RegExp(`</${name}[\\s/>]`, 'gi');
  pattern.lastIndex = from;
  const match = pattern.exec(html);
  return match ? match.index : html.length;
}

// Reads an HTML page given as a binary string (one character per byte, so text maps to the exact bytes).
// Returns the text of every inline script element (no src attribute, classic or module) in document order, exactly
// as written between the tags, and the page with the style-nonce placeholder on every style element lacking a nonce.
export function processHtml(html) {
  const scripts = [];
  let out = '';
  let copied = 0;
  let i = 0;
  const opening = /<(!--|script(?=[\s/>])|style(?=[\s/>]))/gi;
  for (;;) {
    opening.lastIndex = i;
    const match = opening.exec(html);
    if (!match) break;
    const what = match[1].toLowerCase();
    if (what === '!--') {
      const end = html.indexOf('-->', match.index + 4);
      i = end < 0 ? html.length : end + 3;
      continue;
    }
    const afterName = match.index + 1 + what.length;
    const { names, end } = parseTagAttributes(html, afterName);
    const close = closingTagIndex(html, what, end);
    if (what === 'script' && !names.includes('src')) scripts.push(html.slice(end, close));
    if (what === 'style' && !names.includes('nonce')) {
      out += html.slice(copied, afterName) + ` nonce="${STYLE_NONCE_PLACEHOLDER}"`;
      copied = afterName;
    }
    i = close;
  }
  return { html: out + html.slice(copied), scripts };
}

function listFiles(root, dir = root) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = join(dir, entry.name);
    return entry.isDirectory() ? listFiles(root, full) : [full];
  });
}

// Already-compressed pictures gain next to nothing from the slowest setting; text gets the best ratio.
function compress(bytes, key) {
  const quality = /\.(png|jpe?g|webp|gif|woff2?)$/i.test(key) ? 5 : zlib.BROTLI_MAX_QUALITY;
  return brotliCompressSync(bytes, {
    params: { [zlib.BROTLI_PARAM_QUALITY]: quality, [zlib.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  });
}

// Every file under `root` keyed by its path from the root ("/" first and between folders), sorted by the keys'
// bytes, with its stored (compressed) bytes and its script hashes.
export function buildTable(root) {
  const entries = listFiles(root).map((full) => {
    const key = '/' + relative(root, full).split(sep).join('/');
    let bytes = readFileSync(full);
    let inlineScripts = null;
    if (key.endsWith('.html')) {
      const page = processHtml(bytes.toString('latin1'));
      bytes = Buffer.from(page.html, 'latin1');
      inlineScripts = page.scripts.map((text) => scriptHash(Buffer.from(text, 'latin1')));
    }
    return { key, plainSize: bytes.length, stored: compress(bytes, key), inlineScripts,
             fileHash: key.endsWith('.js') ? scriptHash(bytes) : null };
  });
  entries.sort((a, b) => Buffer.compare(Buffer.from(a.key), Buffer.from(b.key)));
  return entries;
}

const cString = (text) => JSON.stringify(text);

export function generateSource(entries, { blobPath, qualifiedFunction }) {
  const parts = qualifiedFunction.split('::');
  const functionName = parts.pop();
  const namespace = parts.join('::');
  const symbol = `lk_embedded_blob_${qualifiedFunction.replace(/\W/g, '_')}`;
  let offset = 0;
  const assetRows = entries.map((e) => {
    const row = `    AssetEntry{${cString(e.key)}, ${offset}, ${e.stored.length}, ${e.plainSize}},`;
    offset += e.stored.length;
    return row;
  });
  const globalRows = entries.filter((e) => e.fileHash).map((e) => `    ScriptHash{${cString(e.fileHash)}},`);
  const pageHashRows = [];
  const pageRows = entries.filter((e) => e.inlineScripts).map((e) => {
    const row = `    PageHashes{${cString(e.key)}, ${pageHashRows.length}, ${e.inlineScripts.length}},`;
    pageHashRows.push(...e.inlineScripts.map((h) => `    ScriptHash{${cString(h)}},`));
    return row;
  });
  const digest = createHash('sha256');
  for (const e of entries) digest.update(e.stored);
  const array = (type, name, rows) =>
    `constexpr std::array<${type}, ${rows.length}> ${name}{{\n${rows.join('\n')}\n}};`;
  const gasPath = blobPath.replace(/\\/g, '\\\\').replace(/"/g, '\\"');
  const asm = [`.pushsection .rodata.${symbol},"a",@progbits`, '.balign 16', `${symbol}:`, `.incbin "${gasPath}"`,
               '.byte 0', '.popsection'].map((line) => `        ${cString(line + '\n')}`).join('\n');
  return `// Generated by embed-assets.mjs; do not edit. Blob SHA-256: ${digest.digest('hex')}
#include "pages/assets.hpp"

#include <array>

// The compressed files, one after another; a trailing byte keeps the symbol valid for an empty table.
__asm__(
${asm});
extern "C" const unsigned char ${symbol}[];

${namespace ? `namespace ${namespace} {\n` : ''}
namespace {

using larkspurnote::AssetEntry;
using larkspurnote::PageHashes;
using larkspurnote::ScriptHash;

${array('AssetEntry', 'kAssets', assetRows)}
${array('ScriptHash', 'kGlobalHashes', globalRows)}
${array('ScriptHash', 'kPageHashList', pageHashRows)}
${array('PageHashes', 'kPages', pageRows)}

constexpr larkspurnote::EmbeddedAssetTable kTable{${symbol}, kAssets, kGlobalHashes, kPageHashList, kPages};

}  // namespace

const larkspurnote::EmbeddedAssetTable& ${functionName}() { return kTable; }
${namespace ? `\n}  // namespace ${namespace}\n` : ''}`;
}

// Writes through a temporary file so an interrupted build never leaves half a source behind.
function writeAtomically(path, data) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(`${path}.tmp`, data);
  renameSync(`${path}.tmp`, path);
}

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!['input', 'cpp', 'blob', 'function'].includes(name) || argv[i + 1] === undefined) {
      throw new Error(`unknown or incomplete option ${argv[i]}`);
    }
    options[name] = argv[i + 1];
  }
  for (const name of ['input', 'cpp', 'blob', 'function']) {
    if (!options[name]) throw new Error(`missing --${name}`);
  }
  return options;
}

function main() {
  const options = parseArguments(process.argv.slice(2));
  const entries = buildTable(resolve(options.input));
  const blobPath = resolve(options.blob);
  writeAtomically(blobPath, Buffer.concat(entries.map((e) => e.stored)));
  writeAtomically(resolve(options.cpp), generateSource(entries, { blobPath, qualifiedFunction: options.function }));
}

if (process.argv[1] && import.meta.url === pathToFileURL(resolve(process.argv[1])).href) {
  try {
    main();
  } catch (error) {
    console.error(`embed-assets: ${error.message}`);
    process.exit(1);
  }
}
