// The pages' bridge module over the application's global bridge object, and without one.
import { afterEach, expect, it } from 'vitest';
import { convertFileSrc, errorText, invoke, listen } from '../../frontend/public/bridge.js';
import { installMockBridge } from './support/mock-bridge.js';

let native;
afterEach(() => native?.uninstall());

it('passes commands through and answers with their value or their error text', async () => {
  native = installMockBridge({ echo: (args) => args, fail: () => { throw 'Clip not found'; } });
  await expect(invoke('echo', { id: 7 })).resolves.toEqual({ id: 7 });
  await expect(invoke('fail', { id: 7 })).rejects.toBe('Clip not found');
  expect(native.calls).toEqual([['echo', { id: 7 }], ['fail', { id: 7 }]]);
});

it('hands listeners the payload and stops on request', async () => {
  native = installMockBridge();
  const got = [];
  const stop = await listen('clip-image-updated', (payload) => got.push(payload));
  native.emit('clip-image-updated', 42);
  native.emit('clipboard-changed', { id: 1 });
  await stop();
  native.emit('clip-image-updated', 43);
  expect(got).toEqual([42]);
});

it('rejects instead of throwing outside the application', async () => {
  await expect(invoke('get_clips')).rejects.toBe('the native bridge is not available');
  await expect(listen('clipboard-changed', () => {})).rejects.toBe('the native bridge is not available');
  expect(convertFileSrc('/home/u/clip images/a#1.png')).toBe('asset://localhost/%2Fhome%2Fu%2Fclip%20images%2Fa%231.png');
});

it.each([
  ['Clip not found', 'Clip not found'],
  [new Error('boom'), 'boom'],
  [42, '42'],
])('error text of %j is %j', (error, text) => {
  expect(errorText(error)).toBe(text);
});
