// The exchange with the native clip menu: the page asks for the menu, the native side answers with the chosen
// item's id as an event, and the page acts on the clip it opened the menu for.
import { invoke } from '../public/bridge.js';

const ignore = () => {};

export async function openClipContextMenu(store, clip, x, y) {
  store.setContextMenuClip(clip.id);
  // The native menu takes the focus; the panel must not hide on that blur.
  await invoke('set_blur_paused', { paused: true }).catch(ignore);
  try {
    await invoke('show_clip_context_menu', { clipId: clip.id, isPinned: clip.is_pinned === true, x, y });
  } catch {
    invoke('set_blur_paused', { paused: false }).catch(ignore);
  }
}

export async function runContextMenuAction(store, action) {
  const id = store.getState().contextMenuClipId;
  if (id === null) return;
  switch (action) {
    case 'paste':
      return store.pasteClip(id);
    case 'paste_plain':
      return invoke('paste_clip_plain', { id }).catch(ignore);
    case 'copy':
      await store.copyClip(id);
      return invoke('do_hide_window').catch(ignore);
    case 'pin':
      return store.togglePin(id);
    case 'preview':
      return invoke('open_preview_window', { id }).catch(ignore);
    case 'delete':
      return store.deleteClip(id);
    default:
      return undefined;
  }
}
