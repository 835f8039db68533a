// The panel's life: what the page does when it starts and how it answers the native side's window events. The
// window is hidden and shown, never closed, so all of this lasts as long as the page.
import { invoke, listen } from '../public/bridge.js';
import { clipStore } from './clipStore.js';
import { runContextMenuAction } from './contextMenu.js';
import { followLanguageSetting, startingLocale, switchLocale, takeSettingsLanguage, watchStoredLocale } from './locale.js';
import { logger } from './pageLog.js';
import { watchTheme } from '../public/theme.js';

const ignore = () => {};

export function applyFontSize(size, doc = globalThis.document) {
  if (typeof size === 'number' && Number.isFinite(size) && size > 0) {
    doc.documentElement.style.setProperty('--clip-font-size', `${size}px`);
  }
}

function track(eventName) {
  invoke('track_event', { eventName }).catch(ignore);
}

// onShow: the panel was shown again (the list then selects its first card and leaves the search field).
export function startShell({ store = clipStore, onShow = ignore, target = globalThis } = {}) {
  let visibility = 'hidden';
  let stopped = false;
  const stops = [];

  const keep = (pending, what) => {
    Promise.resolve(pending).then(
      (stop) => (stopped ? stop?.() : stops.push(stop)),
      (error) => logger.warn('main', `listening to ${what} failed`, String(error)),
    );
  };
  const on = (event, handler) => keep(listen(event, handler), event);
  const hidePanel = () => invoke('do_hide_window').catch(ignore);
  const readSettings = (withLanguage) =>
    invoke('get_settings').then((settings) => {
      if (withLanguage) takeSettingsLanguage(settings?.language);
      applyFontSize(settings?.font_size);
    }, ignore);

  switchLocale(startingLocale());
  const theme = watchTheme({ target });
  stops.push(() => theme.stop(), watchStoredLocale(target));
  on('language-changed', (language) => followLanguageSetting(typeof language === 'string' ? language : ''));

  store.fetchClips();
  visibility = 'visible';
  readSettings(true);

  on('context-menu-action', (action) => runContextMenuAction(store, action));
  on('window-will-show', () => {
    store.fetchClips();
    readSettings(false);
    visibility = 'visible';
    track('panel_shown');
    onShow();
  });
  on('clips-synced', () => store.fetchClips());
  on('window-will-hide', () => {
    visibility = 'hidden';
    hidePanel();
    track('panel_hidden');
  });
  const onKeyDown = (event) => {
    if (event.key !== 'Escape' || visibility !== 'visible') return;
    visibility = 'hidden';
    hidePanel();
  };
  target.addEventListener('keydown', onKeyDown);
  stops.push(() => target.removeEventListener('keydown', onKeyDown));
  keep(store.listenForChanges(), 'clipboard-changed');

  return () => {
    stopped = true;
    for (const stop of stops.splice(0)) stop?.();
  };
}
