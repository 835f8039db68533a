// The panel's clip store against the mock bridge: what each operation asks of the native side and what it keeps.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createClipStore, visibleClips } from '../../frontend/src/clipStore.js';
import { clip } from './support/clips.js';
import { installMockBridge } from './support/mock-bridge.js';

let native;
let store;

beforeEach(() => {
  native = installMockBridge({ track_event: () => null, record_frontend_log: () => null });
  store = createClipStore();
});
afterEach(() => {
  native.uninstall();
  vi.useRealTimers();
});

describe('whole lists', () => {
  it('reads the list and puts a failure in the toast', async () => {
    const clips = [clip(), clip()];
    native.on('get_clips', () => clips);
    await store.fetchClips();
    expect(native.callsOf('get_clips')).toEqual([{ limit: 1000, offset: 0 }]);
    expect(store.getState()).toMatchObject({ clips, isLoading: false, toastMessage: '' });

    native.on('get_clips', () => {
      throw 'database is locked';
    });
    await store.fetchClips();
    expect(store.getState()).toMatchObject({ clips, isLoading: false, toastMessage: 'Failed to load clips: database is locked' });
  });

  it('searches only for a text that is not blank, and a failed search stays silent', async () => {
    native.on('get_clips', () => [clip({ id: 1 })]);
    native.on('search_clips', ({ query }) => {
      if (query === 'boom') throw 'bad query';
      return [clip({ id: 2 })];
    });
    await store.setSearchQuery(' needle ');
    expect(native.callsOf('search_clips')).toEqual([{ query: ' needle ', limit: 1000 }]);
    expect(store.getState().clips.map((c) => c.id)).toEqual([2]);

    await store.setSearchQuery('   ');
    expect(native.callsOf('get_clips')).toHaveLength(1);
    expect(store.getState()).toMatchObject({ searchQuery: '   ' });
    expect(store.getState().clips.map((c) => c.id)).toEqual([1]);

    await store.setSearchQuery('boom');
    expect(store.getState()).toMatchObject({ isLoading: false, toastMessage: '' });
  });

  it('shows loading while a request runs', async () => {
    let answer;
    native.on('get_clips', () => new Promise((resolve) => (answer = resolve)));
    const pending = store.fetchClips();
    expect(store.getState().isLoading).toBe(true);
    answer([]);
    await pending;
    expect(store.getState().isLoading).toBe(false);
  });
});

describe('filters', () => {
  const clips = [
    clip({ id: 1, content_type: 'text' }),
    clip({ id: 2, content_type: 'html', is_pinned: true }),
    clip({ id: 3, content_type: 'image', has_image: true }),
    clip({ id: 4, content_type: 'file_path' }),
  ];

  it.each([
    [null, [1, 2, 3, 4]],
    ['text', [1]],
    ['html', [2]],
    ['image', [3]],
    ['file_path', [4]],
    ['pinned', [2]],
  ])('filter %s keeps %j', (filter, ids) => {
    expect(visibleClips(clips, filter).map((c) => c.id)).toEqual(ids);
  });

  it('the active filter clicked again switches filtering off; each change is a usage event', () => {
    store.setTypeFilter('image');
    store.setTypeFilter('pinned');
    store.setTypeFilter('pinned');
    expect(store.getState().typeFilter).toBeNull();
    expect(native.callsOf('track_event').map((args) => args.properties.filter)).toEqual(['image', 'pinned', 'all']);
    expect(native.callsOf('track_event')[0].eventName).toBe('filter_changed');
  });
});

describe('edits', () => {
  async function loaded(clips) {
    native.on('get_clips', () => clips);
    await store.fetchClips();
  }

  it('delete removes the clip and remembers where it stood in the visible list', async () => {
    await loaded([clip({ id: 1 }), clip({ id: 2, is_pinned: true }), clip({ id: 3, is_pinned: true })]);
    native.on('delete_clip', () => null);
    store.setTypeFilter('pinned');
    await store.deleteClip(3);
    expect(native.callsOf('delete_clip')).toEqual([{ id: 3 }]);
    expect(store.getState().clips.map((c) => c.id)).toEqual([1, 2]);
    expect(store.consumeLastDeletedIndex()).toBe(1);
    expect(store.getState().lastDeletedIndex).toBeNull();

    await store.deleteClip(1); // not in the pinned list
    expect(store.getState().lastDeletedIndex).toBeNull();
  });

  it('pin changes the flag in place without reordering', async () => {
    await loaded([clip({ id: 1 }), clip({ id: 2 })]);
    native.on('toggle_pin', () => true);
    await store.togglePin(2);
    expect(store.getState().clips.map((c) => [c.id, c.is_pinned])).toEqual([[1, false], [2, true]]);
  });

  it('clearing keeps only the pinned clips, also under a search', async () => {
    native.on('search_clips', () => [clip({ id: 1 }), clip({ id: 2, is_pinned: true })]);
    native.on('clear_history', () => null);
    await store.setSearchQuery('x');
    await store.clearHistory();
    expect(native.callsOf('clear_history')).toEqual([{}]);
    expect(store.getState().clips.map((c) => c.id)).toEqual([2]);
  });

  it.each([
    ['deleteClip', 'delete_clip', 'Delete failed: gone'],
    ['togglePin', 'toggle_pin', 'Pin failed: gone'],
    ['clearHistory', 'clear_history', 'Clear failed: gone'],
    ['pasteClip', 'paste_clip', 'Paste failed: gone'],
  ])('a failed %s shows its toast and keeps the list', async (operation, command, toast) => {
    const clips = [clip({ id: 1 })];
    await loaded(clips);
    native.on(command, () => {
      throw 'gone';
    });
    await store[operation](1);
    expect(store.getState()).toMatchObject({ clips, toastMessage: toast });
  });

  it('a failed paste is also logged; a failed copy is silent, a good one says so', async () => {
    native.on('paste_clip', () => {
      throw 'no window';
    });
    await store.pasteClip(1);
    expect(native.callsOf('record_frontend_log')).toContainEqual({
      level: 'error', target: 'clipStore', message: 'paste_clip failed {"err":"no window"}',
    });

    native.on('copy_clip', () => {
      throw 'not implemented: copy_clip';
    });
    store = createClipStore();
    await store.copyClip(1);
    expect(store.getState().toastMessage).toBe('');
    native.on('copy_clip', () => null);
    await store.copyClip(1);
    expect(native.callsOf('copy_clip').at(-1)).toEqual({ id: 1 });
    expect(store.getState().toastMessage).toBe('Copied to clipboard');
  });

  it('each toast clears itself after 1.5 s', async () => {
    vi.useFakeTimers();
    store.showToast('one');
    vi.advanceTimersByTime(1000);
    store.showToast('two');
    vi.advanceTimersByTime(499);
    expect(store.getState().toastMessage).toBe('two');
    vi.advanceTimersByTime(1);
    expect(store.getState().toastMessage).toBe('');
  });
});

describe('clipboard changes', () => {
  it('a captured clip goes to the front once; an empty change re-reads the list', async () => {
    native.on('get_clips', () => [clip({ id: 1 }), clip({ id: 2 })]);
    await store.fetchClips();
    await store.listenForChanges();
    native.emit('clipboard-changed', clip({ id: 2, text_content: 'again' }));
    native.emit('clipboard-changed', clip({ id: 3 }));
    expect(store.getState().clips.map((c) => c.id)).toEqual([3, 2, 1]);
    expect(store.getState().clips[1].text_content).toBe('again');

    native.emit('clipboard-changed', null);
    await vi.waitFor(() => expect(store.getState().clips.map((c) => c.id)).toEqual([1, 2]));
    expect(native.callsOf('get_clips')).toHaveLength(2);
  });

  it('a captured clip goes to the front even under a filter', async () => {
    native.on('get_clips', () => [clip({ id: 1, content_type: 'image' })]);
    await store.fetchClips();
    store.setTypeFilter('image');
    store.addClip(clip({ id: 5 }));
    expect(store.getState().clips.map((c) => c.id)).toEqual([5, 1]);
  });
});
