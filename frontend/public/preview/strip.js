// The buttons along the top of the preview: Save writes an edit back into the clip, Save As… writes a copy of a
// picture or video through the save dialog, Copy puts the clip (or the marked-up picture) on the clipboard, Paste
// pastes it.
import { errorText } from '../bridge.js';
import { t } from '../i18n.js';
import { extensionOf } from './clip-kind.js';
import { STATUS_RESTORE_MS, createSaveConfirmations } from './status-line.js';

const SAVE_AS_CONFIRM_MS = 1800;

// view: { clip(), mode(), videoFile(), edits, characterCount(text) }; edits: { edited, count, saved(countAtStart) }.
export function setUpStrip(view, { invoke, editor, status, log }) {
  const byId = (id) => document.getElementById(id);
  const saveButton = byId('saveBtn');
  const saveAsButton = byId('saveAsBtn');
  const confirmSaved = createSaveConfirmations();
  const { edits } = view;

  async function save() {
    const clip = view.clip();
    if (!clip) return;
    const editsAtStart = edits.count;
    if (view.mode() === 'image') {
      if (!edits.edited && !editor.isTranslating()) return;
      try {
        await invoke('update_clip_image_data', { id: clip.id, data: editor.exportPicture() });
      } catch (error) {
        log.error(`image save failed: ${errorText(error)}`);
        status.show(t('preview.status.saveFailed', { error: errorText(error) }));
        return;
      }
      edits.saved(editsAtStart);
      confirmSaved(saveButton, 'common.save', STATUS_RESTORE_MS);
      status.showFor(t('preview.status.imageSaved'));
      return;
    }
    if (!edits.edited) return;
    const text = byId('textEditor').value;
    try {
      await invoke('update_clip_text', { id: clip.id, text });
    } catch (error) {
      log.error(`text save failed: ${errorText(error)}`);
      status.show(t('preview.status.saveFailed', { error: errorText(error) }));
      return;
    }
    if (edits.saved(editsAtStart)) saveButton.disabled = true;
    confirmSaved(saveButton, 'common.save', STATUS_RESTORE_MS);
    status.showFor(t('common.saved'), () => view.characterCount(text));
  }

  async function saveAs() {
    let call;
    if (view.mode() === 'image') {
      call = ['save_image_to_disk', { data: editor.exportPicture(), defaultName: `screenshot-${window.humanTimestamp()}.png` }];
    } else if (view.mode() === 'video') {
      const extension = extensionOf(view.videoFile()) || 'mp4';
      call = ['save_video_to_disk', {
        sourcePath: view.videoFile(), defaultName: `recording-${window.humanTimestamp()}.${extension}`,
      }];
    } else {
      return;
    }
    let path;
    try {
      path = await invoke(...call);
    } catch (error) {
      log.error(`save-as failed: ${errorText(error)}`);
      status.show(t('preview.status.saveFailed', { error: errorText(error) }));
      return;
    }
    if (path === null || path === undefined) return;
    confirmSaved(saveAsButton, 'common.saveAs', SAVE_AS_CONFIRM_MS);
    status.show(t('common.savedToPath', { path }));
  }

  async function copy() {
    const clip = view.clip();
    if (!clip) {
      log.warn('copy clicked but currentClip is null');
      return;
    }
    const mode = view.mode();
    log.info(`copy clicked id=${clip.id} mode=${mode}`);
    if (mode === 'image') {
      const data = editor.exportPicture();
      log.info(`copy image b64_len=${data.length}`);
      try {
        await invoke('copy_screenshot_to_clipboard', { data });
      } catch (error) {
        log.error(`copy image failed: ${errorText(error)}`);
        status.show(t('preview.status.copyFailed', { error: errorText(error) }));
        return;
      }
      log.info('copy image ok');
    } else {
      // The stored clip is copied: an unsaved edit stays in the editor and is not part of it.
      try {
        await invoke('copy_clip', { id: clip.id });
      } catch (error) {
        log.error(`copy_clip failed: ${errorText(error)}`);
        status.show(t('preview.status.copyFailed', { error: errorText(error) }));
        return;
      }
      log.info('copy_clip ok');
    }
    status.showFor(t('common.copied'));
  }

  byId('copyBtn').addEventListener('click', copy);
  // A failed paste is left to the page's global handlers, which report it.
  byId('pasteBtn').addEventListener('click', () => {
    const clip = view.clip();
    if (clip) invoke('paste_clip', { id: clip.id });
  });
  saveAsButton.addEventListener('click', saveAs);
  saveButton.addEventListener('click', save);
}
