import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';
import { afterEach, describe, expect, it } from 'vitest';
import {
  STYLE_NONCE_PLACEHOLDER, buildTable, processHtml, scriptHash,
} from '../../frontend/tools/embed-assets.mjs';

const NONCE = `nonce="${STYLE_NONCE_PLACEHOLDER}"`;

describe('inline scripts of a page', () => {
  it.each([
    ['classic and module, in document order, exactly as written',
      '<script>a();</script>\n<script type="module">\r\n  import x from "./x.js";\n</script>',
      ['a();', '\r\n  import x from "./x.js";\n']],
    ['script files are not inline scripts, even with a body', '<script src="./log.js"></script><script src=x.js>y</script>', []],
    ['tag names in any case', '<SCRIPT>one()</SCRIPT><Script type="module">two()</sCrIpT >', ['one()', 'two()']],
    ['a > inside a quoted attribute does not end the tag', '<script data-x="a>b" data-y=\'c>d\'>x()</script>', ['x()']],
    ['an attribute merely containing "src" is no src', '<script data-src="x.js">z()</script>', ['z()']],
    ['commented-out scripts do not run, so are not listed', '<!-- <script>old()</script> --><script>new()</script>', ['new()']],
    ['similar tag names are not scripts', '<scripts>no</scripts><script-x>no</script-x>', []],
    ['an empty inline script still counts', '<script></script>', ['']],
    ['markup inside a script is script text', '<script>"</p><style>"</script>', ['"</p><style>"']],
  ])('%s', (_, html, scripts) => {
    expect(processHtml(html).scripts).toEqual(scripts);
  });
});

describe('style elements of a page', () => {
  it.each([
    ['gets the nonce placeholder', '<style>.a{}</style>', `<style ${NONCE}>.a{}</style>`],
    ['keeps its attributes', '<STYLE media="screen">.a{}</STYLE>', `<STYLE ${NONCE} media="screen">.a{}</STYLE>`],
    ['keeps a nonce it already has', `<style ${NONCE}>.a{}</style>`, `<style ${NONCE}>.a{}</style>`],
    ['every one of them', '<style></style><style></style>', `<style ${NONCE}></style><style ${NONCE}></style>`],
    ['not inside a script', '<script>s = "<style>";</script>', '<script>s = "<style>";</script>'],
    ['not inside a comment', '<!-- <style></style> -->', '<!-- <style></style> -->'],
  ])('%s', (_, html, processed) => {
    expect(processHtml(html).html).toBe(processed);
  });
});

describe('script hashes', () => {
  it('match the reference value and openssl', () => {
    const text = "alert('Hello, world.');";
    const viaOpenssl = execFileSync('sh', ['-c', 'openssl dgst -sha256 -binary | openssl base64'], { input: text })
      .toString().trim();
    expect(scriptHash(Buffer.from(text))).toBe("'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
    expect(scriptHash(Buffer.from(text))).toBe(`'sha256-${viaOpenssl}'`);
  });

  it('cover the exact bytes, whatever their encoding', () => {
    const latin1 = Buffer.from([0x3c, 0x73, 0x63, 0x72, 0x69, 0x70, 0x74, 0x3e, 0xe9, 0xff, 0x3c, 0x2f, 0x73, 0x63,
      0x72, 0x69, 0x70, 0x74, 0x3e]);  // <script>\xe9\xff</script>, not valid UTF-8
    const [text] = processHtml(latin1.toString('latin1')).scripts;
    expect(Buffer.from(text, 'latin1')).toEqual(Buffer.from([0xe9, 0xff]));
  });
});

describe('table of a folder', () => {
  let root;
  afterEach(() => rmSync(root, { recursive: true, force: true }));

  it('keys every file from the root, sorted, stored brotli-compressed, with its hashes', () => {
    root = mkdtempSync(join(tmpdir(), 'embed-assets-'));
    mkdirSync(join(root, 'locales'));
    mkdirSync(join(root, 'assets'));
    const files = {
      'page.html': '<style>.a{}</style><script src="./a.js"></script><script>one()</script><script>two()</script>',
      'assets/a.js': 'export const a = 1;\n',
      'locales/en-US.json': '{"k": "v"}\n',
      'Z.css': '.z{}',
    };
    for (const [name, text] of Object.entries(files)) writeFileSync(join(root, name), text);

    const table = buildTable(root);
    expect(table.map((e) => e.key)).toEqual(['/Z.css', '/assets/a.js', '/locales/en-US.json', '/page.html']);
    const byKey = Object.fromEntries(table.map((e) => [e.key, e]));
    expect(brotliDecompressSync(byKey['/locales/en-US.json'].stored).toString()).toBe(files['locales/en-US.json']);
    expect(brotliDecompressSync(byKey['/page.html'].stored).toString())
      .toBe(files['page.html'].replace('<style>', `<style ${NONCE}>`));
    expect(byKey['/assets/a.js'].fileHash).toBe(scriptHash(Buffer.from(files['assets/a.js'])));
    expect(byKey['/page.html'].inlineScripts).toEqual([scriptHash(Buffer.from('one()')), scriptHash(Buffer.from('two()'))]);
    expect(byKey['/Z.css'].fileHash).toBeNull();
    expect(byKey['/Z.css'].inlineScripts).toBeNull();
  });
});
