// The panel: search bar, clip list, footer and toast over one store, with the list's keys and the shell's window
// events.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { listen } from '../public/bridge.js';
import { clipStore, visibleClips } from './clipStore.js';
import { ClipList } from './ClipList.jsx';
import { Footer } from './Footer.jsx';
import { listKeyAction } from './keymap.js';
import { getLocale, subscribeLocale } from './locale.js';
import { logger } from './pageLog.js';
import { SearchBar } from './SearchBar.jsx';
import { selectionAfter } from './selection.js';
import { startShell } from './shell.js';

function isTextField(element) {
  return !!element && (element.tagName === 'INPUT' || element.tagName === 'TEXTAREA' || element.isContentEditable);
}

// How many times each clip's image changed while the page lives, so that a card shows the new picture of an
// unchanged file path instead of the webview's cached one.
function useImageVersions() {
  const [versions, setVersions] = useState({});
  useEffect(() => {
    let stop = null;
    let gone = false;
    listen('clip-image-updated', (id) => {
      const key = Number(id);
      setVersions((current) => ({ ...current, [key]: (current[key] ?? 0) + 1 }));
    }).then(
      (unlisten) => (gone ? unlisten() : (stop = unlisten)),
      (error) => logger.warn('main', 'listening to clip-image-updated failed', String(error)),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  return versions;
}

export function App({ store = clipStore }) {
  const state = useSyncExternalStore(store.subscribe, store.getState);
  useSyncExternalStore(subscribeLocale, getLocale);
  const visible = useMemo(() => visibleClips(state.clips, state.typeFilter), [state.clips, state.typeFilter]);
  const [selected, setSelected] = useState(-1);
  const imageVersions = useImageVersions();
  const searchRef = useRef(null);
  const settingsRef = useRef(null);

  // The selection follows the list's changes.
  const shape = useRef({ typeFilter: state.typeFilter, searchQuery: state.searchQuery, length: visible.length });
  useLayoutEffect(() => {
    const before = shape.current;
    const after = { typeFilter: state.typeFilter, searchQuery: state.searchQuery, length: visible.length };
    shape.current = after;
    const deleted = state.lastDeletedIndex !== null ? store.consumeLastDeletedIndex() : null;
    setSelected((current) => selectionAfter(current, before, after, deleted));
  }, [store, state.typeFilter, state.searchQuery, state.lastDeletedIndex, visible.length]);

  useEffect(
    () =>
      startShell({
        store,
        onShow() {
          setSelected(0);
          requestAnimationFrame(() => {
            if (searchRef.current && document.activeElement === searchRef.current) searchRef.current.blur();
          });
        },
      }),
    [store],
  );

  // The list's keys, active while it holds clips.
  const latest = useRef(null);
  latest.current = { visible, selected };
  useEffect(() => {
    const onKeyDown = (event) => {
      const { visible: clips, selected: index } = latest.current;
      if (clips.length === 0) return;
      const focused = document.activeElement;
      const action = listKeyAction(event, {
        inTextField: isTextField(focused), selected: index, count: clips.length,
        rightToLeft: document.documentElement.dir === 'rtl',
      });
      if (!action) return;
      if (action.preventDefault) event.preventDefault();
      const clip = clips[action.index];
      switch (action.type) {
        case 'select':
          setSelected(action.index);
          break;
        case 'paste':
          store.pasteClip(clip.id);
          break;
        case 'delete':
          store.deleteClip(clip.id);
          break;
        case 'copy':
          store.copyClip(clip.id);
          break;
        case 'pin':
          store.togglePin(clip.id);
          break;
        case 'blurField':
          focused.blur();
          break;
        case 'focusSearch':
          searchRef.current?.focus();
          break;
        case 'openSettings':
          settingsRef.current?.click();
          break;
        default:
          break;
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [store]);

  return (
    <main className="panel">
      <div className="grip" aria-hidden="true" />
      <SearchBar store={store} state={state} visibleCount={visible.length} searchRef={searchRef}
        settingsRef={settingsRef} />
      <ClipList store={store} clips={visible} selected={selected} onSelect={setSelected}
        isLoading={state.isLoading} narrowed={state.searchQuery !== '' || state.typeFilter !== null}
        imageVersions={imageVersions} />
      {visible.length > 0 && <Footer store={store} clips={visible} typeFilter={state.typeFilter} />}
      {state.toastMessage !== '' && <div className="toast" role="status" dir="auto">{state.toastMessage}</div>}
    </main>
  );
}
