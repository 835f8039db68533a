// The panel's one store of clips. Every component reads it; it changes only through the operations below, which
// answer the page's commands and never throw.
import { errorText, invoke as bridgeInvoke, listen as bridgeListen } from '../public/bridge.js';
import { logger } from './pageLog.js';

export const LIST_LIMIT = 1000;
export const TOAST_MS = 1500;

// Filter keys in the order of their buttons.
export const FILTERS = [
  { key: 'text', label: 'panel.filter.text', keeps: (clip) => clip.content_type === 'text' },
  { key: 'html', label: 'panel.filter.rich', keeps: (clip) => clip.content_type === 'html' },
  { key: 'image', label: 'panel.filter.image', keeps: (clip) => clip.content_type === 'image' },
  { key: 'file_path', label: 'panel.filter.file', keeps: (clip) => clip.content_type === 'file_path' },
  { key: 'pinned', label: 'panel.filter.pinned', keeps: (clip) => clip.is_pinned === true },
];

// The clips the list, the footer, the counter and the keys work on.
export function visibleClips(clips, typeFilter) {
  const filter = FILTERS.find((entry) => entry.key === typeFilter);
  return filter ? clips.filter(filter.keeps) : clips;
}

const initialState = {
  clips: [],
  searchQuery: '',
  typeFilter: null,
  isLoading: false,
  lastDeletedIndex: null,
  toastMessage: '',
  contextMenuClipId: null,
};

export function createClipStore({ invoke = bridgeInvoke, listen = bridgeListen } = {}) {
  let state = initialState;
  const subscribers = new Set();

  function set(changes) {
    state = { ...state, ...changes };
    for (const notify of [...subscribers]) notify();
  }

  function showToast(message) {
    set({ toastMessage: message });
    setTimeout(() => set({ toastMessage: '' }), TOAST_MS);
  }

  function failureToast(prefix) {
    return (error) => showToast(prefix + errorText(error));
  }

  // Asks for a whole list; the answer replaces `clips` whenever it arrives.
  async function loadList(command, args, onFailure) {
    set({ isLoading: true });
    try {
      const clips = await invoke(command, args);
      set({ clips: Array.isArray(clips) ? clips : [], isLoading: false });
    } catch (error) {
      set({ isLoading: false });
      onFailure?.(error);
    }
  }

  function updateClip(id, changes) {
    set({ clips: state.clips.map((clip) => (clip.id === id ? { ...clip, ...changes } : clip)) });
  }

  const store = {
    getState: () => state,
    subscribe(notify) {
      subscribers.add(notify);
      return () => subscribers.delete(notify);
    },

    fetchClips: () =>
      loadList('get_clips', { limit: LIST_LIMIT, offset: 0 }, failureToast('Failed to load clips: ')),

    searchClips: (text) => loadList('search_clips', { query: text, limit: LIST_LIMIT }),

    setSearchQuery(text) {
      set({ searchQuery: text });
      return text.trim() ? store.searchClips(text) : store.fetchClips();
    },

    setTypeFilter(key) {
      const next = state.typeFilter === key ? null : key;
      set({ typeFilter: next });
      invoke('track_event', { eventName: 'filter_changed', properties: { filter: next ?? 'all' } }).catch(() => {});
    },

    async deleteClip(id) {
      const position = visibleClips(state.clips, state.typeFilter).findIndex((clip) => clip.id === id);
      try {
        await invoke('delete_clip', { id });
        set({
          clips: state.clips.filter((clip) => clip.id !== id),
          lastDeletedIndex: position >= 0 ? position : null,
        });
      } catch (error) {
        failureToast('Delete failed: ')(error);
      }
    },

    consumeLastDeletedIndex() {
      const index = state.lastDeletedIndex;
      if (index !== null) set({ lastDeletedIndex: null });
      return index;
    },

    async copyClip(id) {
      try {
        await invoke('copy_clip', { id });
        showToast('Copied to clipboard');
      } catch {
        // A failed copy leaves the clipboard as it was; the user sees no toast and can try again.
      }
    },

    async pasteClip(id) {
      try {
        await invoke('paste_clip', { id });
      } catch (error) {
        logger.error('clipStore', 'paste_clip failed', error);
        failureToast('Paste failed: ')(error);
      }
    },

    async togglePin(id) {
      try {
        const pinned = await invoke('toggle_pin', { id });
        updateClip(id, { is_pinned: pinned === true });
      } catch (error) {
        failureToast('Pin failed: ')(error);
      }
    },

    async clearHistory() {
      try {
        await invoke('clear_history');
        set({ clips: state.clips.filter((clip) => clip.is_pinned) });
      } catch (error) {
        failureToast('Clear failed: ')(error);
      }
    },

    addClip(clip) {
      set({ clips: [clip, ...state.clips.filter((entry) => entry.id !== clip.id)] });
    },

    setContextMenuClip(id) {
      set({ contextMenuClipId: id });
    },

    // A summary puts that clip in front; no payload (after the whole history was cleared) re-reads the list.
    async listenForChanges() {
      return listen('clipboard-changed', (clip) => {
        if (clip && typeof clip === 'object') store.addClip(clip);
        else store.fetchClips();
      });
    },

    showToast,
  };
  return store;
}

export const clipStore = createClipStore();
