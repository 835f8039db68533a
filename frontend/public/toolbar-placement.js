// Where the floating toolbar goes next to a selection, in CSS pixels: below it, else above it, else inside it
// against its bottom edge, and always kept on screen.

export const MARGIN = 8;

export function placeToolbar(selection, viewportWidth, viewportHeight, toolbarWidth, toolbarHeight) {
  const right = selection.x + selection.w;
  const bottom = selection.y + selection.h;
  const left = Math.max(MARGIN, Math.min(right - toolbarWidth, viewportWidth - toolbarWidth - MARGIN));
  const below = bottom + MARGIN;
  const above = selection.y - toolbarHeight - MARGIN;
  let top;
  if (below >= MARGIN && below + toolbarHeight <= viewportHeight - MARGIN) top = below;
  else if (above >= MARGIN) top = above;
  else top = bottom - toolbarHeight - MARGIN;
  return { left, top: Math.max(MARGIN, Math.min(top, viewportHeight - toolbarHeight - MARGIN)) };
}
