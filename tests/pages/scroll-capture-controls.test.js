import { describe, expect, it } from 'vitest';

import { fail, loadPage, ok } from './kit/page-loader.js';

// What this platform's back end answers: an idle capture with nothing in it.
const IDLE = { is_capturing: false, frame_count: 0, total_height: 0, width: 0, elapsed_secs: 0, scroll_direction: 'unknown' };
const capturing = (fields) => ({ ...IDLE, is_capturing: true, ...fields });

async function openControls(answers = {}) {
  const page = await loadPage('scroll-capture-controls.html', {
    answers: {
      get_scroll_capture_status: ok(IDLE),
      get_scroll_capture_preview: fail('No stitched image yet'),
      stop_scroll_capture: fail('No captured frames'),
      cancel_scroll_capture: ok(null),
      ...answers,
    },
  });
  const text = (id) => page.document.getElementById(id).textContent;
  return { ...page, text, sent: (command) => page.bridge.argsOf(command) };
}

describe('scroll capture controls page', () => {
  it('asks for the status once at 500 ms and, told the capture is idle, stops every timer at 00:00', async () => {
    const panel = await openControls();
    await panel.advance(499);
    expect(panel.sent('get_scroll_capture_status')).toHaveLength(0);
    await panel.advance(1);
    await panel.advance(10000);
    expect(panel.sent('get_scroll_capture_status')).toHaveLength(1);
    expect(panel.sent('get_scroll_capture_preview')).toHaveLength(0);
    expect(panel.sent('stop_scroll_capture')).toHaveLength(0);
    expect(panel.text('elapsed')).toBe('00:00');
    expect([panel.text('frames'), panel.text('size'), panel.text('direction')]).toEqual(['0', '-', '-']);
    expect(panel.errors).toEqual([]);
  });

  it.each([
    [1200, 15300, 'down', '1200 × 15.3K px', '↓'],
    [1200, 9999, 'up', '1200 × 9999 px', '↑'],
    [1200, 0, 'unknown', '-', '•'],
    [0, 800, 'sideways', '-', '•'],
  ])('shows %i × %i scrolling %s as "%s" %s', async (width, height, direction, size, arrow) => {
    const status = capturing({ frame_count: 7, width, total_height: height, elapsed_secs: 65, scroll_direction: direction });
    const panel = await openControls({ get_scroll_capture_status: ok(status) });
    await panel.advance(500);
    expect([panel.text('size'), panel.text('direction'), panel.text('frames'), panel.text('elapsed')]).toEqual([
      size, arrow, '7', '01:05',
    ]);
  });

  it('with frames but no longer capturing, shows the toast and stops once 1 s later', async () => {
    const panel = await openControls({ get_scroll_capture_status: [ok(capturing({ frame_count: 3 })), ok({ ...IDLE, frame_count: 3 })] });
    await panel.advance(1000);
    expect(panel.document.getElementById('toast').hidden).toBe(false);
    await panel.advance(999);
    expect(panel.sent('stop_scroll_capture')).toHaveLength(0);
    await panel.advance(5000);
    expect(panel.sent('stop_scroll_capture')).toHaveLength(1);
    expect(panel.sent('get_scroll_capture_status')).toHaveLength(2);
  });

  it('Done marks itself saving and stops polling, whatever the stop answers', async () => {
    const panel = await openControls({ get_scroll_capture_status: ok(capturing({ frame_count: 1 })) });
    await panel.advance(500);
    panel.document.getElementById('doneBtn').click();
    await panel.advance(5000);
    expect(panel.text('doneBtn')).toBe('Saving…');
    expect(panel.sent('stop_scroll_capture')).toHaveLength(1);
    expect(panel.sent('get_scroll_capture_status')).toHaveLength(1);
    expect(panel.text('elapsed')).toBe('00:00');
  });
});
