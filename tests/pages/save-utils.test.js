import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { afterEach, describe, expect, it, vi } from 'vitest';

const SOURCE = readFileSync(new URL('../../frontend/public/save-utils.js', import.meta.url), 'utf8');

describe('humanTimestamp', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    [new Date(2026, 0, 5, 7, 8, 9), '2026-01-05_07-08-09'],
    [new Date(2025, 11, 31, 23, 59, 59), '2025-12-31_23-59-59'],
    [new Date(987, 5, 15, 12, 0, 0), '0987-06-15_12-00-00'],
  ])('names local time %s as %s, usable in a file name', (now, expected) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(now);
    const window = {};
    vm.runInNewContext(SOURCE, { window, Date });
    expect(window.humanTimestamp()).toBe(expected);
  });
});
