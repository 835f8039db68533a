import { describe, expect, it } from 'vitest';

import { fail, loadPage, ok, pending } from './kit/page-loader.js';

describe('capture frame page', () => {
  it('rings the region from outside, a gap away, and forgets it on hide', async () => {
    const page = await loadPage('capture-frame-overlay.html');
    const canvas = page.document.getElementById('frame');
    const context = page.canvas.contextOf(canvas);
    page.bridge.emit('capture-frame-show', { x: 100, y: 50, w: 200, h: 80 });
    // Line 2, gap 1: the stroke's inner edge is at x = 99, one pixel clear of the region.
    expect(context.log.slice(-3)).toEqual([
      ['set', 'strokeStyle', '#FF3B30'],
      ['set', 'lineWidth', 2],
      ['strokeRect', 98, 48, 204, 84],
    ]);
    page.bridge.emit('capture-frame-show', { color: '#00FF00', x: 0, y: 0, w: 10, h: 10 });
    expect(context.log.at(-3)).toEqual(['set', 'strokeStyle', '#00FF00']);
    page.bridge.emit('capture-frame-hide');
    const from = context.log.length;
    page.window.dispatchEvent(new page.window.Event('resize'));
    expect(context.log.slice(from).filter(([name]) => name === 'strokeRect')).toEqual([]);
    expect(page.errors).toEqual([]);
  });
});

const CONTROLS_ANSWERS = {
  list_audio_devices: ok([]),
  system_audio_supported: ok(false),
  begin_screen_recording: ok(null),
  get_recording_status: ok([true, 0]),
  cancel_pending_recording: ok(null),
  stop_screen_recording: ok(null),
  toggle_input_overlay: ok(null),
};

async function openControls(answers = {}) {
  const page = await loadPage('recording-controls.html', { answers: { ...CONTROLS_ANSWERS, ...answers } });
  const byId = (id) => page.document.getElementById(id);
  const click = async (id) => {
    byId(id).click();
    await page.settle();
  };
  const key = async (name) => {
    page.document.body.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: name, bubbles: true }));
    await page.settle();
  };
  const timer = () => byId('timer').textContent;
  const recording = () => byId('readyControls').hidden && !byId('recordingControls').hidden;
  return { ...page, byId, click, key, timer, recording, sent: (command) => page.bridge.argsOf(command) };
}

describe('recording controls page', () => {
  it('comes back usable after a failed start, and a late success after a new set-up changes nothing', async () => {
    const bar = await openControls({ begin_screen_recording: [fail('ffmpeg not found'), pending()] });
    await bar.click('startBtn');
    expect(bar.console.map((line) => line.text)).toContain('Start recording failed: ffmpeg not found');
    expect(bar.recording()).toBe(false);
    expect(bar.byId('startBtn').classList.contains('busy')).toBe(false);
    expect(bar.byId('startBtn').classList.contains('failed')).toBe(true);

    await bar.click('startBtn');
    await bar.click('startBtn'); // held by the start in flight
    expect(bar.sent('begin_screen_recording')).toHaveLength(2);
    bar.bridge.emit('recording-controls-show');
    await bar.settle();
    bar.bridge.pending('begin_screen_recording')[0].resolve(null);
    await bar.advance(6000);
    expect(bar.recording()).toBe(false);
    expect(bar.sent('get_recording_status')).toEqual([]);
    // The new set-up's start button is free again.
    await bar.click('startBtn');
    expect(bar.sent('begin_screen_recording')).toHaveLength(3);
  });

  it.each([
    ['ticks to 01:05 in 65 s', (started) => () => [true, Math.round((Date.now() - started) / 1000)], 65000, '01:05'],
    ['takes the elapsed time of the back end at the resync', () => () => [true, 7389], 5000, '123:09'],
    ['corrects a slow tick from the back end', () => () => [true, 30], 11000, '00:31'],
  ])('%s', async (_, status, ms, shown) => {
    const bar = await openControls();
    bar.bridge.answer('get_recording_status', status(Date.now()));
    await bar.click('startBtn');
    expect(bar.recording()).toBe(true);
    expect(bar.timer()).toBe('00:00');
    await bar.advance(ms);
    expect(bar.timer()).toBe(shown);
  });

  it.each([
    ['an answer of not recording', ok([false, 3])],
    ['a failed status call', fail('poisoned lock: another task failed inside')],
  ])('stops both timers on %s', async (_, answer) => {
    const bar = await openControls({ get_recording_status: answer });
    await bar.click('startBtn');
    await bar.advance(5000);
    expect(bar.timer()).toBe('00:05');
    await bar.advance(20000);
    expect(bar.timer()).toBe('00:05');
    expect(bar.sent('get_recording_status')).toHaveLength(1);
  });

  it.each([
    ['no devices', [], undefined, null],
    ['a chosen device', [{ id: 'hw:1', name: 'USB Mic' }], 'hw:1', 'hw:1'],
  ])('with %s sends that audio device', async (_, devices, choice, sent) => {
    const bar = await openControls({ list_audio_devices: ok(devices) });
    const list = bar.byId('audioSelect');
    expect(Array.from(list.options, (option) => option.textContent)).toEqual(['None', ...devices.map((d) => d.name)]);
    if (choice) list.value = choice;
    expect(bar.byId('systemAudioRow').hidden).toBe(true);
    await bar.click('startBtn');
    expect(bar.sent('begin_screen_recording')).toEqual([{ audioDevice: sent, systemAudio: false }]);
  });

  it('Escape cancels while ready and stops while recording; the keystroke switch flips back on a failure', async () => {
    const bar = await openControls({ toggle_input_overlay: [ok(null), fail('no input monitor')] });
    await bar.key('Escape');
    expect(bar.sent('cancel_pending_recording')).toHaveLength(1);
    await bar.click('startBtn');
    await bar.click('keystrokeBtn');
    expect(bar.byId('keystrokeBtn').classList.contains('active')).toBe(true);
    await bar.click('keystrokeBtn');
    await bar.click('keystrokeBtn');
    expect(bar.sent('toggle_input_overlay')).toEqual([{ enabled: true }, { enabled: false }, { enabled: false }]);
    expect(bar.byId('keystrokeBtn').classList.contains('active')).toBe(true);
    expect(bar.console.map((line) => line.text)).toContain('Toggle overlay failed: no input monitor');
    await bar.key('Escape');
    expect(bar.sent('stop_screen_recording')).toHaveLength(1);
    expect(bar.sent('cancel_pending_recording')).toHaveLength(1);
    expect(bar.byId('stopBtn').classList.contains('busy')).toBe(true);
    expect(bar.byId('dot').classList.contains('stopping')).toBe(true);
  });
});
