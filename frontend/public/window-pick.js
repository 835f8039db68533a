// Window picking over the frozen screen: which window a click lands on, and when a press has become a drag.

export const DRAG_THRESHOLD_PX = 4;

// The list runs front to back, so the first window that holds the point is the one the user sees there.
export function pickWindowAt(x, y, windows) {
  if (!Array.isArray(windows)) return null;
  return windows.find((r) => x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) ?? null;
}

export function exceedsDragThreshold(dx, dy, threshold = DRAG_THRESHOLD_PX) {
  return Math.abs(dx) > threshold || Math.abs(dy) > threshold;
}
