import { describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const source = readFileSync(fileURLToPath(new URL('../../frontend/public/log.js', import.meta.url)), 'utf8');

// A fresh page: the script runs in its own global with a recording console, bridge and event target.
function loadPage({ bridge = true, invokeResult } = {}) {
  const calls = [];
  const lines = [];
  const listeners = {};
  const window = {
    console: Object.fromEntries(
      ['debug', 'info', 'warn', 'error', 'log'].map((channel) => [channel, (text) => lines.push([channel, text])])
    ),
    addEventListener: (type, handler) => {
      listeners[type] = handler;
    },
  };
  if (bridge) {
    window.fw = {
      invoke: vi.fn((command, args) => {
        calls.push([command, args]);
        return invokeResult ?? Promise.resolve(null);
      }),
    };
  }
  const context = vm.createContext({ window });
  vm.runInContext(source, context);
  return { window, calls, lines, listeners, run: (code) => vm.runInContext(code, context) };
}

describe('page logger', () => {
  it('writes each level to its console channel and to the application log', () => {
    const page = loadPage();
    const { lkLogger } = page.window;
    lkLogger.trace('settings', 'step', { n: 1 });
    lkLogger.debug('settings', 'debugging');
    lkLogger.info('settings', 'loaded', { tabs: ['a'] });
    lkLogger.warn('main', 'slow');
    lkLogger.error('main', 'failed', 'disk full');

    expect(page.lines).toEqual([
      ['debug', '[settings] step {"n":1}'],
      ['debug', '[settings] debugging'],
      ['info', '[settings] loaded {"tabs":["a"]}'],
      ['warn', '[main] slow'],
      ['error', '[main] failed {"err":"disk full"}'],
    ]);
    expect(page.calls.map(([command, args]) => [command, args.level, args.target, args.message])).toEqual([
      ['record_frontend_log', 'trace', 'settings', 'step {"n":1}'],
      ['record_frontend_log', 'debug', 'settings', 'debugging'],
      ['record_frontend_log', 'info', 'settings', 'loaded {"tabs":["a"]}'],
      ['record_frontend_log', 'warn', 'main', 'slow'],
      ['record_frontend_log', 'error', 'main', 'failed {"err":"disk full"}'],
    ]);
  });

  it('turns errors and odd values into text', () => {
    const page = loadPage();
    const cases = [
      ['new TypeError("bad")', (text) => text.startsWith('failed {"err":"TypeError: bad')],
      ['(() => { const e = new RangeError("r"); e.stack = ""; return e; })()', (text) => text === 'failed {"err":"RangeError: r"}'],
      ['({ code: 7 })', (text) => text === 'failed {"err":"{\\"code\\":7}"}'],
      ['(() => { const o = {}; o.self = o; return o; })()', (text) => text === 'failed {"err":"[object Object]"}'],
    ];
    for (const [expression, check] of cases) {
      page.run(`window.lkLogger.error("main", "failed", ${expression})`);
      expect(check(page.calls.at(-1)[1].message), expression).toBe(true);
    }
    page.run('const loop = {}; loop.self = loop; window.lkLogger.info("main", "context cannot be JSON", loop)');
    expect(page.calls.at(-1)[1].message).toBe('context cannot be JSON');
  });

  it('clamps to 4096 code units without splitting a surrogate pair', () => {
    const page = loadPage();
    const emoji = '\u{1F600}';
    const cases = [
      ['a'.repeat(5000), 'a'.repeat(4096)],
      ['a'.repeat(4095) + emoji, 'a'.repeat(4095)],
      ['a'.repeat(4094) + emoji + 'b', 'a'.repeat(4094) + emoji],
    ];
    for (const [message, expected] of cases) {
      page.window.lkLogger.info('main', message);
      expect(page.calls.at(-1)[1].message).toBe(expected);
    }
  });

  it('never throws when the bridge is absent or the command fails', async () => {
    const outside = loadPage({ bridge: false });
    expect(() => outside.window.lkLogger.info('main', 'no bridge')).not.toThrow();
    expect(outside.lines).toEqual([['info', '[main] no bridge']]);

    const failing = loadPage({ invokeResult: Promise.reject(new Error('ACL')) });
    failing.window.lkLogger.warn('main', 'still fine');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(failing.calls).toHaveLength(1);
  });
});

describe('installGlobalErrorHandlers', () => {
  it('reports uncaught errors with location and stack, once per page', () => {
    const page = loadPage();
    page.window.installGlobalErrorHandlers('settings');
    const firstHandler = page.listeners.error;
    page.window.installGlobalErrorHandlers('other');
    expect(page.listeners.error).toBe(firstHandler);

    page.run(`
      const error = new TypeError('x is undefined');
      error.stack = 'TypeError: x is undefined\\n    at render (app.js:12:5)';
      window.fire = (handler) => handler({ message: 'Uncaught TypeError: x is undefined', error,
                                           filename: 'settings.js', lineno: 12, colno: 5 });
    `);
    page.window.fire(page.listeners.error);

    const crash = page.calls.find(([command]) => command === 'record_frontend_crash')[1];
    expect(crash).toEqual({
      kind: 'frontend_uncaught',
      message: 'Uncaught TypeError: x is undefined',
      location: 'settings.js:12:5',
      stack: 'TypeError: x is undefined\n    at render (app.js:12:5)',
    });
    const log = page.calls.find(([command]) => command === 'record_frontend_log')[1];
    expect(log.level).toBe('error');
    expect(log.target).toBe('settings');
    expect(log.message.startsWith('Uncaught TypeError: x is undefined {"err":"TypeError: x is undefined')).toBe(true);
  });

  it('falls back to the error text or "Error" and leaves out what is unknown', () => {
    const cases = [
      [{ message: '', error: 'thrown text' }, { kind: 'frontend_uncaught', message: 'thrown text' }],
      [{ error: null }, { kind: 'frontend_uncaught', message: 'Error' }],
      [{ message: 'm', filename: 'a.js' }, { kind: 'frontend_uncaught', message: 'm' }],
    ];
    for (const [event, expected] of cases) {
      const page = loadPage();
      page.window.installGlobalErrorHandlers('main');
      page.listeners.error(event);
      expect(page.calls.find(([command]) => command === 'record_frontend_crash')[1]).toEqual(expected);
    }
  });

  it('logs the resize-observer loop notice as a warning without a crash report', () => {
    const page = loadPage();
    page.window.installGlobalErrorHandlers('main');
    page.listeners.error({ message: 'ResizeObserver loop completed with undelivered notifications.', error: null });
    expect(page.calls.filter(([command]) => command === 'record_frontend_crash')).toEqual([]);
    const log = page.calls.find(([command]) => command === 'record_frontend_log')[1];
    expect([log.level, log.message]).toEqual(['warn', 'ResizeObserver loop completed with undelivered notifications.']);

    page.run(`window.thrown = new Error('ResizeObserver loop in our code');`);
    page.listeners.error({ message: 'ResizeObserver loop in our code', error: page.window.thrown });
    expect(page.calls.filter(([command]) => command === 'record_frontend_crash')).toHaveLength(1);
  });

  it('reports unhandled rejections without a location', () => {
    const page = loadPage();
    page.window.installGlobalErrorHandlers('preview');
    page.run(`window.reason = new Error('timeout'); window.reason.stack = 'Error: timeout\\n    at load';`);
    page.listeners.unhandledrejection({ reason: page.window.reason });
    page.listeners.unhandledrejection({ reason: 'plain text' });

    const crashes = page.calls.filter(([command]) => command === 'record_frontend_crash').map(([, args]) => args);
    expect(crashes).toEqual([
      { kind: 'frontend_unhandled_rejection', message: 'timeout', stack: 'Error: timeout\n    at load' },
      { kind: 'frontend_unhandled_rejection', message: 'plain text' },
    ]);
    const logs = page.calls.filter(([command]) => command === 'record_frontend_log').map(([, args]) => args.message);
    expect(logs[0].startsWith('unhandled rejection: timeout {"err":"Error: timeout')).toBe(true);
    expect(logs[1]).toBe('unhandled rejection: plain text {"err":"plain text"}');
  });

  it('clamps crash texts to their limits', () => {
    const page = loadPage();
    page.window.installGlobalErrorHandlers('main');
    page.listeners.error({ message: 'm'.repeat(5000), filename: 'f'.repeat(9000), lineno: 1, colno: 2 });
    const crash = page.calls.find(([command]) => command === 'record_frontend_crash')[1];
    expect(crash.message).toHaveLength(4096);
    expect(crash.location).toHaveLength(8192);
  });
});
