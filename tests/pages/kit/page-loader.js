// Loads one of the plain HTML pages into a jsdom document the way the webview runs it: the bridge double as
// `window.fw`, local storage, language and platform seeded, the locale files served to `fetch`, the page's scripts
// run in document order (classic scripts first, as the parser meets them, then module scripts, which are
// deferred) with every module import reaching the real files, page timers on the test's fake clock, and
// stand-ins for what jsdom lacks. Needs Node's `--experimental-vm-modules` (set in the Vitest configuration).
import { JSDOM, VirtualConsole } from 'jsdom';
import { existsSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { format } from 'node:util';
import vm from 'node:vm';
import { onTestFinished, vi } from 'vitest';

import { createBridgeDouble } from './bridge-double.js';
import {
  installCanvas,
  installImages,
  installIntersectionObservers,
  installMatchMedia,
  installObjectUrls,
  installResizeObservers,
  installScrolling,
} from './stand-ins.js';

export { fail, ok, pending } from './bridge-double.js';

// The pages exactly as the build copies them into the program.
export const PUBLIC_DIR = fileURLToPath(new URL('../../../frontend/public/', import.meta.url));
// jsdom keeps local storage only for http(s) origins; the app's own pages come from app://localhost.
const ORIGIN = 'http://localhost';
const LINUX_AGENT = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';
const FAKED_TIMERS = ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'];

// The file behind a page path, looked up in each root in turn; never outside a root.
function fileFor(roots, urlPath) {
  const relative = decodeURIComponent(urlPath).replace(/^\/+/, '');
  for (const root of roots) {
    const file = path.resolve(root, relative);
    if (!file.startsWith(path.resolve(root) + path.sep)) continue;
    if (existsSync(file) && statSync(file).isFile()) return file;
  }
  return null;
}

function consoleText(args) {
  return format(...args.map((arg) => (arg instanceof Object && 'stack' in arg && 'message' in arg ? `${arg.name}: ${arg.message}` : arg)));
}

// A page's timers, animation frames and clock read from the test's clock at call time, so vi's fake timers drive
// them.
function routeTimers(window) {
  for (const name of ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval']) {
    window[name] = (...args) => globalThis[name](...args);
  }
  window.requestAnimationFrame = (callback) => globalThis.setTimeout(() => callback(window.performance.now()), 16);
  window.cancelAnimationFrame = (id) => globalThis.clearTimeout(id);
  window.Date.now = () => globalThis.Date.now();
}

// jsdom announces DOMContentLoaded and load as soon as it has parsed; the webview does so after the deferred
// module scripts. jsdom's own (trusted) ones are dropped and the loader sends both once the scripts have run.
function holdLoadEvents(window) {
  const drop = (event) => {
    if (event.isTrusted) event.stopImmediatePropagation();
  };
  window.addEventListener('DOMContentLoaded', drop, true);
  window.addEventListener('load', drop, true);
  return () => {
    window.document.dispatchEvent(new window.Event('DOMContentLoaded', { bubbles: true }));
    window.dispatchEvent(new window.Event('load'));
  };
}

function serveFetch(window, { roots, locales, assetFiles, fetched }) {
  const respond = (status, body) => ({
    ok: status >= 200 && status < 300,
    status,
    text: () => window.Promise.resolve(String(body)),
    json: () => new window.Promise((resolve) => resolve(window.JSON.parse(String(body)))),
    blob: () => window.Promise.resolve(new window.Blob([body])),
  });
  window.fetch = (input) => {
    const url = new URL(String(input?.url ?? input), window.location.href);
    // The asset protocol serves the test's files by their absolute path and refuses every other one.
    if (url.protocol === 'asset:') {
      const file = decodeURIComponent(url.pathname.replace(/^\//, ''));
      fetched.push(url.href);
      return window.Promise.resolve(Object.hasOwn(assetFiles, file) ? respond(200, assetFiles[file]) : respond(403, ''));
    }
    fetched.push(url.pathname);
    if (url.origin !== ORIGIN) return window.Promise.reject(new window.TypeError('Load failed'));
    const file = url.pathname.startsWith('/locales/')
      ? fileFor([locales], url.pathname.slice('/locales'.length))
      : fileFor(roots, url.pathname);
    return window.Promise.resolve(file ? respond(200, readFileSync(file, 'utf8')) : respond(404, ''));
  };
}

// Options:
//   roots      folders the page and its files are read from, in order (default: frontend/public)
//   locales    folder the locale files are served from (default: the locales of frontend/public)
//   label      the window label the bridge reports (default: the page name)
//   answers    { command: answer or [answers] } for the bridge double (ok(v), fail(text), pending(), or a value)
//   assetFiles { absolute path: text or bytes } the asset protocol serves (every other path is refused)
//   storage    local storage entries before the page loads
//   language, platform, userAgent   what the page's navigator says (default: en-US on Linux)
//   media      { query: true } for media queries that match at load
export async function loadPage(page, options = {}) {
  const {
    roots = [PUBLIC_DIR],
    locales = path.join(PUBLIC_DIR, 'locales'),
    label = path.basename(page, '.html'),
    answers = {},
    assetFiles = {},
    storage = {},
    language = 'en-US',
    platform = 'Linux x86_64',
    userAgent = LINUX_AGENT,
    media = {},
  } = options;
  const pageFile = fileFor(roots, page);
  if (!pageFile) throw new Error(`no page ${page} in ${roots.join(', ')}`);

  const consoleLines = [];
  const errors = [];
  let navigations = 0;
  const virtualConsole = new VirtualConsole();
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    virtualConsole.on(level, (...args) => consoleLines.push({ level, args, text: consoleText(args) }));
  }
  virtualConsole.on('jsdomError', (error) => {
    // jsdom cannot load another document; a reload is a navigation the test can count.
    if (/^Not implemented: navigation\b/.test(error.message)) navigations += 1;
    else errors.push(error);
  });

  vi.useFakeTimers({ toFake: FAKED_TIMERS });
  let parts = {};
  const fetched = [];
  const dom = new JSDOM(readFileSync(pageFile, 'utf8'), {
    url: `${ORIGIN}/${page.replace(/^\/+/, '')}`,
    runScripts: 'outside-only',
    pretendToBeVisual: true,
    virtualConsole,
    beforeParse(window) {
      for (const [name, value] of Object.entries({ language, languages: [language], platform, userAgent })) {
        Object.defineProperty(window.navigator, name, { value, configurable: true });
      }
      for (const [key, value] of Object.entries(storage)) window.localStorage.setItem(key, value);
      routeTimers(window);
      serveFetch(window, { roots, locales, assetFiles, fetched });
      parts = {
        bridge: createBridgeDouble({ window, label, answers }),
        observers: installIntersectionObservers(window),
        resizeObservers: installResizeObservers(window),
        media: installMatchMedia(window, media),
        scrolls: installScrolling(window),
        canvas: installCanvas(window),
        images: installImages(window),
        objectUrls: installObjectUrls(window),
        releaseLoadEvents: holdLoadEvents(window),
      };
    },
  });
  const { window } = dom;
  const context = dom.getInternalVMContext();
  onTestFinished(() => {
    window.close();
    vi.useRealTimers();
  });

  const reportError = (error) => {
    errors.push(error);
    window.dispatchEvent(new window.ErrorEvent('error', { error, message: String(error?.message ?? error) }));
  };
  const readScript = (url) => {
    const file = fileFor(roots, new URL(url).pathname);
    if (!file) throw new Error(`the page asked for ${url}, which is not in ${roots.join(', ')}`);
    return readFileSync(file, 'utf8');
  };

  const modules = new Map();
  const moduleAt = (url, text) => {
    if (!modules.has(url)) {
      modules.set(
        url,
        new vm.SourceTextModule(text ?? readScript(url), {
          context,
          identifier: url,
          initializeImportMeta: (meta) => {
            meta.url = url;
          },
          importModuleDynamically: (specifier, referrer) => importDynamically(specifier, referrer.identifier),
        })
      );
    }
    return modules.get(url);
  };
  // import() from a module or from a classic script: the module, linked and run, as the engine hands it back.
  const importDynamically = async (specifier, base) => {
    const module = moduleAt(new URL(specifier, base).href);
    await module.link(link);
    await module.evaluate();
    return module;
  };
  const link = (specifier, referrer) => {
    if (!/^(\.{0,2}\/)/.test(specifier)) throw new Error(`the page imports ${specifier}, which no page can resolve`);
    return moduleAt(new URL(specifier, referrer.identifier).href);
  };

  const scripts = Array.from(window.document.querySelectorAll('script'));
  const isModule = (script) => script.type === 'module';
  for (const script of scripts.filter((s) => !isModule(s))) {
    const url = script.src ? new URL(script.getAttribute('src'), window.location.href).href : window.location.href;
    try {
      new vm.Script(script.src ? readScript(url) : script.text, {
        filename: url,
        importModuleDynamically: (specifier) => importDynamically(specifier, url),
      }).runInContext(context);
    } catch (error) {
      reportError(error);
    }
  }
  let inline = 0;
  for (const script of scripts.filter(isModule)) {
    const url = script.src
      ? new URL(script.getAttribute('src'), window.location.href).href
      : `${window.location.href}#inline-module-${++inline}`;
    try {
      const module = moduleAt(url, script.src ? undefined : script.text);
      await module.link(link);
      // A module with top-level await finishes later; the page goes on meanwhile, as in the webview.
      module.evaluate().catch(reportError);
    } catch (error) {
      reportError(error);
    }
  }
  parts.releaseLoadEvents();

  const settle = async () => {
    for (let turn = 0; turn < 10; turn++) await new Promise((resolve) => setImmediate(resolve));
  };
  await settle();

  return {
    window,
    document: window.document,
    bridge: parts.bridge,
    console: consoleLines,
    errors,
    fetched,
    get navigations() {
      return navigations;
    },
    scrolls: parts.scrolls,
    intersect: parts.observers.intersect,
    observers: parts.observers.observers,
    // Tells the page's resize observers that an element changed its size.
    resize: parts.resizeObservers.resize,
    media: parts.media,
    canvas: parts.canvas,
    images: parts.images,
    objectUrls: parts.objectUrls,
    // Lets every answer, fetch and promise the page is waiting for go through.
    settle,
    // Moves the fake clock on and lets what it woke up finish.
    async advance(ms) {
      await vi.advanceTimersByTimeAsync(ms);
      await settle();
    },
    // Another window of the app changed local storage: the value is stored and this page hears the storage event.
    async storageFromOtherWindow(key, newValue) {
      const oldValue = window.localStorage.getItem(key);
      if (newValue === null) window.localStorage.removeItem(key);
      else window.localStorage.setItem(key, newValue);
      window.dispatchEvent(
        new window.StorageEvent('storage', { key, oldValue, newValue, url: window.location.href, storageArea: window.localStorage })
      );
      await settle();
    },
    // Runs a classic script in the page and returns its value.
    run: (code) => new vm.Script(code).runInContext(context),
  };
}
