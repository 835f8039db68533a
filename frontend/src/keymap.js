// The clip list's keys. `listKeyAction` maps one key press to what the list does, or null to leave the key alone.
//   press: { key, ctrlKey, metaKey, altKey, shiftKey } as the webview reports it
//   list: { inTextField, selected, count, rightToLeft } — focus in a text field, selected index (-1 for none),
//         visible clips, and whether the row runs right to left (then ← moves on to the older clips)
// Actions: { type: 'select', index } | { type: 'paste', index } | { type: 'delete', index } | { type: 'copy', index }
//          | { type: 'pin', index } | { type: 'blurField' } | { type: 'focusSearch' } | { type: 'openSettings' };
// `preventDefault` is false only where the key must still reach the search field.
export function listKeyAction(press, { inTextField, selected, count, rightToLeft = false }) {
  const { key, shiftKey } = press;
  const command = press.ctrlKey || press.metaKey;
  const hasSelection = selected >= 0 && selected < count;
  const act = (type, extra) => ({ type, preventDefault: true, ...extra });
  const onSelected = (type) => (hasSelection ? act(type, { index: selected }) : null);

  if (inTextField) {
    if (key === 'Enter') return onSelected('paste');
    if (key === 'Escape') return act('blurField');
    return null;
  }
  switch (key) {
    case 'Home':
      return act('select', { index: 0 });
    case 'End':
      return act('select', { index: count - 1 });
    case 'ArrowLeft':
    case 'ArrowRight': {
      const towardsEnd = (key === 'ArrowRight') !== rightToLeft;
      return act('select', { index: towardsEnd ? Math.min(selected + 1, count - 1) : Math.max(selected - 1, 0) });
    }
    case 'Enter':
      return onSelected('paste');
    case 'Tab':
      return act('focusSearch');
    case 'Backspace':
    case 'Delete':
      return onSelected('delete');
    default:
      break;
  }
  if (command && key === 'c') return onSelected('copy');
  if (command && key === 'p') return onSelected('pin');
  if (!command && /^[1-9]$/.test(key)) {
    const index = Number(key) - 1;
    return index < count ? act('paste', { index }) : null;
  }
  if (shiftKey && key === '?') return act('openSettings');
  if ([...key].length === 1 && !command && !press.altKey) return { type: 'focusSearch', preventDefault: false };
  return null;
}
