// Which card of the visible list is selected (-1 for none) after the list or its narrowing changed.
//   before, after: { typeFilter, searchQuery, length } of the visible list
//   deletedIndex: where the clip just deleted stood in the visible list, or null
export function selectionAfter(selected, before, after, deletedIndex) {
  const { length } = after;
  if (before.typeFilter !== after.typeFilter || before.searchQuery !== after.searchQuery) {
    return length > 0 ? 0 : -1;
  }
  // The clip that moved into the deleted clip's place, or the new last one.
  if (deletedIndex !== null && deletedIndex !== undefined) return length === 0 ? -1 : Math.min(deletedIndex, length - 1);
  if (before.length !== length) {
    if (length === 0) return -1;
    if (selected < 0) return 0;
    return Math.min(selected, length - 1);
  }
  return selected;
}
